/*
 * Serves the stage resources over HTTPS with cpp-httplib, one listener thread and a pool of
 * workers. A request gets a TExchange that collects what the journal needs; a stage request then
 * passes the key ticket, the counter, a possible fault, the token check, the key lookup and the
 * validator before Record writes its entry. Workers share the token and key stores, the fault
 * rules, the journal, the counters and the stop state. TImpl::Start builds these in a fixed order,
 * and Stop wakes waiting handlers before it joins the listener.
 */
#include "tools/traceability-sandbox/lib/SandboxServer.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <spdlog/spdlog.h>

#include "platform/common/Signals.h"
#include "platform/data/Digest.h"
#include "tools/traceability-sandbox/lib/Certificate.h"
#include "tools/traceability-sandbox/lib/IdempotencyStore.h"
#include "tools/traceability-sandbox/lib/Journal.h"
#include "tools/traceability-sandbox/lib/Messages.h"
#include "tools/traceability-sandbox/lib/PayloadValidator.h"
#include "tools/traceability-sandbox/lib/RandomId.h"
#include "tools/traceability-sandbox/lib/SandboxError.h"
#include "tools/traceability-sandbox/lib/StageLayouts.h"
#include "tools/traceability-sandbox/lib/TokenStore.h"

namespace korvane::sandbox {
namespace {

constexpr const char* JsonType = "application/json; charset=utf-8";

// The message member is an array even for a single line, so clients read one shape.
TJsonValue MessageBody(const std::vector<std::string>& lines) {
  TJsonValue messages = TJsonValue::Array();
  // A line may quote what the request brought (its path, a header), in any bytes.
  for (const auto& line : lines) messages.Add(JournalText(line));
  TJsonValue body = TJsonValue::Object();
  body.Append("message", std::move(messages));
  return body;
}

TJsonValue MessageBody(std::string line) { return MessageBody(std::vector<std::string>{std::move(line)}); }

void SetJson(httplib::Response& response, int status, const TJsonValue& body) {
  response.status = status;
  response.set_content(body.ToString(), JsonType);
}

// The last form is how an IPv4 client appears on a socket that listens for IPv6 as well.
bool IsLoopback(const std::string& address) {
  return address == "::1" || address.starts_with("127.") || address.starts_with("::ffff:127.");
}

// A wildcard address can be listened on but is no use in a URL, so the loopback address takes its
// place. IPv6 needs brackets to keep its colons apart from the port: fe80::1 becomes [fe80::1].
std::string UrlHost(const std::string& address) {
  if (address.empty() || address == "0.0.0.0") return "127.0.0.1";
  if (address == "::") return "[::1]";
  if (address.find(':') != std::string::npos) return "[" + address + "]";
  return address;
}

// Ends the connection of a request without an answer.
void DropConnection(const httplib::Request& request) {
  // Shuts down the socket below TLS in both directions but does not close it; the descriptor still
  // belongs to the library.
  if (request.ssl) ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
}

// The comparison takes the same time wherever the bytes differ. The sizes are compared first
// because CRYPTO_memcmp reads the same count from both sides.
bool SameSecret(std::string_view given, std::string_view expected) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// Opening the file here gives a message with the system's reason before OpenSSL is involved.
void CheckReadable(const std::filesystem::path& file, std::string_view what) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw ESandboxError(fmt::format("cannot read the {} {}: {}", what, file.string(), std::strerror(errno)));
}

// Accepts null and passes it on, so lookups can be chained through members that may be absent and
// tested once at the end.
const TJsonValue* MemberOf(const TJsonValue* object, std::string_view name) {
  return object && object->IsObject() ? object->Find(name) : nullptr;
}

// The pointer leads into the JSON tree and lasts only as long as that does.
const std::string* TextMemberOf(const TJsonValue* object, std::string_view name) {
  const TJsonValue* member = MemberOf(object, name);
  return member && member->IsString() ? &member->AsString() : nullptr;
}

struct TKeyAcceptance {
  std::string Key;
  TIdempotencyStore::TAcceptance Acceptance;
};

// Whether the entry's answer came from a fault rather than from the service: a status fault
// may well answer 200 with a receipt of its own.
bool AnsweredByFault(const TJsonValue& entry) {
  const std::string* text = TextMemberOf(&entry, "fault");
  if (!text) return false;
  const auto rule = ParseFaultRule(*text, nullptr);
  // A rule text that can no longer be parsed counts as an answer, so its entry restores no key.
  return !rule || rule->Answers();
}

// The acceptance of an Idempotency-Key a journal entry records, if it records one: a 200
// answer with a receipt to a request that carried a key and was not itself a replay.
std::optional<TKeyAcceptance> KeyAcceptanceOf(const TJsonValue& entry) {
  const TJsonValue* replay = MemberOf(&entry, "replay");
  // A replay adds nothing: the entry of the first acceptance already holds the receipt.
  if ((replay && replay->IsBoolean() && replay->AsBoolean()) || AnsweredByFault(entry)) return std::nullopt;
  const TJsonValue* request = MemberOf(&entry, "request");
  const TJsonValue* answer = MemberOf(&entry, "answer");
  const TJsonValue* status = MemberOf(answer, "status");
  const TJsonValue* receipt = MemberOf(answer, "body");
  const std::string* key = TextMemberOf(request, "idempotency_key");
  const std::string* digest = TextMemberOf(request, "body_sha256");
  const std::string* resource = TextMemberOf(&entry, "resource");
  // An entry counts only when every part is there. The answer must also carry a request_id, the
  // member that Accept puts in a receipt.
  if (!key || !digest || !resource || !status || !status->IsNumber() || status->NumberText() != "200" ||
      !TextMemberOf(receipt, "request_id"))
    return std::nullopt;
  // Same order of parts as in Accept: resource, body digest, answer text.
  return TKeyAcceptance{*key, {*resource, *digest, receipt->ToString()}};
}

}  // namespace

