// The traceability service's answers as the client reads them (the readers of
// client/sending/TraceabilityApi.h). Input: the status (first two bytes), then the reason
// phrase, the Content-Type and the Retry-After, one line each, then the content.
// - Every text the client takes from an answer (reason, messages, receipt, the refusal's
//   summary) is valid UTF-8, for it goes on into JSON: the send log, the run summary.
// - A post is accepted exactly when a 200 carries a non-empty text "request_id", which is
//   its receipt; a refusal always says something.
// - The token reader gives a token or the JSON reader's error, nothing else.
// - The wait before a retry is never negative nor longer than its cap.

#include "client/sending/TraceabilityApi.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

constexpr int Statuses[] = {200, 201, 400, 401, 404, 409, 422, 429, 500, 502, 503};

void RequireUtf8(std::string_view text, std::string_view what, std::string_view input) {
  if (!fuzz::IsUtf8(text)) Mismatch(std::string(what) + " is not valid UTF-8", text, input);
}

void CheckPostOutcome(const TServiceAnswer& answer, std::string_view input) {
  const TPostOutcome outcome = ReadPostAnswer("caixas", answer);
  const TJsonValue* id = outcome.Answer ? outcome.Answer->Find("request_id") : nullptr;
  const bool receipt = answer.Status == 200 && id && id->IsString() && !id->AsString().empty();
  if ((outcome.Result == TPostResult::Accepted) != receipt) Mismatch("accepted without a receipt, or refused with one", input);
  RequireUtf8(outcome.Reason, "the outcome's reason", input);
  if (outcome.Result == TPostResult::Accepted) {
    if (outcome.Receipt != id->AsString()) Mismatch("the receipt is not the answer's request_id", outcome.Receipt, input);
    return;
  }
  if (outcome.Messages.empty()) Mismatch("a refusal says nothing", input);
  for (const std::string& message : outcome.Messages) RequireUtf8(message, "a refusal's message", input);
  RequireUtf8(RefusalSummary("caixas", outcome), "the refusal's summary", input);
}

void CheckToken(const TServiceAnswer& answer, std::string_view input) {
  try {
    RequireUtf8(ReadTokenAnswer(answer), "the token", input);
  } catch (const EJsonError&) {
  }
}

void CheckRetryWait(const std::string& retryAfter) {
  using std::chrono::milliseconds;
  const milliseconds wait = RetryWait(retryAfter, milliseconds(1500), milliseconds(60000));
  if (wait.count() < 0 || wait > milliseconds(60000)) Mismatch("the wait before a retry is out of bounds", retryAfter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::Text(data, size);
  const std::uint8_t first = fuzz::TakeByte(input);
  const int status = first < 128 ? Statuses[first % std::size(Statuses)] : 100 + (first * 256 + fuzz::TakeByte(input)) % 500;
  const std::string reason(fuzz::TakeUntil(input, '\n'));
  const std::string contentType(fuzz::TakeUntil(input, '\n'));
  const std::string retryAfter(fuzz::TakeUntil(input, '\n'));
  const TServiceAnswer answer = ReadServiceAnswer(status, reason, std::string(input), contentType, retryAfter);
  const std::string_view whole = fuzz::Text(data, size);
  RequireUtf8(answer.Content, "the decoded content", whole);
  CheckPostOutcome(answer, whole);
  CheckToken(answer, whole);
  CheckRetryWait(retryAfter);
  return 0;
}
