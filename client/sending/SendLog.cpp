/*
 * Builds the log by appending text: BeginStage opens an entry in FStage, AddPost extends it and
 * EndStage moves it to FEntries, so Text shows ended stages only.
 */
#include "client/sending/SendLog.h"

namespace korvane {

namespace {

std::string Quoted(std::string_view text) { return TJsonValue::String(std::string(text)).ToAsciiString(); }

}  // namespace

void TSendLog::BeginStage(std::string_view stage) {
  FStage = "{" + Quoted(stage) + ":[";
  FStagePosted = false;
}

void TSendLog::AddPost(const std::optional<TJsonValue>& answer, std::string_view echoName, std::string_view body) {
  // Two posts of one stage give {"escalas":[answer,{"name":body},answer,{"name":body}]} once
  // EndStage has closed it.
  if (FStagePosted) FStage += ',';
  FStage += answer ? answer->ToAsciiString() : std::string("null");
  FStage += ",{" + Quoted(echoName) + ":";
  FStage += body;
  FStage += '}';
  FStagePosted = true;
}

void TSendLog::EndStage() {
  if (FStagePosted) {
    if (!FEntries.empty()) FEntries += ',';
    FEntries += FStage + "]}";
  }
  FStage.clear();
  FStagePosted = false;
}

std::string TSendLog::Text() const { return "[" + FEntries + "]"; }

}  // namespace korvane