// The state and behaviour that the public class forwards to. FTokens and FFaultRules are built
// from FOptions, so FOptions must stay declared before them.
struct TSandboxServer::TImpl {
  explicit TImpl(TSandboxOptions options) : FOptions(std::move(options)), FTokens(FOptions.TokenUses) {}

  // One request on its way through a handler: what the journal needs besides the request
  // and the answer. A body sent to the authentication path may hold the account's password,
  // whichever handler answers it.
  struct TExchange {
    // Keeps references to the request and response, so it must not outlive the handler call that
    // made it.
    TExchange(const httplib::Request& request, httplib::Response& response, std::string resource)
        : Request(request),
          Response(response),
          Resource(std::move(resource)),
          TextSecrets(request.path.starts_with(fmt::format("{}/{}", ApiPath, AuthResource)) ? TTextSecrets::Possible
                                                                                              : TTextSecrets::None) {
      // The digest is worked out only for requests with a key, as only the key store and the
      // journal's key entry use it.
      if (!request.has_header(IdempotencyHeader)) return;
      IdempotencyKey = request.get_header_value(IdempotencyHeader);
      BodyDigest = Sha256Hex(request.body);
    }

    const httplib::Request& Request;
    httplib::Response& Response;
    std::string Resource;
    // CutDelaysShort's round when the request was counted: a cut made after that ends the
    // request's waits, even one that has not begun yet.
    std::uint64_t DelayRound = 0;
    std::string Fault;
    // Record moves this out, so nothing may read it afterwards.
    std::optional<TJsonValue> Body;  // the request body, parsed once when it is JSON
    TTextSecrets TextSecrets;
    // A header sent with an empty value is still a key; only a missing header leaves this unset.
    std::optional<std::string> IdempotencyKey;  // as sent, when the header was sent
    std::string BodyDigest;                     // of the request body, when a key was sent
    bool Dropped = false;
    bool Accepted = false;  // answered 200 with a fresh receipt
    bool Replay = false;    // answered with the receipt of an earlier request with the key
    // Runs from the exchange's construction, on a clock that changes of the system time do not
    // move.
    std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
  };

  void Start();
  void Stop();
  void PrepareDataDir();
  void ResolveCertificate();
  void CreateServer();
  void SetLimits();
  void AddRoutes();
  void Bind();
  void RestoreKeys();

  void HandleAuthentication(const httplib::Request& request, httplib::Response& response);
  void HandleStage(const httplib::Request& request, httplib::Response& response);
  // `authorised`: the token was checked (and accepted) already.
  void AnswerStage(TExchange& exchange, const TStageLayout& stage, const std::string& parseError,
                   const TIdempotencyStore::TTicket* ticket, bool authorised);
  void HandleJournal(const httplib::Request& request, httplib::Response& response);
  void HandleUnknown(const httplib::Request& request, httplib::Response& response);
  httplib::Server::HandlerResponse HandleHttpError(const httplib::Request& request, httplib::Response& response);
  void HandleException(const httplib::Request& request, httplib::Response& response, std::exception_ptr error);

  // Whether the request's own fault header may apply. Only a request that passed the
  // service's check (a valid token; on the authentication resource, the right account)
  // may ask for a fault, so that no caller without them can make the sandbox wait, drop a
  // connection or answer in its name.
  enum class THeaderFault { Honoured, Ignored };
  // The fault that applies to this request, if any: the request's own header first (when
  // honoured), then the run's rules. A header that cannot be read answers 400 and returns
  // false.
  bool PickFault(TExchange& exchange, std::optional<TFaultRule>& fault, THeaderFault header);
  // Runs a fault; true when it has answered (or dropped) the request.
  bool ApplyFault(TExchange& exchange, const TFaultRule& fault);
  // Checks the bearer token; false (and the 401 answer set) when it does not authorise.
  bool Authorise(TExchange& exchange);
  // Registers a request that carries a key, from its arrival on, when keys are honoured.
  std::optional<TIdempotencyStore::TTicket> TakeTicket(const TExchange& exchange);
  // Answers from what the key store knows of the ticket's key; false when the request is to
  // be handled as usual (and always without a ticket).
  bool AnswerFromKeyStore(TExchange& exchange, const TIdempotencyStore::TTicket* ticket);
  void Accept(TExchange& exchange, const TIdempotencyStore::TTicket* ticket);
  // Waits, unless the sandbox stops or CutDelaysShort has been called since `round`.
  void WaitFor(std::chrono::milliseconds delay, std::uint64_t round);
  std::uint64_t DelayRound();
  void CutDelaysShort();
  std::int64_t CountRequest(const std::string& resource);
  void CountAcceptance(const std::string& resource);
  std::int64_t CountOf(const std::map<std::string, std::int64_t, std::less<>>& counts, std::string_view resource) const;
  void Record(TExchange& exchange);

