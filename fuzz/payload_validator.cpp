// The sandbox's reading of a stage request body on any bytes: its judgement
// (sandbox::ValidateStageBody) for each of the six stages, and the journal's record of it
// (sandbox::JournalBody, secrets masked).
// - Fault lines are valid UTF-8 (they go out as JSON strings), never more than the limit
//   plus the line that counts the rest, and name the stage's resource first; so is the
//   reader's message for a body that is not JSON.
// - The judgement depends on the value, not its spelling: the client's ASCII form of the
//   same body (EncodeRequestBody's \u escapes) gets the same lines.
// - The journal keeps any body as JSON that it can write and read back.

#include "fuzz/FuzzSupport.h"
#include "tools/traceability-sandbox/lib/Journal.h"
#include "tools/traceability-sandbox/lib/PayloadValidator.h"

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

void CheckLines(const sandbox::TStageLayout& stage, const std::vector<std::string>& lines, std::string_view body) {
  if (lines.size() > sandbox::MaxFaultLines + 1) Mismatch("more fault lines than the limit", body);
  for (const std::string& line : lines) {
    if (!fuzz::IsUtf8(line)) Mismatch("a fault line is not valid UTF-8", line, body);
    if (!line.starts_with(stage.Resource) && !line.starts_with("\xE2\x80\xA6"))
      Mismatch("a fault line does not start with the stage", line, body);
  }
}

void CheckJournalRecord(std::string_view body) {
  for (const sandbox::TTextSecrets secrets : {sandbox::TTextSecrets::None, sandbox::TTextSecrets::Possible}) {
    const std::string written = sandbox::JournalBody(body, secrets).ToString();
    if (!TJsonValue::TryParse(written)) Mismatch("the journal's record of a body does not read back", written, body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::Text(data, size);
  CheckJournalRecord(body);
  std::string error;
  const auto json = TJsonValue::TryParse(body, &error);
  if (!json) {
    if (!fuzz::IsUtf8(error)) Mismatch("the message for a body that is not JSON is not valid UTF-8", error, body);
    return 0;
  }
  const TJsonValue ascii = TJsonValue::Parse(json->ToAsciiString());
  for (const sandbox::TStageLayout& stage : sandbox::StageLayouts()) {
    const std::vector<std::string> lines = sandbox::ValidateStageBody(stage, *json);
    CheckLines(stage, lines, body);
    if (sandbox::ValidateStageBody(stage, ascii) != lines) Mismatch("the ASCII form of the body is judged otherwise", body);
  }
  return 0;
}
