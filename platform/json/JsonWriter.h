#pragma once
// Compact JSON text written piece by piece, for a document too large to hold as a value
// tree first: the same bytes TJsonValue::AppendTo writes for the value the pieces make up.

#include "platform/json/JsonValue.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The text being written, appended to in place: the string grows in steps of half its
// size and is cut to what was written when this goes away, so that a character costs no
// capacity check of std::string's own. Until then the string holds spare bytes past the
// text.
class TJsonTextOut {
public:
  explicit TJsonTextOut(std::string& text) : FText(text), FUsed(text.size()) {}
  ~TJsonTextOut() { FText.resize(FUsed); }
  TJsonTextOut(const TJsonTextOut&) = delete;
  TJsonTextOut& operator=(const TJsonTextOut&) = delete;

  TJsonTextOut& operator+=(char c) {
    Reserve(1);
    FText[FUsed++] = c;
    return *this;
  }
  TJsonTextOut& operator+=(std::string_view text) {
    if (text.empty()) return *this;  // an empty view may have no data to copy from
    Reserve(text.size());
    std::memcpy(FText.data() + FUsed, text.data(), text.size());
    FUsed += text.size();
    return *this;
  }

private:
  // Half again rather than double: while the text moves to its larger home both are held,
  // and a large document should not need three times its size for that moment.
  void Reserve(std::size_t count) {
    if (FUsed + count > FText.size()) FText.resize(std::max(FText.size() + FText.size() / 2, FUsed + count + 256));
  }

  std::string& FText;
  std::size_t FUsed;
};

// Writes a document as a sequence of calls: BeginArray, Value, BeginObject, WrittenKey,
// Value, EndObject, EndArray… The writer puts the commas; the caller keeps the calls well
// nested (a key before each value of an object, none in an array). The text is
// complete in `out` when the writer goes away.
class TJsonStreamWriter {
public:
  explicit TJsonStreamWriter(std::string& out) : FOut(out) {}

  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  // The name of the next member of the open object, in its written form: KeyText makes it
  // once for many writes.
  void WrittenKey(std::string_view text) {
    Separate();
    FOut += text;
    FAfterKey = true;
  }
  // "\"name\":": a member name quoted, escaped and followed by its colon.
  static std::string KeyText(std::string_view name);

  // A whole value (a scalar, or an array or object written with everything in it).
  void Value(const TJsonValue& value);
  // Scalars without a value made for them. A string throws EJsonError when it is not valid
  // UTF-8; a number is valid JSON number text.
  void String(std::string_view utf8);
  void Number(std::string_view text) {
    Separate();
    FOut += text;
  }
  void Boolean(bool value) {
    Separate();
    FOut += value ? std::string_view("true") : std::string_view("false");
  }

private:
  void Separate() {
    if (FAfterKey) {
      FAfterKey = false;
      return;
    }
    if (!FFirst.empty()) {
      if (!FFirst.back()) FOut += ',';
      FFirst.back() = false;
    }
  }
  void Open(char bracket) {
    Separate();
    FOut += bracket;
    FFirst.push_back(true);
  }
  void Close(char bracket) {
    FOut += bracket;
    FFirst.pop_back();
  }

  TJsonTextOut FOut;
  std::vector<bool> FFirst;  // per open container: nothing written in it yet
  bool FAfterKey = false;
};

}  // namespace korvane