  TSandboxOptions FOptions;
  TCertificateFiles FCertificate;
  // Null until Start has got as far as the journal; JournalFile tests for that.
  std::unique_ptr<TJournal> FJournal;
  TTokenStore FTokens;
  TFaultRuleSet FFaultRules{FOptions.Faults};
  TIdempotencyStore FKeys;
  std::unique_ptr<httplib::SSLServer> FServer;
  std::thread FThread;
  // Written by the listener thread and polled by Start, hence atomic.
  std::atomic<bool> FListenerEnded = false;
  int FPort = 0;

  // Guards both count maps; mutable because CountOf is const.
  mutable std::mutex FCountMutex;
  // std::less<> allows a lookup by string_view without building a string.
  std::map<std::string, std::int64_t, std::less<>> FRequestCounts;
  std::map<std::string, std::int64_t, std::less<>> FAcceptedCounts;

  // Delays and held answers wait on FStopSignal until Stop, or until CutDelaysShort moves
  // FDelayRound on.
  std::mutex FStopMutex;
  std::condition_variable FStopSignal;
  bool FStopping = false;
  std::uint64_t FDelayRound = 0;
};

// The order matters. The folder must exist before a generated certificate or the journal goes into
// it, RestoreKeys reads the journal, CreateServer loads the certificate, and limits and routes
// must be in place before the listener runs.
void TSandboxServer::TImpl::Start() {
  if (FOptions.User.empty() || FOptions.Password.empty()) throw ESandboxError(std::string(MsgAccountNeeded));
  PrepareDataDir();
  ResolveCertificate();
  FJournal = std::make_unique<TJournal>(FOptions.DataDir);
  RestoreKeys();
  CreateServer();
  SetLimits();
  AddRoutes();
  Bind();
  // A peer that goes away while an answer is written must not end the process.
  IgnoreBrokenPipes();
  // The flag is set once listening returns, so the loop below also ends when the listener fails
  // straight away.
  FThread = std::thread([this] {
    FServer->listen_after_bind();
    FListenerEnded = true;
  });
  // Stop() only reaches a listener that runs, so Start returns once it does.
  while (!FServer->is_running() && !FListenerEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (FListenerEnded) throw ESandboxError(std::string(MsgListenerEnded));
}

// Can be called again, and after a start that failed halfway: the server may still be null and the
// thread not joinable.
void TSandboxServer::TImpl::Stop() {
  {
    std::lock_guard lock(FStopMutex);
    // Set under the mutex, so a handler that has just tested the condition but is not asleep yet
    // cannot miss the wake-up.
    FStopping = true;
  }
  // Must come before the join: the listener's end waits for its workers, and one of them may be in
  // a long delay.
  FStopSignal.notify_all();
  if (FServer) FServer->stop();
  if (FThread.joinable()) FThread.join();
}

void TSandboxServer::TImpl::PrepareDataDir() {
  if (FOptions.DataDir.empty()) throw ESandboxError(std::string(MsgDataFolderNeeded));
  std::error_code error;
  // A folder that exists already is no error.
  std::filesystem::create_directories(FOptions.DataDir, error);
  if (error) throw ESandboxError(MsgDataFolderNotCreated(FOptions.DataDir.string(), error.message()));
}

void TSandboxServer::TImpl::ResolveCertificate() {
  const bool hasCertificate = !FOptions.CertificateFile.empty();
  // Compares two yes-or-no answers, so it throws when exactly one of the two files was given.
  if (hasCertificate != !FOptions.KeyFile.empty()) throw ESandboxError(std::string(MsgCertificateWithKey));
  if (!hasCertificate) {
    FCertificate = EnsureSelfSignedCertificate(FOptions.DataDir);
    return;
  }
  FCertificate = {FOptions.CertificateFile, FOptions.KeyFile};
  CheckReadable(FCertificate.Certificate, "certificate");
  CheckReadable(FCertificate.Key, "key");
}

// The library only reports that the server is not valid, so the setup callback leaves its reason
// in failure for the exception.
void TSandboxServer::TImpl::CreateServer() {
  std::string failure;
  const auto setup = [&](SSL_CTX& context) {
    SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
    SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Reads PEM with the server's own certificate first and any intermediate ones after it.
    if (SSL_CTX_use_certificate_chain_file(&context, FCertificate.Certificate.c_str()) != 1)
      failure = fmt::format("the certificate {} cannot be used: {}", FCertificate.Certificate.string(), TakeOpenSslErrors());
    else if (SSL_CTX_use_PrivateKey_file(&context, FCertificate.Key.c_str(), SSL_FILETYPE_PEM) != 1 ||
             SSL_CTX_check_private_key(&context) != 1)
      failure = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH
                    ? fmt::format("the key {} does not belong to the certificate {}", FCertificate.Key.string(),
                                  FCertificate.Certificate.string())
                    : fmt::format("the key {} cannot be used: {}", FCertificate.Key.string(), TakeOpenSslErrors());
    // The mismatch branch only peeks at the error queue; a leftover entry could be blamed on a
    // later OpenSSL call in this thread.
    ERR_clear_error();
    return failure.empty();
  };
  FServer = std::make_unique<httplib::SSLServer>(setup);
  // An empty failure means that the callback found nothing wrong and the fault lies elsewhere in
  // the TLS set-up.
  if (!FServer->is_valid())
    throw ESandboxError(failure.empty() ? "cannot set up TLS: " + TakeOpenSslErrors() : failure);
}

void TSandboxServer::TImpl::SetLimits() {
  // The library's default also sets SO_REUSEPORT, with which a second sandbox on the same
  // port would start without complaint and take part of the connections.
  FServer->set_socket_options([](socket_t socket) {
    // SO_REUSEADDR lets a restarted sandbox bind its port while old connections are still in
    // TIME_WAIT.
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A pool without workers would accept connections and never answer them.
  const std::size_t threads = std::max<std::size_t>(1, FOptions.Threads);
  // The library takes ownership of the pool and deletes it.
  FServer->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  FServer->set_payload_max_length(FOptions.MaxBodyBytes);
  FServer->set_read_timeout(FOptions.ReadTimeout);
  FServer->set_write_timeout(FOptions.WriteTimeout);
  FServer->set_keep_alive_timeout(FOptions.KeepAliveTimeout.count());
  FServer->set_keep_alive_max_count(FOptions.KeepAliveMaxCount);
  // Small answers on kept-alive connections would otherwise wait for delayed ACKs.
  FServer->set_tcp_nodelay(true);
}

// The library tries patterns in the order they were added. The authentication path would also
// match the stage pattern, and ".*" matches everything, so specific routes come first and the
// catch-all ones last.
void TSandboxServer::TImpl::AddRoutes() {
  // The handlers capture this, so the listener must have ended before the object goes away; Stop
  // sees to that.
  const auto handler = [this](void (TImpl::*method)(const httplib::Request&, httplib::Response&)) {
    return httplib::Server::Handler(
        [this, method](const httplib::Request& request, httplib::Response& response) { (this->*method)(request, response); });
  };
  const std::string api = ApiPath;
  FServer->Post(api + "/autenticacao", handler(&TImpl::HandleAuthentication));
  // The group takes exactly one path segment, which HandleStage reads as matches[1]. A deeper path
  // falls through to HandleUnknown.
  FServer->Post(api + "/([^/]+)", handler(&TImpl::HandleStage));
  FServer->Get("/sandbox/journal", handler(&TImpl::HandleJournal));
  const auto unknown = handler(&TImpl::HandleUnknown);
  FServer->Get(".*", unknown);
  FServer->Post(".*", unknown);
  FServer->Put(".*", unknown);
  FServer->Patch(".*", unknown);
  FServer->Delete(".*", unknown);
  FServer->Options(".*", unknown);
  FServer->set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request& request, httplib::Response& response) { return HandleHttpError(request, response); }));
  FServer->set_exception_handler(
      [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr error) {
        HandleException(request, response, std::move(error));
      });
}

