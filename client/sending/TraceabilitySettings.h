#pragma once
// Where the traceability service is and how the client signs in to it: the service's base
// URL, the account, the certificate authority to trust and the time-outs. They come from
// the client settings file and, over it, from the environment:
//   EKORVANE_API_URL, EKORVANE_API_USER, EKORVANE_API_PASSWORD, EKORVANE_API_CA,
//   EKORVANE_API_PARALLEL_POSTS.
// The settings file is a JSON object with the keys "api_url", "api_user", "api_password",
// "api_ca", "api_connect_timeout" and "api_read_timeout" (seconds), "api_retries",
// "api_retry_wait_ms" and "api_parallel_posts"; it holds a password, so it should be
// readable by its owner only.
// Under systemd the password may instead come as the credential ApiPasswordCredential
// (LoadCredential=), which then goes over the file and the environment.
// The same file holds, for the application server, "app_server_ca" (the certificate
// authority its HTTPS is checked against; EKORVANE_SERVER_CA over it).

#include "platform/rest/RestClient.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvane {

class ETraceabilitySettingsError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// How often a stage post the service did not receive, or asked to repeat later, is tried
// again, and how long the client waits in between (doubling from FirstWait up to MaxWait;
// a Retry-After of the service is followed up to MaxWait).
struct TRetryPolicy {
  int Retries = 3;
  std::chrono::milliseconds FirstWait{1000};
  std::chrono::milliseconds MaxWait{30000};
};

struct TTraceabilitySettings {
  std::string BaseUrl;   // https://host[:port]/api/v4
  std::string User;
  std::string Password;  // never written to a log or a message
  THttpClientOptions Http;  // CA file to trust (empty: the system's store) and time-outs
  TRetryPolicy Retry;
  // How many element posts of a per-element stage may be in flight at once (1: one at a
  // time, each answered before the next goes out).
  int ParallelPosts = 1;
  static constexpr int MaxParallelPosts = 16;

  // The origin ("https://host:port") and the path ("/api/v4") of BaseUrl. Throws
  // ETraceabilitySettingsError unless BaseUrl is an https URL with a host.
  std::string Origin() const;
  std::string BasePath() const;
  // Throws ETraceabilitySettingsError naming what is missing: the URL or the account.
  void Validate() const;
  // Validate, and the certificate authority's file, when one is named, must exist: what a
  // send checks before it fetches anything.
  void CheckBeforeSend() const;
};

// The name of the systemd credential holding the traceability service's password.
inline constexpr const char* ApiPasswordCredential = "ekorvane-api-password";

// Reads an environment variable; a test passes its own.
using TEnvironment = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> ProcessEnvironment(const char* name);

// The settings file's values (a missing file gives the defaults), then the environment's,
// then the password of the systemd credential in $CREDENTIALS_DIRECTORY when there is one.
// Throws ETraceabilitySettingsError for a file that cannot be read or is not a JSON object
// of texts (and whole numbers for the time-outs), or a credential that cannot be read.
TTraceabilitySettings LoadTraceabilitySettings(const std::filesystem::path& settingsFile,
                                               const TEnvironment& environment = ProcessEnvironment);

// How the application server is reached over HTTPS: the certificate authority of the
// settings file's "app_server_ca", or of EKORVANE_SERVER_CA over it (empty: the system's
// store). Throws ETraceabilitySettingsError for a file that cannot be read, a value that is
// not a text, or an authority's file that does not exist.
THttpClientOptions LoadApplicationServerHttpOptions(const std::filesystem::path& settingsFile,
                                                    const TEnvironment& environment = ProcessEnvironment);

// The client settings file: ekorvane.json in the user's configuration folder
// ($XDG_CONFIG_HOME/ekorvane or ~/.config/ekorvane; %APPDATA%\ekorvane on Windows).
std::filesystem::path DefaultClientSettingsFile();

}  // namespace korvane
