#pragma once
// The listener of the server program: the REST server bound to the container's remote
// classes and credential check, with /health and /metrics (Monitoring.h) and the web
// module for every other path, and one log line per request.

#include "platform/rest/RestServer.h"
#include "server/host/lib/Monitoring.h"
#include "server/host/lib/ServerLog.h"
#include "server/host/lib/ServerContainerUnit1.h"
#include "server/host/lib/WebModuleUnit1.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace korvane {

class TIniFile;

// What a setting's value is: it decides how a value is checked before the server serves.
enum class TSettingType { Text, Integer, File, Addresses, Aliases, DatabaseEntry };

// One setting of config.ini the server knows. A section whose Key is "*" takes keys of any
// name (the aliases of [Databases]).
struct TKnownSetting {
  std::string_view Section;
  std::string_view Key;
  TSettingType Type;
  std::string_view Default;  // as written in the file; empty: none
  std::string_view Doc;
};

// Every setting of config.ini the server reads, the one list of them: a key missing here is
// an unknown key, which the server refuses to start with.
std::span<const TKnownSetting> KnownServerSettings();

// Throws EDbConfigError naming the file, the line and the nearest known name for an unknown
// section or key, a line that is not key=value, or a value of an Integer setting that is no
// whole number.
void CheckSettingNames(const TIniFile& ini);

// The settings of config.ini that the listener and its monitoring pages take.
struct THostSettings {
  TRestServerSettings Listener;
  TMonitoringSettings Monitoring;
  TLogSettings Log;
  // [Listener] StopTimeoutSec: how long a stop on SIGTERM waits for the requests under way.
  std::chrono::milliseconds StopTimeout{std::chrono::seconds(30)};
};

// Reads and checks the whole file before the server serves: names (CheckSettingNames) and
// the value of every section the server reads. Throws EDbConfigError with the file's name
// and what is wrong; a missing or unreadable file is an EIniError with the system's reason.
THostSettings LoadServerSettings(const std::filesystem::path& config);
THostSettings LoadServerSettings(const TIniFile& ini);

// The listener settings of config.ini's [Listener] section (all optional): BindAddress,
// Port (0: a free one), Threads, MaxBodyBytes, MaxBodyBytesLoggedIn, KeepAliveMaxCount, KeepAliveTimeoutSec,
// ReadTimeoutSec, WriteTimeoutSec, SessionTimeoutMs, NewSessionTimeoutMs, MaxSessions, and
// Certificate and Key (PEM files) for HTTPS.
TRestServerSettings ListenerSettingsFromIni(const TIniFile& ini);

class TServerHost {
public:
  TServerHost(const TServerContainer1& container, TRestServerSettings settings, TWebModule1 webModule,
              TMonitoringSettings monitoring = {});
  TServerHost(const TServerHost&) = delete;
  TServerHost& operator=(const TServerHost&) = delete;

  // Starts on that port unless already active; throws ERestServerError when it cannot bind.
  void Start(int port);
  // Ends every remote session and stops the listener.
  void Stop();
  // Stops accepting, answers the requests under way (with Connection: close) and waits for
  // them up to the time-out, then stops as Stop does.
  void StopGracefully(std::chrono::milliseconds timeout);
  // Takes what may change while it serves: who may read /metrics and, under HTTPS, the
  // certificate and key (read again from their files, for new connections). Throws
  // ERestServerError when the certificate cannot be loaded (the one in use stays).
  void Reload(const THostSettings& settings);
  bool Active() const { return FServer.Active(); }
  int Port() const { return FServer.Port(); }
  TRestServer& Server() { return FServer; }

private:
  std::shared_ptr<const TWebModule1> FWebModule;
  TRestServer FServer;
  std::shared_ptr<TMonitoring> FMonitoring;
};

}  // namespace korvane
