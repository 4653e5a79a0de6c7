#include "client/sending/RunSummary.h"

#include "client/shell/Messages.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace korvane {

namespace {

TJsonValue OptionalInteger(const std::optional<std::int64_t>& value) {
  return value ? TJsonValue::Integer(*value) : TJsonValue::Null();
}

TJsonValue Count(std::size_t value) { return TJsonValue::Integer(static_cast<std::int64_t>(value)); }

TJsonValue StagesJson(const TPerStage<TStageTally>& stages) {
  TJsonValue list = TJsonValue::Array();
  // The tallies and StageList share one index, which pairs each count with its stage name.
  for (std::size_t i = 0; i < StageCount; ++i) {
    TJsonValue stage = TJsonValue::Object();
    stage.Append("stage", TJsonValue::String(std::string(StageList[i].Resource)));
    stage.Append("elements", Count(stages[i].Elements));
    stage.Append("sent", Count(stages[i].Sent));
    stage.Append("refused", Count(stages[i].Refused));
    stage.Append("already_sent", TJsonValue::Boolean(stages[i].AlreadySent));
    list.Add(std::move(stage));
  }
  return list;
}

// yyyy-mm-ddThh:nn:ss.zzzZ of a moment of the system clock, which counts from 1970 in UTC.
std::string UtcText(std::chrono::system_clock::time_point moment) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
  // Both terms count milliseconds without a time-zone shift, which is what makes the "Z" true:
  // 1500 ms gives 1970-01-01T00:00:01.500Z.
  return TDateTime::FromMilliseconds(TDateTime::FromParts(1970, 1, 1).Milliseconds() + ms).ToWireText() + "Z";
}

}  // namespace

TJsonValue TRunSummary::ToJson() const {
  TJsonValue json = TJsonValue::Object();
  json.Append("date", Day ? TJsonValue::String(Day->ToIsoDate()) : TJsonValue::Null());
  json.Append("company", OptionalInteger(Company));
  json.Append("package", OptionalInteger(Package));
  json.Append("outcome", TJsonValue::String(Outcome));
  if (!Reason.empty()) json.Append("reason", TJsonValue::String(Reason));
  json.Append("dry_run", TJsonValue::Boolean(DryRun));
  // Without stages the key holds an empty array, so a reader can loop over it without a null
  // check.
  json.Append("stages", Stages ? StagesJson(*Stages) : TJsonValue::Array());
  json.Append("finished_at", TJsonValue::String(UtcText(FinishedAt)));
  json.Append("duration_ms", TJsonValue::Integer(Duration.count()));
  json.Append("exit_status", TJsonValue::Integer(ExitStatus));
  return json;
}

void WriteRunSummary(const std::filesystem::path& file, const TRunSummary& summary) {
  const std::filesystem::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << summary.ToJson().ToString() << '\n';
    out.close();
    if (!out) throw std::runtime_error(MsgResumoNaoGravado(temporary.string()));
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    const std::string reason = error.message();
    std::filesystem::remove(temporary, error);
    throw std::runtime_error(MsgResumoNaoSubstituido(file.string(), reason));
  }
}

}  // namespace korvane
