#include "client/sending/SendLog.h"

#include "client/shell/Messages.h"

#include <utility>

namespace korvane {

namespace {

std::string Quoted(std::string_view text) { return TJsonValue::String(std::string(text)).ToAsciiString(); }

}  // namespace

void TSendLog::TText::Begin(std::string_view stage) { Stage = "{" + Quoted(stage) + ":["; }

void TSendLog::TText::Add(const std::string& answer, std::string_view echoName, std::string_view echo) {
  if (!Stage.ends_with('[')) Stage += ',';
  Stage += answer;
  Stage += ",{" + Quoted(echoName) + ":";
  Stage += echo;
  Stage += '}';
}

void TSendLog::TText::End(bool posted) {
  if (posted) {
    if (!Entries.empty()) Entries += ',';
    Entries += Stage + "]}";
  }
  Stage.clear();
}

void TSendLog::BeginStage(std::string_view stage) {
  FWhole.Begin(stage);
  FWithoutBodies.Begin(stage);
  FStagePosted = false;
}

void TSendLog::AddPost(const std::optional<TJsonValue>& answer, std::string_view echoName, std::string_view body) {
  const std::string answerText = answer ? answer->ToAsciiString() : std::string("null");
  FWhole.Add(answerText, echoName, body);
  FWithoutBodies.Add(answerText, echoName, Quoted(MsgCorpoNaoGravado(body.size())));
  FStagePosted = true;
}

void TSendLog::EndStage() {
  FWhole.End(FStagePosted);
  FWithoutBodies.End(FStagePosted);
  FStagePosted = false;
}

std::string TSendLog::Text() const { return "[" + FWhole.Entries + "]"; }

std::string TSendLog::TakeText() {
  std::string text = std::exchange(FWhole.Entries, std::string());
  text.insert(0, 1, '[');
  return text.append(1, ']');
}

std::string TSendLog::TextWithoutBodies() const { return "[" + FWithoutBodies.Entries + "]"; }

}  // namespace korvane
