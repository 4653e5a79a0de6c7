#include "platform/rest/RestClient.h"

#include "platform/common/Signals.h"
#include "platform/json/JsonWriter.h"
#include "platform/rest/HttpText.h"
#include "platform/rest/RestMessages.h"

#include <httplib.h>

#include <cmath>
#include <utility>

namespace korvane {

namespace {

constexpr std::string_view DataSnapContext = "datasnap";
constexpr std::string_view RestContext = "rest";
constexpr const char* JsonContentType = "application/json";

// What an error answer says, in the order the protocol's answers carry it.
std::string ErrorMessage(int status, const std::string& reason, const std::string& body) {
  // A 500 "Server App Error" with the body {"result":[null]} gives the status line as message; a
  // JSON body with neither member is shown whole.
  if (const auto json = TJsonValue::TryParse(body)) {
    if (json->IsObject()) {
      if (const TJsonValue* error = json->Find("error"); error && error->IsString()) return error->AsString();
      // A method error without a message carries the null result envelope.
      if (json->Find("result")) return "HTTP/1.1 " + std::to_string(status) + " " + reason;
    }
  }
  if (!body.empty()) return body;
  return "HTTP/1.1 " + std::to_string(status) + " " + reason;
}

std::string ReasonOrStandard(int status, std::string reason) {
  return reason.empty() ? std::string(StandardReasonPhrase(status)) : reason;
}

std::string ArgumentLabel(std::size_t index, std::string_view className, std::string_view method) {
  return "Argument " + std::to_string(index + 1) + " of " + std::string(className) + "." + std::string(method);
}

double FiniteOrThrow(double value, const std::string& label) {
  // Infinity and NaN have no JSON form, so they are refused before anything is sent, by GET and
  // POST alike.
  if (!std::isfinite(value)) throw ERestClientError(label + " is not a finite number");
  return value;
}

// One argument as the text of its path segment (before percent-encoding).
std::string ArgumentText(const TRestArgument& arg, const std::string& label) {
  // std::visit picks the overload for the type the argument holds. Strings go out as they are, the
  // other types as the text the server parses back.
  struct TVisitor {
    const std::string& Label;
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(double value) const { return ShortestDouble(FiniteOrThrow(value, Label)); }
    std::string operator()(std::int64_t value) const { return std::to_string(value); }
    std::string operator()(const TDateTime& value) const { return value.ToWireText(); }
    std::string operator()(const TJsonValue& value) const { return value.ToString(); }
  };
  return std::visit(TVisitor{label}, arg);
}

// One argument as an element of "_parameters".
// The argument's text or JSON value is moved into the result.
TJsonValue ArgumentJson(TRestArgument&& arg, const std::string& label) {
  struct TVisitor {
    const std::string& Label;
    TJsonValue operator()(std::string& text) const { return TJsonValue::String(std::move(text)); }
    TJsonValue operator()(double value) const { return JsonNumberFromDouble(FiniteOrThrow(value, Label)); }
    TJsonValue operator()(std::int64_t value) const { return TJsonValue::Integer(value); }
    TJsonValue operator()(const TDateTime& value) const { return TJsonValue::String(value.ToWireText()); }
    TJsonValue operator()(TJsonValue& value) const { return std::move(value); }
  };
  return std::visit(TVisitor{label}, arg);
}

// A kept connection the peer had closed before the request came: the request could not be
// written, or the connection ended before a status line, sooner than a read time-out
// would have ended the wait.
bool PeerHadClosed(httplib::Error error, const httplib::Response& response, std::chrono::steady_clock::duration waited,
                   std::chrono::seconds readTimeout) {
  if (error == httplib::Error::Write) return true;
  return error == httplib::Error::Read && response.status == -1 &&
         waited < std::chrono::milliseconds(readTimeout) * 9 / 10;
}

TJsonValue ResultOfEnvelope(const std::string& body, std::string_view className, std::string_view method) {
  auto envelope = TJsonValue::TryParse(body);
  TJsonValue* result = envelope && envelope->IsObject() ? envelope->Find("result") : nullptr;
  if (!result || !result->IsArray())
    throw ERestReplyError(
        rest_messages::ReplyNotEnvelope(std::string(className) + "." + std::string(method), body.substr(0, 200)), body);
  // Moved out, not copied: a stage payload is a tree of many megabytes.
  return result->Items().empty() ? TJsonValue::Null() : std::move(result->Items().front());
}

}  // namespace

// The base is built first and only reads the two texts; the members move them afterwards. Moving
// them earlier would leave the message without its text.
ERestError::ERestError(int status, std::string reason, std::string responseText)
    : ERestClientError(ErrorMessage(status, ReasonOrStandard(status, reason), responseText)),
      FStatus(status),
      FReason(ReasonOrStandard(status, std::move(reason))),
      FResponseText(std::move(responseText)) {}

ERestError::ERestError(int status, std::string reason, std::string responseText, const std::string& message)
    : ERestClientError(message),
      FStatus(status),
      FReason(ReasonOrStandard(status, std::move(reason))),
      FResponseText(std::move(responseText)) {}

ERestNoAnswerError::ERestNoAnswerError(const std::string& url, httplib::Error error)
    : ERestNoAnswerError(url, error, "No answer from " + url + " (" + httplib::to_string(error) + ")") {}

ERestNoAnswerError::ERestNoAnswerError(const std::string& url, httplib::Error error, const std::string& message)
    : ERestClientError(message), FUrl(url), FError(error), FTransportError(httplib::to_string(error)) {}

std::unique_ptr<httplib::Client> NewHttpClient(const std::string& origin, const THttpClientOptions& options) {
  // A peer that closes the connection while a request is written must not end the process.
  IgnoreBrokenPipes();
  auto client = std::make_unique<httplib::Client>(origin);
  if (!client->is_valid()) throw ERestClientError(rest_messages::UnusableAddress(origin));
  client->enable_server_certificate_verification(true);
  if (!options.CaCertFile.empty()) client->set_ca_cert_path(options.CaCertFile);
  client->set_keep_alive(options.KeepAlive);
  // Without it a request whose headers and body leave in two writes waits for the
  // peer's delayed acknowledgement (about 40 ms) on a kept-alive connection.
  client->set_tcp_nodelay(true);
  client->set_connection_timeout(options.ConnectTimeout);
  client->set_read_timeout(options.ReadTimeout);
  client->set_write_timeout(options.WriteTimeout);
  client->set_follow_location(false);
  return client;
}

httplib::Result SendRequest(httplib::Client& client, httplib::Request& request, std::chrono::seconds readTimeout,
                            const std::function<bool()>& mayResend) {
  const bool reused = client.is_socket_open() != 0;
  // The library adds its own fields to the request as it writes it.
  const httplib::Headers headers = request.headers;
  for (int attempt = 1;; ++attempt) {
    auto response = std::make_unique<httplib::Response>();
    httplib::Error error = httplib::Error::Success;
    const auto start = std::chrono::steady_clock::now();
    if (client.send(request, *response, error)) return {std::move(response), httplib::Error::Success};
    if (error == httplib::Error::Success) error = httplib::Error::Unknown;
    if (attempt > 1 || !reused || !PeerHadClosed(error, *response, std::chrono::steady_clock::now() - start, readTimeout) ||
        (mayResend && !mayResend()))
      return {nullptr, error};
    request.headers = headers;
  }
}

std::string HttpOrigin(TRestProtocol protocol, std::string_view host, int port) {
  const bool bracket = host.find(':') != std::string_view::npos && !host.starts_with("[");
  const std::string hostPart = bracket ? "[" + std::string(host) + "]" : std::string(host);
  return std::string(protocol == TRestProtocol::Https ? "https" : "http") + "://" + hostPart + ":" +
         std::to_string(port);
}

TRestClient::TRestClient(TRestConnectionSettings settings) : FSettings(std::move(settings)) {}

// Defined here because the header only declares httplib::Client, and unique_ptr needs the full
// type to delete it.
TRestClient::~TRestClient() = default;

TRestConnectionSettings TRestClient::Settings() const {
  std::lock_guard lock(FLock);
  return FSettings;
}

void TRestClient::SetSettings(TRestConnectionSettings settings) {
  std::lock_guard lock(FLock);
  FSettings = std::move(settings);
  // The old client carries the old address and credentials, so it must go; Connection builds the
  // next one.
  FClient.reset();
}

void TRestClient::Reset() {
  std::lock_guard lock(FLock);
  FClient.reset();
}

std::string TRestClient::BasePath() const {
  std::string path;
  // UrlPath goes in as written, between slashes added here: "KorvaneServer.dll" gives
  // "/KorvaneServer.dll/datasnap/rest".
  if (!FSettings.UrlPath.empty()) path += "/" + FSettings.UrlPath;
  return path + "/" + std::string(DataSnapContext) + "/" + std::string(RestContext);
}

std::string TRestClient::CallPath(std::string_view className, std::string_view method, TVerb verb,
                                  const std::vector<TRestArgument>& args) const {
  std::string path = BasePath() + "/" + PercentEncode(className) + "/";
  // The quotes make the server take the name literally; unquoted, a POST to Echo would first be
  // looked up as updateEcho. They are written as %22 because httplib's own encoding is turned off.
  if (verb == TVerb::Post) return path + "%22" + PercentEncode(method) + "%22";
  path += PercentEncode(method);
  // The slash is added outside the encoding, so it stays a separator.
  for (std::size_t i = 0; i < args.size(); ++i)
    path += "/" + PercentEncode(ArgumentText(args[i], ArgumentLabel(i, className, method)));
  return path;
}

std::string TRestClient::ParametersBody(std::vector<TRestArgument> args) {
  return std::move(ParametersBlocks(std::move(args))).Joined();
}

// Written in blocks: a body of a hundred megabytes (a send log) is neither moved nor copied
// as it grows.
TTextBlocks TRestClient::ParametersBlocks(std::vector<TRestArgument> args) {
  TJsonValue parameters = TJsonValue::Array();
  for (std::size_t i = 0; i < args.size(); ++i)
    parameters.Add(ArgumentJson(std::move(args[i]), "Parameter " + std::to_string(i + 1)));
  TJsonValue body = TJsonValue::Object();
  body.Append("_parameters", std::move(parameters));
  TTextBlocks text;
  TJsonStreamWriter(text).Value(body);
  return text;
}

namespace {

// The request's body given to the library block by block as it writes it, never joined
// into one string.
void SetBodyBlocks(httplib::Request& request, TTextBlocks body) {
  auto blocks = std::make_shared<const std::vector<std::string>>(std::move(body).TakeBlocks());
  std::size_t size = 0;
  for (const std::string& block : *blocks) size += block.size();
  request.set_header("Content-Length", std::to_string(size));
  request.content_length_ = size;
  // Asked for the bytes from `offset` on; every block but the last is full. A write that
  // fails is the library's Write error (a peer that had closed a kept connection, so the
  // request is sent again): false here would make it a cancelled request.
  request.content_provider_ = [blocks](std::size_t offset, std::size_t, httplib::DataSink& sink) {
    const std::size_t index = offset / TTextBlocks::BlockBytes;
    const std::string& block = (*blocks)[index];
    const std::size_t within = offset - index * TTextBlocks::BlockBytes;
    sink.write(block.data() + within, block.size() - within);
    return true;
  };
}

}  // namespace

httplib::Client& TRestClient::Connection() {
  if (FClient) return *FClient;
  if (FSettings.Host.empty()) throw ERestClientError(std::string(rest_messages::NoServerSet));
  auto client = NewHttpClient(HttpOrigin(FSettings.Protocol, FSettings.Host, FSettings.Port), FSettings.Http);
  client->set_url_encode(false);  // the path is percent-encoded here, segment by segment
  if (!FSettings.UserName.empty()) client->set_basic_auth(FSettings.UserName, FSettings.Password);
  FClient = std::move(client);
  return *FClient;
}

std::uint64_t TRestClient::AbortCount() {
  std::lock_guard lock(FCallLock);
  return FAborts;
}

httplib::Result TRestClient::SendAbortable(httplib::Client& client, httplib::Request& request, std::uint64_t aborts) {
  {
    std::lock_guard lock(FCallLock);
    if (FAborts != aborts) return {nullptr, httplib::Error::Canceled};
    FCallClient = &client;
  }
  const auto notAborted = [&] {
    std::lock_guard lock(FCallLock);
    return FAborts == aborts;
  };
  struct TUnregister {
    TRestClient& Owner;
    ~TUnregister() {
      std::lock_guard lock(Owner.FCallLock);
      Owner.FCallClient = nullptr;
    }
  } unregister{*this};
  return SendRequest(client, request, FSettings.Http.ReadTimeout, notAborted);
}

void TRestClient::AbortCall() {
  std::lock_guard lock(FCallLock);
  ++FAborts;
  // Shuts the socket of a request in flight (the only thing safe from another thread);
  // waits for a connect under way.
  if (FCallClient) FCallClient->stop();
}

TJsonValue TRestClient::Call(std::string_view className, std::string_view method, TVerb verb,
                             std::vector<TRestArgument> args) {
  return ResultOfEnvelope(CallForReply(className, method, verb, std::move(args)), className, method);
}

TJsonValue TRestClient::ResultOfReply(const std::string& reply, std::string_view className, std::string_view method) {
  return ResultOfEnvelope(reply, className, method);
}

std::string TRestClient::CallForReply(std::string_view className, std::string_view method, TVerb verb,
                                      std::vector<TRestArgument> args) {
  // Counted before the lock: an abort also ends a call that waits for the one under way.
  const std::uint64_t aborts = AbortCount();
  std::lock_guard lock(FLock);
  const std::string path = CallPath(className, method, verb, args);
  httplib::Request request;
  request.method = verb == TVerb::Get ? "GET" : "POST";
  request.path = path;
  request.headers = {{"Accept", JsonContentType}};
  if (verb == TVerb::Post) {
    request.headers.emplace("Content-Type", JsonContentType);
    SetBodyBlocks(request, ParametersBlocks(std::move(args)));
  }
  // The reply's body read into room of its announced length: a stage payload of 75 MB is
  // not moved again and again as it grows. Each answer's body starts anew.
  std::string body;
  request.response_handler = [&body](const httplib::Response&) {
    body.clear();
    return true;
  };
  request.content_receiver = [&body](const char* data, std::size_t size, std::uint64_t, std::uint64_t length) {
    if (body.empty() && length > size) body.reserve(length);
    body.append(data, size);
    return true;
  };
  httplib::Result result = SendAbortable(Connection(), request, aborts);
  if (!result) {
    // The URL without the arguments, which may hold what a message should not show.
    const std::string url = HttpOrigin(FSettings.Protocol, FSettings.Host, FSettings.Port) + BasePath() + "/" +
                            std::string(className) + "/" + std::string(method);
    const httplib::Error error = result.error();
    FClient.reset();  // a broken connection is not reused
    throw ERestNoAnswerError(url, error);
  }
  if (result->status != 200) throw ERestError(result->status, result->reason, std::move(body));
  return body;
}

}  // namespace korvane
