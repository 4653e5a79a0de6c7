#pragma once
// The client of the outside traceability service: a bearer token from its authentication
// resource, then one POST per stage (or per element of a stage) with the stage payload.
// Answers are read here: each post gives back what became of it (the receipt of an
// accepted request, the service's error messages of a refused one); the sender shows
// them in its message list and send log. One send at a time; its posts may come from
// several threads at once (a window of element posts), each on a connection of its own.

#include "client/sending/TraceabilitySettings.h"
#include "platform/json/JsonValue.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Client;
}

namespace korvane {

enum class TStagePosting { WholeArray, PerElement };

// A stage of a package. The resource name is also the stage's key everywhere in the client.
struct TStage {
  std::string_view Resource;  // "escalas" …
  TStagePosting Posting;
};

// The client's one list of the stages, in their sending order. Whatever the client keeps
// per stage (TPerStage) follows this order.
inline constexpr TStage StageList[] = {
    {"escalas", TStagePosting::WholeArray},     {"animais", TStagePosting::WholeArray},
    {"desossas", TStagePosting::WholeArray},    {"processados", TStagePosting::PerElement},
    {"caixas", TStagePosting::PerElement},      {"movimentacoes", TStagePosting::PerElement},
};
inline constexpr std::size_t StageCount = std::size(StageList);

// One value per stage, in the order of StageList.
template <class T>
using TPerStage = std::array<T, StageCount>;

constexpr std::span<const TStage> Stages() { return StageList; }
// The stage of that resource name (matched exactly), or nullptr.
const TStage* FindStageByResource(std::string_view name);
// True for "escalas", "animais" and "desossas"; false for the other stages and any other text.
bool IsArrayStage(std::string_view name);

// The Idempotency-Key of one stage post: a digest of the company, the package, the stage,
// the element's key ("array" for a whole-array stage) and the body. The same post gives the
// same key on a retry and on a later run, so a service that honours it accepts it once.
std::string IdempotencyKey(std::int64_t company, std::int64_t package, std::string_view stage,
                           std::string_view element, std::string_view body);

// A payload as a request body: compact JSON with every character below 32 or above 127
// written as a \u escape, so the body is plain ASCII.
std::string EncodeRequestBody(const TJsonValue& payload);

// The service refused the token request, or did not answer.
class ETraceabilityError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One answer of the service, its content decoded to UTF-8 by the charset it declares.
struct TServiceAnswer {
  int Status = 0;
  std::string Reason;
  std::string Content;
  std::string RetryAfter;  // the Retry-After header, when the answer has one
};

enum class TPostResult {
  Accepted,   // the service gave its receipt
  Refused,    // anything else the service answered
  Cancelled,  // not sent: the error mark was already set
};

// What became of one stage post.
struct TPostOutcome {
  TPostResult Result = TPostResult::Cancelled;
  int Status = 0;       // the answer's status (0 when cancelled)
  std::string Reason;   // the answer's reason phrase
  std::string Receipt;  // the "request_id" of an accepted post
  // What a refusal reports, one line and one send-log entry each: every element of the
  // answer's "message" array, or else the whole content, or what was wrong with the
  // receipt of a 200.
  std::vector<std::string> Messages;
  std::optional<TJsonValue> Answer;  // the answer, when it is a JSON object
  // The service asked, on some try of the post, to come back later (429 or 503).
  bool SlowedDown = false;

  // A 200 refused for want of its receipt.
  bool WithoutReceipt() const { return Result == TPostResult::Refused && Status == 200; }
  // The service refused the body as too large (413).
  bool TooLarge() const { return Result == TPostResult::Refused && Status == 413; }
};

// Reading the service's answers, as the client does with each answer it gets. The texts
// they give (reasons, messages, receipts) go on into messages, the send log and the run
// summary.

// One answer as the client keeps it: the content decoded to UTF-8 by the charset of the
// content type, the reason phrase as UTF-8 (or Windows-1252 when its bytes are not UTF-8;
// the status's standard phrase when the answer has none).
TServiceAnswer ReadServiceAnswer(int status, const std::string& reason, const std::string& body,
                                 const std::string& contentType, const std::string& retryAfter);
// What became of a stage post the service answered (see TTraceabilityApi::Post).
TPostOutcome ReadPostAnswer(std::string_view stage, const TServiceAnswer& answer);
// The access token of a 200 answer to the token request: empty when the content is not
// JSON; the JSON reader's error for an object without "refresh_token" or "access_token"
// (or one that is not text), and for JSON that is not an object.
std::string ReadTokenAnswer(const TServiceAnswer& answer);
// The one line that says why a refused post set the error mark (TTraceabilityApi::LastError).
std::string RefusalSummary(std::string_view stage, const TPostOutcome& refusal);
// How long to wait before a post the service asked to repeat: its Retry-After in whole
// seconds, else the back-off; never longer than the cap.
std::chrono::milliseconds RetryWait(const std::string& retryAfter, std::chrono::milliseconds backOff,
                                    std::chrono::milliseconds cap);

class TTraceabilityApi {
public:
  // The token that stands for one in a dry run, where nothing reaches the service.
  static constexpr std::string_view DryRunToken = "simulacaosemenvio000000000000";