void TSandboxServer::TImpl::Bind() {
  // Cleared so that an old error is not reported if binding fails without setting one.
  errno = 0;
  if (FOptions.Port == 0) {
    FPort = FServer->bind_to_any_port(FOptions.Address);
  } else {
    FPort = FServer->bind_to_port(FOptions.Address, FOptions.Port) ? FOptions.Port : -1;
  }
  // Both ways of binding give a positive port on success and -1 on failure.
  if (FPort > 0) return;
  // Saved at once, because the formatting below may change errno.
  const int error = errno;
  throw ESandboxError(fmt::format("cannot listen on {}:{}: {}", FOptions.Address, FOptions.Port,
                                  error != 0 ? std::strerror(error) : "address unavailable or port in use"));
}

// The keys accepted in earlier runs on this data folder keep their answers.
void TSandboxServer::TImpl::RestoreKeys() {
  if (!FOptions.HonourIdempotency) return;
  const auto lines = TJournal::ReadLines(FJournal->File());
  for (std::size_t index = 0; index < lines.size(); ++index) {
    std::string error;
    const auto entry = TJsonValue::TryParse(lines[index], &error);
    // One unreadable line costs only its own key; the rest are still restored. The warning counts
    // lines from 1.
    if (!entry) {
      spdlog::warn(LogJournalEntryNotJson, FJournal->File().string(), index + 1, error);
      continue;
    }
    if (auto accepted = KeyAcceptanceOf(*entry)) FKeys.Accept(accepted->Key, std::move(accepted->Acceptance));
  }
  if (FOptions.LogRequests && FKeys.AcceptedKeys() > 0) spdlog::info(LogKeysRemembered, FKeys.AcceptedKeys());
}

