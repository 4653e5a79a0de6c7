#pragma once
// The client side of the remote-call protocol: one connection to a server (HTTP or HTTPS
// with the server's certificate checked), HTTP Basic credentials on every call, the
// request forms of docs/protocol.md and the reading of the result envelope. It serves one
// call at a time: every public operation holds one lock.

#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"
#include "platform/rest/RemoteClass.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Client;
class Result;
struct Request;
enum class Error;
}  // namespace httplib

namespace korvane {

// Everything the client raises.
class ERestClientError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The server answered with an error status. The message is what the server said: the
// text of a method error, the "error" member of a protocol error, or the status line when
// the answer has no text. ResponseText is the answer's body as received.
class ERestError : public ERestClientError {
public:
  ERestError(int status, std::string reason, std::string responseText);
  // The same answer told in the caller's own words.
  ERestError(int status, std::string reason, std::string responseText, const std::string& message);
  int Status() const { return FStatus; }
  const std::string& Reason() const { return FReason; }
  const std::string& ResponseText() const { return FResponseText; }

private:
  int FStatus;
  std::string FReason;
  std::string FResponseText;
};

// No answer: refused or dropped connection, name resolution, TLS failure, time-out.
class ERestNoAnswerError : public ERestClientError {
public:
  // "No answer from URL (httplib's name of the error)".
  ERestNoAnswerError(const std::string& url, httplib::Error error);
  // The same failure told in the caller's own words.
  ERestNoAnswerError(const std::string& url, httplib::Error error, const std::string& message);
  const std::string& Url() const { return FUrl; }
  httplib::Error Error() const { return FError; }
  const std::string& TransportError() const { return FTransportError; }  // httplib::to_string

private:
  std::string FUrl;
  httplib::Error FError;
  std::string FTransportError;
};

// The server answered a call with a success that is not a result envelope: no server of
// the protocol answers there. ResponseText is the answer's body as received.
class ERestReplyError : public ERestClientError {
public:
  ERestReplyError(const std::string& message, std::string responseText)
      : ERestClientError(message), FResponseText(std::move(responseText)) {}
  const std::string& ResponseText() const { return FResponseText; }

private:
  std::string FResponseText;
};

enum class TRestProtocol { Http, Https };

// How one HTTP client is made: whom to trust and how long to wait.
struct THttpClientOptions {
  std::string CaCertFile;  // PEM file of the authorities to trust; empty: the system's store
  bool KeepAlive = true;
  std::chrono::seconds ConnectTimeout{10};
  std::chrono::seconds ReadTimeout{120};
  std::chrono::seconds WriteTimeout{60};
};

// An httplib client for "scheme://host:port" with the options applied and the server's
// certificate always verified on HTTPS. Throws ERestClientError for an unusable address.
std::unique_ptr<httplib::Client> NewHttpClient(const std::string& origin, const THttpClientOptions& options);

// Sends one request on a client that keeps its connection alive. A peer closes an idle
// connection whenever its keep-alive time runs out, and over TLS the client cannot tell
// before it writes: a request that went out on a kept connection and could not be
// written, or saw the connection end before a status line came (sooner than the read
// time-out), never reached the peer, and is sent again at once on a new connection, once.
// Any other failure is the result's error. mayResend, when given, is asked before that
// second send (false: the first failure is the result).
httplib::Result SendRequest(httplib::Client& client, httplib::Request& request, std::chrono::seconds readTimeout,
                            const std::function<bool()>& mayResend = {});

// "http://host:port" or "https://[::1]:port".
std::string HttpOrigin(TRestProtocol protocol, std::string_view host, int port);

struct TRestConnectionSettings {
  std::string Host;
  int Port = 8080;
  TRestProtocol Protocol = TRestProtocol::Http;
  // Put in front of the protocol's contexts, for a server published under a script path
  // ("KorvaneServer.dll"); empty for a server that answers at its root.
  std::string UrlPath;
  std::string UserName;
  std::string Password;
  THttpClientOptions Http;
};

using TRestArgument = TRemoteArguments::TValue;

class TRestClient {
public:
  explicit TRestClient(TRestConnectionSettings settings = {});
  ~TRestClient();
  TRestClient(const TRestClient&) = delete;
  TRestClient& operator=(const TRestClient&) = delete;

  TRestConnectionSettings Settings() const;
  // Replaces the settings and drops the HTTP connection; the next call opens a new one.
  void SetSettings(TRestConnectionSettings settings);
  // Drops the HTTP connection.
  void Reset();

  // The request path of a call: "/{UrlPath}/datasnap/rest/{Class}/{Method}/{arg}…" for GET,
  // "…/{Class}/%22{Method}%22" for POST (whose arguments travel in the body).
  std::string CallPath(std::string_view className, std::string_view method, TVerb verb,
                       const std::vector<TRestArgument>& args) const;
  // {"_parameters":[…]}, the arguments' texts and JSON values moved into it.
  static std::string ParametersBody(std::vector<TRestArgument> args);
  // The same text in blocks, as a call sends it.
  static TTextBlocks ParametersBlocks(std::vector<TRestArgument> args);

  // Runs one remote method and returns its result: the envelope's one value, or null for a
  // method without result. Throws ERestError for an error answer, ERestNoAnswerError when
  // there is no answer, ERestReplyError for a reply that is not a result envelope, and
  // ERestClientError for an argument that cannot be sent.
  // The arguments are given up to the request's body (a large delta is not copied).
  TJsonValue Call(std::string_view className, std::string_view method, TVerb verb, std::vector<TRestArgument> args);
  // The same call, its reply's body as it came, for a caller that reads the result envelope
  // itself (ResultOfReply reads it as Call does). The same errors, but for ERestReplyError.
  std::string CallForReply(std::string_view className, std::string_view method, TVerb verb,
                           std::vector<TRestArgument> args);
  // The result of a reply's body, read as Call reads it (ERestReplyError for a body that is
  // not a result envelope).
  static TJsonValue ResultOfReply(const std::string& reply, std::string_view className, std::string_view method);

  // From another thread: ends the call under way, if any, and every call already waiting
  // for it. The connection is shut, so the call fails at once with ERestNoAnswerError and
  // is never sent again; a call still connecting ends as soon as it is connected (within
  // the connect time-out). Calls made afterwards run as usual. Waits for nothing but the
  // connect under way.
  void AbortCall();

private:
  httplib::Client& Connection();
  std::string BasePath() const;
  // SendRequest on the connection, open to AbortCall while it runs; Canceled without a
  // send when an abort came since the call counted `aborts`.
  httplib::Result SendAbortable(httplib::Client& client, httplib::Request& request, std::uint64_t aborts);
  std::uint64_t AbortCount();

  mutable std::mutex FLock;
  TRestConnectionSettings FSettings;
  std::unique_ptr<httplib::Client> FClient;
  // The client of the call under way, for AbortCall; the count of AbortCalls, so a call
  // knows whether it was aborted.
  std::mutex FCallLock;
  httplib::Client* FCallClient = nullptr;
  std::uint64_t FAborts = 0;
};

}  // namespace korvane
