#pragma once
// The result log of a send, as the package row keeps it (LOG_ENVIO): one entry per stage
// that posted anything, in sending order, {"<stage>":[answer, echo, answer, echo, …]}, each
// answer the service's answer object (null when it gave none) and each echo
// {"request_<stage>…": what was posted}. The log is written as ASCII JSON text while the
// send goes on, from the bodies already encoded for the posts, so that the payload of a
// package of thousands of elements is neither copied nor encoded a second time.

#include "platform/json/JsonValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class TSendLog {
public:
  void BeginStage(std::string_view stage);
  // One post of the stage: the answer, then the echo of the body under its name (the body as
  // posted: ASCII JSON text).
  void AddPost(const std::optional<TJsonValue>& answer, std::string_view echoName, std::string_view body);
  // Ends the stage; a stage without posts leaves no entry.
  void EndStage();

  // The log as ASCII JSON text: an array of the entries so far.
  std::string Text() const;
  // The same text, the log's own moved into it rather than copied (the log of a large
  // package is as large as its payloads); the log is left without entries, but for its
  // form without bodies.
  std::string TakeText();
  TJsonValue ToJson() const { return TJsonValue::Parse(Text()); }
  // The same log with each echo's body left out, its size said instead
  // ({"request_animais":"não gravado: 73.6 MB"}): what the package row can still keep when
  // the whole log is more than the application server takes.
  std::string TextWithoutBodies() const;

private:
  // One form of the log, written in one string as the send goes on: "[", the entries so far
  // separated by commas, and the entry being written, without its closing "]}". An entry
  // that is not ended yet is no part of the log's text.
  struct TText {
    std::string Written = "[";
    std::size_t StageStart = std::string::npos;  // where the entry being written begins
    bool StageEmpty = true;                       // it has no post yet
    void Begin(std::string_view stage);
    void Add(const std::string& answer, std::string_view echoName, std::string_view echo);
    void End(bool posted);
    std::size_t EndedSize() const { return StageStart == std::string::npos ? Written.size() : StageStart; }
    std::string Text() const;
  };
  TText FWhole;
  TText FWithoutBodies;
  bool FStagePosted = false;
};

}  // namespace korvane