// The account is checked before a fault is picked, because only the right account may use the
// fault header. The order of the answers is then 400 for an unreadable body, 401 for a wrong
// account and 200 with tokens.
void TSandboxServer::TImpl::HandleAuthentication(const httplib::Request& request, httplib::Response& response) {
  TExchange exchange(request, response, std::string(AuthResource));
  // If parsing fails this stays empty, and Record journals the raw text instead.
  exchange.Body = TJsonValue::TryParse(request.body);
  const auto& body = exchange.Body;
  const TJsonValue* user = body && body->IsObject() ? body->Find("username") : nullptr;
  const TJsonValue* password = body && body->IsObject() ? body->Find("password") : nullptr;
  const bool readable = user && password && user->IsString() && password->IsString();
  const bool account = readable && SameSecret(user->AsString(), FOptions.User) &&
                       SameSecret(password->AsString(), FOptions.Password);
  std::optional<TFaultRule> fault;
  // Either PickFault has set a 400 answer or the fault has dealt with the request; both end here
  // with a journal entry.
  if (!PickFault(exchange, fault, account ? THeaderFault::Honoured : THeaderFault::Ignored) ||
      (fault && ApplyFault(exchange, *fault)))
    return Record(exchange);

  if (!readable) {
    SetJson(response, 400, MessageBody(std::string(MsgBadAuthBody)));
  } else if (!account) {
    SetJson(response, 401, MessageBody(std::string(MsgWrongAccount)));
  } else {
    const auto issued = FTokens.Issue();
    TJsonValue answer = TJsonValue::Object();
    answer.Append("refresh_token", TJsonValue::String(issued.RefreshToken));
    answer.Append("access_token", TJsonValue::String(issued.AccessToken));
    answer.Append("token_type", TJsonValue::String("Bearer"));
    SetJson(response, 200, answer);
  }
  Record(exchange);
  // The answer leaves only when the handler returns, so this holds it back although the journal
  // already shows it.
  if (fault) WaitFor(fault->Late, exchange.DelayRound);
}

// Handles a post to a single-segment path. The parsed body and the key ticket are prepared first,
// then the fault is chosen, and only a request that no fault has answered reaches AnswerStage.
void TSandboxServer::TImpl::HandleStage(const httplib::Request& request, httplib::Response& response) {
  TExchange exchange(request, response, request.matches[1].str());
  const TStageLayout* stage = FindStageLayout(exchange.Resource);
  // HandleUnknown makes an exchange of its own, and such a request is neither counted nor matched
  // against fault rules.
  if (!stage) return HandleUnknown(request, response);

  std::string parseError;
  exchange.Body = TJsonValue::TryParse(request.body, &parseError);
  // Taken before the request is counted and before any delay: a duplicate sent meanwhile
  // finds this one in flight.
  const auto ticket = TakeTicket(exchange);
  // A fault the request asks for itself needs a valid token first.
  const bool authorised = request.has_header(FaultHeader) && Authorise(exchange);
  // An accepted token is remembered in authorised and handed to AnswerStage, so that one request
  // does not use it twice. After a refusal the run's own rules may still apply.
  std::optional<TFaultRule> fault;
  if (!PickFault(exchange, fault, authorised ? THeaderFault::Honoured : THeaderFault::Ignored) ||
      (fault && ApplyFault(exchange, *fault)))
    return Record(exchange);
  AnswerStage(exchange, *stage, parseError, ticket ? &*ticket : nullptr, authorised);
  Record(exchange);
  // Counted after the entry is written, so whoever waits for this count finds the acceptance in
  // the journal.
  if (exchange.Accepted) CountAcceptance(exchange.Resource);
  if (fault) WaitFor(fault->Late, exchange.DelayRound);
}

// The order decides which answer wins: token, then key, then JSON syntax, then layout. A repeat
// with a known key therefore gets its receipt without another validation. Each early return leaves
// the answer already set.
void TSandboxServer::TImpl::AnswerStage(TExchange& exchange, const TStageLayout& stage, const std::string& parseError,
                                        const TIdempotencyStore::TTicket* ticket, bool authorised) {
  // Tokens may have a limited number of uses, so one accepted in HandleStage is not spent again
  // here.
  if (!authorised && !Authorise(exchange)) return;
  if (AnswerFromKeyStore(exchange, ticket)) return;
  // The parse failed back in HandleStage but is reported only now, so a bad token is named before
  // bad JSON.
  if (!exchange.Body) return SetJson(exchange.Response, 400, MessageBody(MsgInvalidJson(parseError)));
  const auto faults = ValidateStageBody(stage, *exchange.Body);
  if (!faults.empty()) return SetJson(exchange.Response, 400, MessageBody(faults));
  Accept(exchange, ticket);
}

