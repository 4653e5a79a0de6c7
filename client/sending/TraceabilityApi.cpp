#include "client/sending/TraceabilityApi.h"

#include "client/shell/Messages.h"
#include "platform/common/Text.h"
#include "platform/common/TextDecoding.h"
#include "platform/data/Digest.h"
#include "platform/rest/HttpText.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <thread>

namespace korvane {

namespace {

constexpr const char* JsonContentType = "application/json";
constexpr const char* IdempotencyHeader = "Idempotency-Key";
constexpr std::string_view AuthResource = "autenticacao";

// The match is exact and the index fits both StageList and FIdIntegracao, which share one order:
// "caixas" gives 4, "Caixas" gives nothing.
std::optional<std::size_t> StageIndex(std::string_view name) {
  for (std::size_t i = 0; i < StageCount; ++i)
    if (StageList[i].Resource == name) return i;
  return std::nullopt;
}

// The content as UTF-8: a Latin-1 family charset is converted; anything else is taken as
// UTF-8, falling back to Windows-1252 for bytes that are not.
std::string DecodeContent(const std::string& body, const std::string& contentType) {
  const std::string type = Lower(contentType);
  const auto charset = type.find("charset=");
  // The 8 is the length of "charset=". Parameters after the charset stay in the name, as in
  // "latin1; x=y", which is why the test below looks at the start only.
  const std::string name = charset == std::string::npos ? std::string() : type.substr(charset + 8);
  static constexpr std::string_view Latin[] = {"iso-8859-1", "latin1", "windows-1252", "cp1252"};
  for (const auto latin : Latin)
    if (name.starts_with(latin)) return Windows1252ToUtf8(body);
  return Utf8OrWindows1252(body);
}

// The receipt of an accepted post: a non-empty text "request_id" of the answer object.
std::optional<std::string> ReceiptOf(const TJsonValue* answerObject) {
  // A null object (content that was not a JSON object) counts as a missing receipt, and so does a
  // number under "request_id".
  const TJsonValue* id = answerObject ? answerObject->Find("request_id") : nullptr;
  if (!id || !id->IsString() || id->AsString().empty()) return std::nullopt;
  return id->AsString();
}

// Answers that ask the client to come back later: the service is busy, limits the rate or
// is still working on the same key.
bool AsksToRetry(const TServiceAnswer& answer) {
  // Without a Retry-After header these statuses are plain refusals: a 503 with "5" is tried again,
  // a 503 without it is final.
  return (answer.Status == 429 || answer.Status == 503 || answer.Status == 409) && !answer.RetryAfter.empty();
}

// Transport failures after which the request cannot have reached the service.
bool NeverArrived(const ERestNoAnswerError& error) {
  // The exception gives the transport error as text, so the codes are compared by their names. A
  // read timeout is left out because the service may already have the request.
  static constexpr httplib::Error Before[] = {httplib::Error::Connection, httplib::Error::ConnectionTimeout,
                                              httplib::Error::SSLConnection, httplib::Error::BindIPAddress};
  return std::any_of(std::begin(Before), std::end(Before),
                     [&](httplib::Error e) { return error.TransportError() == httplib::to_string(e); });
}

// The start of an answer, for a message.
std::string Excerpt(const std::string& text) {
  constexpr std::size_t Limit = 300;
  return korvane::Excerpt(text, Limit);
}

// What a refused post reports: what was wrong with the receipt of a 200; else each element
// of the answer's "message" array, or the whole content when there is no such array (or it
// is empty, so that a refusal always reports something).
std::vector<std::string> RefusalMessages(std::string_view stage, const TServiceAnswer& answer,
                                         const TJsonValue* answerObject) {
  if (answer.Status == 200)
    return {MsgRespostaSemRecibo(stage, Excerpt(answer.Content))};
  const TJsonValue* messages = answerObject ? answerObject->Find("message") : nullptr;
  if (messages && messages->IsArray() && messages->Size() > 0) {
    std::vector<std::string> texts;
    for (const TJsonValue& message : messages->Items()) texts.push_back(message.ToString());
    return texts;
  }
  if (answer.Content.empty())
    return {MsgRespostaSemConteudo(stage, answer.Status, answer.Reason)};
  return {answer.Content};
}

}  // namespace

TServiceAnswer ReadServiceAnswer(int status, const std::string& reason, const std::string& body,
                                 const std::string& contentType, const std::string& retryAfter) {
  // The reason phrase comes as bytes too; read it as the content is read without a charset.
  return {status, reason.empty() ? std::string(StandardReasonPhrase(status)) : Utf8OrWindows1252(reason),
          DecodeContent(body, contentType), retryAfter};
}

// Only a 200 can be accepted; a 201 that carries a "request_id" is still refused.
TPostOutcome ReadPostAnswer(std::string_view stage, const TServiceAnswer& answer) {
  TPostOutcome outcome;
  outcome.Status = answer.Status;
  outcome.Reason = answer.Reason;
  // Parsed once: the receipt, the error messages and the caller all read it.
  outcome.Answer = TJsonValue::TryParse(answer.Content);
  // An array or a bare value is dropped here, so a caller that finds Answer set can treat it as an
  // object. The raw content still reaches the messages of a refusal.
  if (outcome.Answer && !outcome.Answer->IsObject()) outcome.Answer.reset();
  const TJsonValue* answerObject = outcome.Answer ? &*outcome.Answer : nullptr;
  const std::optional<std::string> receipt = answer.Status == 200 ? ReceiptOf(answerObject) : std::nullopt;
  if (receipt) {
    outcome.Result = TPostResult::Accepted;
    outcome.Receipt = *receipt;
  } else {
    outcome.Result = TPostResult::Refused;
    outcome.Messages = RefusalMessages(stage, answer, answerObject);
  }
  return outcome;
}

std::string ReadTokenAnswer(const TServiceAnswer& answer) {
  const auto json = TJsonValue::TryParse(answer.Content);
  if (!json) return {};
  // The content is left out of the message: a token answer may hold a token in any shape.
  if (!json->IsObject()) throw EJsonError(std::string(MsgAutenticacaoNaoJson));
  json->Get("refresh_token").AsString();
  return json->Get("access_token").AsString();
}

std::string RefusalSummary(std::string_view stage, const TPostOutcome& refusal) {
  const std::string& first = refusal.Messages.front();
  return refusal.WithoutReceipt() || refusal.TooLarge() ? first
                                  : fmt::format("{}: {} {}: {}", stage, refusal.Status, refusal.Reason, Excerpt(first));
}

std::chrono::milliseconds RetryWait(const std::string& retryAfter, std::chrono::milliseconds backOff,
                                    std::chrono::milliseconds cap) {
  // At most six digits are read, so the product stays below 1,000,000,000 ms. "120" with a cap of
  // 30 s gives 30 s; the date form of Retry-After is not all digits and takes the back-off.
  if (IsDigits(retryAfter) && retryAfter.size() < 7)
    return std::min(std::chrono::milliseconds(*ParseInteger(retryAfter) * 1000), cap);
  return std::min(backOff, cap);
}

const TStage* FindStageByResource(std::string_view name) {
  const auto index = StageIndex(name);
  return index ? &StageList[*index] : nullptr;
}

bool IsArrayStage(std::string_view name) {
  const TStage* stage = FindStageByResource(name);
  return stage && stage->Posting == TStagePosting::WholeArray;
}

std::string EncodeRequestBody(const TJsonValue& payload) { return payload.ToAsciiString(); }

// The line breaks keep neighbouring fields apart: company 1 with package 23 differs from company
// 12 with package 3. Any change to this layout or its first line changes the keys, so a repeat of
// an earlier post would look new to the service.
std::string IdempotencyKey(std::int64_t company, std::int64_t package, std::string_view stage,
                           std::string_view element, std::string_view body) {
  return Sha256Hex(fmt::format("korvane-send-1\n{}\n{}\n{}\n{}\n{}", company, package, stage, element,
                               Sha256Hex(body)));
}

TTraceabilityApi::TTraceabilityApi(TTraceabilitySettings settings, TNotice notice)
    : FSettings(std::move(settings)), FNotice(std::move(notice)) {}

// Defined here because the header only declares httplib::Client, and the unique_ptr needs the full
// type to delete it.
TTraceabilityApi::~TTraceabilityApi() = default;

std::string TTraceabilityApi::Token() const {
  std::lock_guard lock(FLock);
  return FToken;
}

void TTraceabilityApi::SetToken(std::string token) {
  std::lock_guard lock(FLock);
  FToken = std::move(token);
}

bool TTraceabilityApi::ContemErros() const {
  std::lock_guard lock(FLock);
  return FContemErros;
}

void TTraceabilityApi::SetContemErros(bool contemErros) {
  std::lock_guard lock(FLock);
  FContemErros = contemErros;
  if (!contemErros) FLastError.clear();
}

std::string TTraceabilityApi::LastError() const {
  std::lock_guard lock(FLock);
  return FLastError;
}

std::string TTraceabilityApi::IdIntegracao(std::string_view stage) const {
  const auto index = StageIndex(stage);
  std::lock_guard lock(FLock);
  return index ? FIdIntegracao[*index] : std::string();
}

void TTraceabilityApi::SetIdIntegracao(std::string_view stage, std::string id) {
  const auto index = StageIndex(stage);
  std::lock_guard lock(FLock);
  if (index) FIdIntegracao[*index] = std::move(id);
}

// Origin and BasePath both validate the settings, so this throws when the address or the account
// is missing.
std::string TTraceabilityApi::StageUrl(std::string_view stage) const {
  return FSettings.Origin() + FSettings.BasePath() + "/" + std::string(stage);
}

void TTraceabilityApi::CheckSettings() const {
  if (!FDoNotSend) FSettings.CheckBeforeSend();
}

std::unique_ptr<httplib::Client> TTraceabilityApi::TakeConnection() {
  {
    std::lock_guard lock(FLock);
    if (!FIdle.empty()) {
      std::unique_ptr<httplib::Client> connection = std::move(FIdle.back());
      FIdle.pop_back();
      return connection;
    }
  }
  return NewHttpClient(FSettings.Origin(), FSettings.Http);
}

void TTraceabilityApi::GiveBack(std::unique_ptr<httplib::Client> connection) {
  std::lock_guard lock(FLock);
  FIdle.push_back(std::move(connection));
}

TServiceAnswer TTraceabilityApi::Send(const std::string& path, const std::string& body,
                                      const std::string& authorization, const std::string& idempotencyKey) {
  if (FDoNotSend) throw ETraceabilityError(std::string(MsgSimulacaoNaoEnvia));
  httplib::Request request;
  request.method = "POST";
  request.path = path;
  request.headers = {{"Accept", JsonContentType}, {"Content-Type", JsonContentType}};
  if (!authorization.empty()) request.headers.emplace("Authorization", authorization);
  if (!idempotencyKey.empty()) request.headers.emplace(IdempotencyHeader, idempotencyKey);
  request.body = body;
  std::unique_ptr<httplib::Client> connection = TakeConnection();
  httplib::Result result = SendRequest(*connection, request, FSettings.Http.ReadTimeout);
  if (!result) {
    const httplib::Error error = result.error();
    connection.reset();  // a broken connection is not reused
    const std::string url = FSettings.Origin() + path;
    throw ERestNoAnswerError(url, error, MsgSemRespostaDe(TPeer::TraceabilityService, url, error));
  }
  GiveBack(std::move(connection));
  return ReadServiceAnswer(result->status, result->reason, result->body, result->get_header_value("Content-Type"),
                           result->get_header_value("Retry-After"));
}

std::string TTraceabilityApi::GetToken(const std::string& user, const std::string& password) {
  if (FDoNotSend) return std::string(DryRunToken);
  TJsonValue credentials = TJsonValue::Object();
  credentials.Append("username", TJsonValue::String(user));
  credentials.Append("password", TJsonValue::String(password));
  const TServiceAnswer answer = SendWithRetries(AuthResource, credentials.ToString(), std::string());
  if (answer.Status != 200)
    throw ETraceabilityError(MsgErroAoAutenticar(answer.Status, answer.Reason));
  return ReadTokenAnswer(answer);
}

std::string TTraceabilityApi::GetToken() {
  // Checked before Validate, so a dry run gets its placeholder without an address or an account.
  if (FDoNotSend) return std::string(DryRunToken);
  FSettings.Validate();
  return GetToken(FSettings.User, FSettings.Password);
}

TPostOutcome TTraceabilityApi::Post(std::string_view stage, const std::string& body,
                                    const std::string& idempotencyKey) {
  if (ContemErros()) return {};
  SetIdIntegracao(stage, {});  // no receipt is carried over from an earlier post
  bool slowedDown = false;
  TPostOutcome outcome = ReadPostAnswer(stage, SendWithRetries(stage, body, idempotencyKey, &slowedDown));
  outcome.SlowedDown = slowedDown;
  if (outcome.TooLarge()) outcome.Messages = {MsgTamanhoRecusado(stage, body.size())};
  if (outcome.Result == TPostResult::Accepted)
    SetIdIntegracao(stage, outcome.Receipt);
  else
    MarkRefusal(stage, outcome);
  return outcome;
}

TServiceAnswer TTraceabilityApi::SendWithRetries(std::string_view resource, const std::string& body,
                                                 const std::string& idempotencyKey, bool* slowedDown) {
  const bool tokenRequest = resource == AuthResource;
  const std::string path = FSettings.BasePath() + "/" + std::string(resource);
  const TRetryPolicy& policy = FSettings.Retry;
  std::chrono::milliseconds backOff = policy.FirstWait;
  bool tokenRenewed = false;
  for (int attempt = 1;; ++attempt) {
    const bool lastAttempt = attempt > policy.Retries;
    try {
      const std::string token = tokenRequest ? std::string() : Token();
      TServiceAnswer answer = Send(path, body, tokenRequest ? std::string() : "Bearer " + token, idempotencyKey);
      if (!tokenRequest && answer.Status == 401 && !tokenRenewed) {
        tokenRenewed = true;
        RenewToken(token);
        --attempt;  // a new token is no retry of the post
        continue;
      }
      if (slowedDown && (answer.Status == 429 || answer.Status == 503)) *slowedDown = true;
      if (lastAttempt || !AsksToRetry(answer)) return answer;
      WaitBeforeRetry(resource, MsgServicoPediuRepetir(answer.Status, answer.Reason),
                      RetryWait(answer.RetryAfter, backOff, policy.MaxWait), attempt);
    } catch (const ERestNoAnswerError& error) {
      if (lastAttempt) {
        // A token request that reached the service changes nothing there.
        if (tokenRequest || NeverArrived(error)) throw;
        throw ETraceabilityError(MsgSemRecibo(resource, attempt, error.what()));
      }
      // The message already reads "Sem resposta de …".
      WaitBeforeRetry(resource, error.what(), std::min(backOff, policy.MaxWait), attempt);
    }
    backOff *= 2;
  }
}

void TTraceabilityApi::WaitBeforeRetry(std::string_view stage, const std::string& why,
                                       std::chrono::milliseconds wait, int attempt) {
  Notify(MsgNovaTentativa(stage, why, static_cast<double>(wait.count()) / 1000.0, attempt, FSettings.Retry.Retries));
  std::this_thread::sleep_for(wait);
  if (FBeforeRetry) FBeforeRetry();
}

// Posts in flight together may all meet the token's end: the first to see it asks for the
// new one, the others post with it. Asked for under the lock, so that they wait for it.
void TTraceabilityApi::RenewToken(const std::string& refused) {
  std::unique_lock renewal(FRenewal);
  if (Token() != refused) return;
  Notify(std::string(MsgTokenRecusado));
  SetToken(GetToken());
}

void TTraceabilityApi::MarkRefusal(std::string_view stage, const TPostOutcome& refusal) {
  std::lock_guard lock(FLock);
  FContemErros = true;
  if (FLastError.empty()) FLastError = RefusalSummary(stage, refusal);
}

void TTraceabilityApi::Notify(const std::string& text) const {
  // The callback is optional, and calling an empty std::function would throw.
  if (FNotice) FNotice(text);
}

}  // namespace korvane