  // What the client is doing now that the caller should show as it happens: a wait before
  // a retry, a new token.
  using TNotice = std::function<void(const std::string& text)>;

  explicit TTraceabilityApi(TTraceabilitySettings settings, TNotice notice = {});
  ~TTraceabilityApi();
  TTraceabilityApi(const TTraceabilityApi&) = delete;
  TTraceabilityApi& operator=(const TTraceabilityApi&) = delete;

  // Dry run: no request of any kind is made.
  bool DoNotSend() const { return FDoNotSend; }
  void SetDoNotSend(bool doNotSend) { FDoNotSend = doNotSend; }
  std::string Token() const;
  void SetToken(std::string token);
  // The error mark of the package being sent: the service refused a request.
  bool ContemErros() const;
  void SetContemErros(bool contemErros);
  // The receipt ("request_id") of the stage's last accepted post: empty before it, after a
  // post without one, and for another name. Read for the whole-array stages only: the posts
  // of a window end in any order, so a per-element stage's elements take their receipts from
  // their own outcomes.
  std::string IdIntegracao(std::string_view stage) const;
  void SetIdIntegracao(std::string_view stage, std::string id);
  // Why the error mark was set: the first refusal's message (empty while clear).
  std::string LastError() const;

  // Called after the wait before each retry of a post, before it is sent again; what it
  // throws ends the post (the sender checks that its claim still holds).
  using TBeforeRetry = std::function<void()>;
  void SetBeforeRetry(TBeforeRetry beforeRetry) { FBeforeRetry = std::move(beforeRetry); }

  // The most element posts in flight at once (the settings' ParallelPosts).
  int ParallelPosts() const { return FSettings.ParallelPosts; }

  // The base URL + "/" + stage.
  std::string StageUrl(std::string_view stage) const;

  // Throws ETraceabilitySettingsError when the settings cannot reach the service (no URL,
  // no account, a missing authority's file); nothing to check in a dry run.
  void CheckSettings() const;

  // One token request with the account (the placeholder in a dry run), tried again like a
  // post (it is safe to repeat), without the token renewal. Throws
  // ETraceabilityError "Erro ao autenticar: status - reason" for a refusal, the JSON
  // reader's error for an answer object without "refresh_token" or "access_token", and
  // ERestNoAnswerError without an answer. An answer that is not JSON gives an empty token.
  std::string GetToken(const std::string& user, const std::string& password);
  // With the account of the settings.
  std::string GetToken();

  // Posts one encoded payload to the stage's resource with the bearer token and the
  // Idempotency-Key. Nothing is sent once the error mark is set (cancelled). A post is
  // accepted only with its receipt: a 200 whose content is a JSON object with a non-empty
  // text "request_id", which becomes the stage's integration id. Anything else is refused
  // and sets the error mark; a body refused as too large (413) reports the stage and its
  // size (MsgTamanhoRecusado).
  // A post the service did not receive (no connection, no answer) or asked to repeat
  // later (429, 503 or 409 with Retry-After) is tried again, with the same key, up to the
  // settings' retries, each wait a notice; a 401 gets a new token once, with a notice.
  // Throws ERestNoAnswerError (or ETraceabilityError when the request may have arrived)
  // once the retries are spent. Posts may be made from several threads at once.
  TPostOutcome Post(std::string_view stage, const std::string& body, const std::string& idempotencyKey);

private:
  // The answer to a post or to the token request ("autenticacao"), after the retries the
  // policy allows; slowedDown (when given) is set when a try was answered 429 or 503.
  TServiceAnswer SendWithRetries(std::string_view resource, const std::string& body, const std::string& idempotencyKey,
                                 bool* slowedDown = nullptr);
  // A new token, unless another post has already replaced the one that was refused.
  void RenewToken(const std::string& refused);
  // Gives notice of the wait, and waits before the next try.
  void WaitBeforeRetry(std::string_view stage, const std::string& why, std::chrono::milliseconds wait, int attempt);
  // Sets the error mark, and LastError at the first refusal.
  void MarkRefusal(std::string_view stage, const TPostOutcome& refusal);
  void Notify(const std::string& text) const;
  // An idle connection to the service, or a new one; given back after a request that
  // left it sound.
  std::unique_ptr<httplib::Client> TakeConnection();
  void GiveBack(std::unique_ptr<httplib::Client> connection);
  TServiceAnswer Send(const std::string& path, const std::string& body, const std::string& authorization,
                      const std::string& idempotencyKey = {});

  TTraceabilitySettings FSettings;
  TNotice FNotice;
  TBeforeRetry FBeforeRetry;
  std::mutex FRenewal;  // one token renewal at a time
  mutable std::mutex FLock;  // what follows, for posts from several threads
  std::vector<std::unique_ptr<httplib::Client>> FIdle;
  std::string FToken;
  bool FContemErros = false;
  bool FDoNotSend = false;
  std::string FLastError;
  TPerStage<std::string> FIdIntegracao;
};

}  // namespace korvane