// Joins the stored lines into a JSON array without parsing them. A refused caller is journaled; a
// successful read is not, so reading the journal does not make it grow.
void TSandboxServer::TImpl::HandleJournal(const httplib::Request& request, httplib::Response& response) {
  if (!IsLoopback(request.remote_addr)) {
    TExchange exchange(request, response, "sandbox/journal");
    SetJson(response, 403, MessageBody(std::string(MsgJournalLoopbackOnly)));
    return Record(exchange);
  }
  std::string text = "[";
  for (const auto& line : TJournal::ReadLines(FJournal->File())) {
    // Anything beyond the opening bracket means an entry is already there, so a comma goes between
    // entries and not before the first.
    if (text.size() > 1) text += ',';
    text += line;
  }
  text += ']';
  response.set_header(SequenceHeader, "journal");
  response.set_content(text, JsonType);
}

void TSandboxServer::TImpl::HandleUnknown(const httplib::Request& request, httplib::Response& response) {
  TExchange exchange(request, response, "");
  SetJson(response, 404, MessageBody(MsgUnknownResource(request.method, request.path)));
  Record(exchange);
}

// Answers the listener makes by itself (a body over the limit, a request it cannot read)
// get a message body and a journal entry like every other answer.
httplib::Server::HandlerResponse TSandboxServer::TImpl::HandleHttpError(const httplib::Request& request,
                                                                        httplib::Response& response) {
  // The library also calls this for error statuses set by the handlers above. The sequence header
  // shows that Record has seen the answer; without this test it would be replaced and journaled
  // twice.
  if (response.has_header(SequenceHeader)) return httplib::Server::HandlerResponse::Unhandled;
  TExchange exchange(request, response, "");
  const std::string line =
      response.status == 413 ? MsgBodyTooLarge(FOptions.MaxBodyBytes) : MsgHttpError(response.status);
  // Keeps the status the library chose and replaces only the body.
  SetJson(response, response.status, MessageBody(line));
  Record(exchange);
  return httplib::Server::HandlerResponse::Handled;
}

void TSandboxServer::TImpl::HandleException(const httplib::Request& request, httplib::Response& response,
                                            std::exception_ptr error) {
  std::string what = "unknown error";
  try {
    // Rethrowing is the way to reach the message inside an exception_ptr; anything not derived
    // from std::exception keeps the default text.
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    what = exception.what();
  } catch (...) {
  }
  spdlog::error(LogRequestFailed, request.method, request.path, what);
  TExchange exchange(request, response, "");
  SetJson(response, 500, MessageBody(MsgInternalError(what)));
  Record(exchange);
}

bool TSandboxServer::TImpl::PickFault(TExchange& exchange, std::optional<TFaultRule>& fault, THeaderFault header) {
  exchange.DelayRound = DelayRound();  // before the request is counted: a test waits for the count
  // Counts from 1 per resource, and a request that a fault then drops or refuses has been counted
  // as well.
  const std::int64_t number = CountRequest(exchange.Resource);
  const TJsonValue* body = exchange.Body ? &*exchange.Body : nullptr;
  if (header == THeaderFault::Honoured && exchange.Request.has_header(FaultHeader)) {
    std::string error;
    fault = ParseFaultRule(exchange.Request.get_header_value(FaultHeader), &error);
    if (!fault) {
      SetJson(exchange.Response, 400, MessageBody(fmt::format("{}: {}", FaultHeader, error)));
      return false;
    }
    // An honoured header that does not match leaves the request without a fault; the run's rules
    // are not tried in its place.
    if (!fault->Matches(exchange.Resource, number, body)) fault.reset();
    return true;
  }
  fault = FFaultRules.Pick(exchange.Resource, number, body);
  return true;
}

// The parts of a rule take effect in a fixed order: delay, drop, expired token, status. A rule
// with none of the last three returns false, and the request goes on to its normal answer after
// the delay.
bool TSandboxServer::TImpl::ApplyFault(TExchange& exchange, const TFaultRule& fault) {
  // Noted even when the fault does not answer; AnsweredByFault parses this text again when keys
  // are restored.
  exchange.Fault = fault.Text;
  WaitFor(fault.Delay, exchange.DelayRound);
  if (fault.Drop) {
    exchange.Dropped = true;
    DropConnection(exchange.Request);
    return true;
  }
  if (fault.ExpireToken) {
    const std::string header = exchange.Request.get_header_value("Authorization");
    // Skips the 7 characters of "Bearer ", so "Bearer abc" expires abc. The 401 follows with or
    // without a token.
    if (header.starts_with("Bearer ")) FTokens.Expire(std::string_view(header).substr(7));
    SetJson(exchange.Response, 401, MessageBody(std::string(MsgExpiredToken)));
    return true;
  }
  if (!fault.Status) return false;
  exchange.Response.status = *fault.Status;
  exchange.Response.set_content(fault.Body, FaultBodyContentType(fault.Body));
  if (fault.RetryAfter) exchange.Response.set_header("Retry-After", std::to_string(*fault.RetryAfter));
  return true;
}

