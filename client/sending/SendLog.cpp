#include "client/sending/SendLog.h"

#include "client/shell/Messages.h"

#include <algorithm>
#include <utility>

namespace korvane {

namespace {

std::string Quoted(std::string_view text) { return TJsonValue::String(std::string(text)).ToAsciiString(); }

// More than an echo's name's escapes, its quotes and what closes the entry and the log.
constexpr std::size_t ClosingBytes = 256;

}  // namespace

void TSendLog::TText::Begin(std::string_view stage) {
  StageStart = Written.size();
  StageEmpty = true;
  if (StageStart > 1) Written += ',';
  Written += '{';
  Written += Quoted(stage);
  Written += ":[";
}

void TSendLog::TText::Add(const std::string& answer, std::string_view echoName, std::string_view echo) {
  // Room ahead, doubled when short: a body of many megabytes is not followed by a move of
  // the whole log for the few bytes that close it.
  const std::size_t needed = Written.size() + answer.size() + echoName.size() + echo.size() + ClosingBytes;
  if (needed > Written.capacity()) Written.reserve(std::max(needed, 2 * Written.capacity()));
  if (!StageEmpty) Written += ',';
  StageEmpty = false;
  Written += answer;
  Written += ",{";
  Written += Quoted(echoName);
  Written += ':';
  Written += echo;
  Written += '}';
}

void TSendLog::TText::End(bool posted) {
  if (posted)
    Written += "]}";
  else
    Written.resize(StageStart);
  StageStart = std::string::npos;
}

std::string TSendLog::TText::Text() const {
  std::string text;
  text.reserve(EndedSize() + 1);
  text.append(Written, 0, EndedSize());
  text += ']';
  return text;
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

std::string TSendLog::Text() const { return FWhole.Text(); }

std::string TSendLog::TakeText() {
  const std::size_t ended = FWhole.EndedSize();
  std::string text = std::exchange(FWhole.Written, std::string("["));
  text.resize(ended);
  FWhole.StageStart = std::string::npos;
  text += ']';
  return text;  // moved, not copied as the reference append returns would be
}

std::string TSendLog::TextWithoutBodies() const { return FWithoutBodies.Text(); }

}  // namespace korvane