// Goes through FTokens.Use, which works with the limit on uses, so a request whose token was
// accepted must not come here a second time.
bool TSandboxServer::TImpl::Authorise(TExchange& exchange) {
  const std::string header = exchange.Request.get_header_value("Authorization");
  const auto check = header.starts_with("Bearer ") ? FTokens.Use(std::string_view(header).substr(7))
                                                   : TTokenStore::TCheck::Unknown;
  if (check == TTokenStore::TCheck::Accepted) return true;
  // An expired token has its own message; a missing header, another scheme and an unknown token
  // share the other one.
  const auto text = check == TTokenStore::TCheck::Expired ? MsgExpiredToken : MsgMissingToken;
  SetJson(exchange.Response, 401, MessageBody(std::string(text)));
  return false;
}

std::optional<TIdempotencyStore::TTicket> TSandboxServer::TImpl::TakeTicket(const TExchange& exchange) {
  // Without a ticket the later steps treat the request as new, even though the key is still
  // journaled.
  if (!FOptions.HonourIdempotency || !exchange.IdempotencyKey) return std::nullopt;
  return FKeys.Arrive(*exchange.IdempotencyKey);
}

bool TSandboxServer::TImpl::AnswerFromKeyStore(TExchange& exchange, const TIdempotencyStore::TTicket* ticket) {
  if (!ticket) return false;
  httplib::Response& response = exchange.Response;
  const std::string& key = ticket->Key();
  const auto lookup = FKeys.Look(*ticket);
  switch (lookup.State) {
    case TIdempotencyStore::TState::Fresh:
      // Nothing has been accepted under this key and no other request holds it, so this one is
      // handled in full.
      return false;
    case TIdempotencyStore::TState::InFlight:
      // Asks the client to try again after one second, when the first request may have its
      // receipt.
      response.set_header("Retry-After", "1");
      SetJson(response, 409, MessageBody(MsgKeyInFlight(key)));
      return true;
    case TIdempotencyStore::TState::Accepted:
      break;
  }
  const auto& accepted = *lookup.Acceptance;
  // A key belongs to one resource and one body. The resource is compared first, so a key reused
  // elsewhere gets that message even if the body differs too.
  if (accepted.Resource != exchange.Resource) {
    SetJson(response, 422, MessageBody(MsgKeyForAnotherResource(key, accepted.Resource)));
  } else if (accepted.BodyDigest != exchange.BodyDigest) {
    SetJson(response, 422, MessageBody(MsgKeyForAnotherBody(key)));
  } else {
    response.status = 200;
    // Sends the stored text as it is, so the repeat carries the request_id of the first
    // acceptance.
    response.set_content(accepted.Answer, JsonType);
    exchange.Replay = true;
  }
  return true;
}

void TSandboxServer::TImpl::Accept(TExchange& exchange, const TIdempotencyStore::TTicket* ticket) {
  TJsonValue answer = TJsonValue::Object();
  answer.Append("request_id", TJsonValue::String(RandomUuid()));
  SetJson(exchange.Response, 200, answer);
  // Stays false for replays, so CountAcceptance sees only fresh receipts.
  exchange.Accepted = true;
  // Stored before the answer is journaled or held, so a repeat from now on is a replay.
  if (ticket) FKeys.Accept(ticket->Key(), {exchange.Resource, exchange.BodyDigest, exchange.Response.body});
}

// Returns at once if the round has already moved on: a request that noted round 3 does not wait
// when a cut has made it 4.
void TSandboxServer::TImpl::WaitFor(std::chrono::milliseconds delay, std::uint64_t round) {
  if (delay.count() <= 0) return;
  std::unique_lock lock(FStopMutex);
  // The condition is tested before sleeping and at each wake-up, so a spurious wake-up does not
  // shorten the delay.
  FStopSignal.wait_for(lock, delay, [this, round] { return FStopping || FDelayRound != round; });
}

std::uint64_t TSandboxServer::TImpl::DelayRound() {
  std::lock_guard lock(FStopMutex);
  return FDelayRound;
}

// Ends the waits of requests that noted the current round; later ones note the new number and wait
// their full time.
void TSandboxServer::TImpl::CutDelaysShort() {
  {
    std::lock_guard lock(FStopMutex);
    ++FDelayRound;
  }
  FStopSignal.notify_all();
}

std::int64_t TSandboxServer::TImpl::CountRequest(const std::string& resource) {
  std::lock_guard lock(FCountMutex);
  // A resource met for the first time starts at 0, so its first request is number 1.
  return ++FRequestCounts[resource];
}

void TSandboxServer::TImpl::CountAcceptance(const std::string& resource) {
  std::lock_guard lock(FCountMutex);
  ++FAcceptedCounts[resource];
}

// Callers pass the map by reference without reading it, so the lock taken here covers the whole
// lookup. A resource not met yet gives 0.
std::int64_t TSandboxServer::TImpl::CountOf(const std::map<std::string, std::int64_t, std::less<>>& counts,
                                            std::string_view resource) const {
  std::lock_guard lock(FCountMutex);
  const auto found = counts.find(resource);
  return found == counts.end() ? 0 : found->second;
}

// Call it once per exchange, when the answer is final: it copies the status and body, adds the
// sequence header and empties exchange.Body.
void TSandboxServer::TImpl::Record(TExchange& exchange) {
  const httplib::Request& request = exchange.Request;
  httplib::Response& response = exchange.Response;
  const std::int64_t sequence = FJournal->NextSequence();
  response.set_header(SequenceHeader, std::to_string(sequence));

  TJsonValue sent = TJsonValue::Object();
  if (request.has_header("Authorization"))
    sent.Append("authorization", TJsonValue::String(MaskAuthorization(request.get_header_value("Authorization"))));
  if (request.has_header(FaultHeader))
    sent.Append("fault", JournalText(request.get_header_value(FaultHeader)));
  // KeyAcceptanceOf reads these two members back on the next start, so their names must match
  // there.
  if (exchange.IdempotencyKey) {
    sent.Append("idempotency_key", JournalText(*exchange.IdempotencyKey));
    sent.Append("body_sha256", TJsonValue::String(exchange.BodyDigest));
  }
  // The parsed body is moved, not copied; when there is none, the raw text goes in under the
  // exchange's rule for secrets.
  sent.Append("body", exchange.Body ? JournalJson(std::move(*exchange.Body))
                                     : JournalBody(request.body, exchange.TextSecrets));

  TJsonValue answer = TJsonValue::Object();
  // A dropped request has no status or body to show, as the client received neither.
  if (exchange.Dropped) {
    answer.Append("dropped", TJsonValue::Boolean(true));
  } else {
    answer.Append("status", TJsonValue::Integer(response.status));
    answer.Append("body", JournalBody(response.body, TTextSecrets::None));
  }

  // Includes a fault's Delay but not its Late wait, which begins after this call.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             exchange.Started);
  // The resource, fault, replay, request and answer members are also what RestoreKeys relies on;
  // renaming one would make accepted keys be forgotten after a restart.
  TJsonValue entry = TJsonValue::Object();
  entry.Append("seq", TJsonValue::Integer(sequence));
  entry.Append("time", TJsonValue::String(UtcNowText()));
  entry.Append("remote", TJsonValue::String(fmt::format("{}:{}", request.remote_addr, request.remote_port)));
  // What the request brought may be any bytes.
  entry.Append("method", JournalText(request.method));
  entry.Append("path", JournalText(request.path));
  entry.Append("resource", JournalText(exchange.Resource));
  if (!exchange.Fault.empty()) entry.Append("fault", JournalText(exchange.Fault));
  if (exchange.Replay) entry.Append("replay", TJsonValue::Boolean(true));
  entry.Append("request", std::move(sent));
  entry.Append("answer", std::move(answer));
  entry.Append("ms", TJsonValue::Integer(elapsed.count()));
  FJournal->Append(entry);

  if (FOptions.LogRequests)
    spdlog::info(LogRequest, sequence, request.method, request.path,
                 exchange.Dropped ? std::string(LogDropped) : std::to_string(response.status));
}

TSandboxServer::TSandboxServer(TSandboxOptions options) : FImpl(std::make_unique<TImpl>(std::move(options))) {}

// Needed even if the caller never stopped the server, because destroying a thread that is still
// joinable ends the process.
TSandboxServer::~TSandboxServer() { Stop(); }

// A start that fails partway is undone before the error goes on, so no listener thread stays
// behind.
void TSandboxServer::Start() {
  try {
    FImpl->Start();
  } catch (...) {
    FImpl->Stop();
    throw;
  }
}

void TSandboxServer::Stop() { FImpl->Stop(); }

int TSandboxServer::Port() const { return FImpl->FPort; }

// Uses the port that was bound, as the option may be 0; the result is meaningful only after Start.
std::string TSandboxServer::BaseUrl() const {
  return fmt::format("https://{}:{}", UrlHost(FImpl->FOptions.Address), FImpl->FPort);
}

std::string TSandboxServer::ApiUrl() const { return BaseUrl() + ApiPath; }

const std::filesystem::path& TSandboxServer::CertificateFile() const { return FImpl->FCertificate.Certificate; }

const std::filesystem::path& TSandboxServer::JournalFile() const {
  if (!FImpl->FJournal) throw ESandboxError(std::string(MsgNotStarted));
  return FImpl->FJournal->File();
}

std::vector<TJsonValue> TSandboxServer::Journal() const {
  std::vector<TJsonValue> entries;
  for (const auto& line : TJournal::ReadLines(JournalFile())) entries.push_back(TJsonValue::Parse(line));
  return entries;
}

void TSandboxServer::SetFaults(std::vector<TFaultRule> faults) { FImpl->FFaultRules.Replace(std::move(faults)); }

void TSandboxServer::CutDelaysShort() { FImpl->CutDelaysShort(); }

// Counts arrivals on the authentication and known stage resources, whether they were accepted,
// refused or dropped.
std::int64_t TSandboxServer::ReceivedCount(std::string_view resource) const {
  return FImpl->CountOf(FImpl->FRequestCounts, resource);
}

// Counts fresh receipts only; replays and answers made by a fault are left out.
std::int64_t TSandboxServer::AcceptedCount(std::string_view resource) const {
  return FImpl->CountOf(FImpl->FAcceptedCounts, resource);
}

}  // namespace korvane::sandbox
