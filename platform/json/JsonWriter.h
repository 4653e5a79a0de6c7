#pragma once
// Compact JSON text written piece by piece, for a document too large to hold as a value
// tree first: the same bytes TJsonValue::AppendTo writes for the value the pieces make up.

#include "platform/json/JsonValue.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TJsonTextOut;

// A text already in the writer's own form: exactly the bytes TJsonValue::ToString writes for
// the value it stands for. Such a text can go on as it is, or in its ASCII form, without
// being read into a value and written again.
//
// The items of the array that `text` is, when it is in the writer's form: compact, its
// strings valid UTF-8 with the writer's escapes only (\" \\ \b \f \n \r \t, and \u00xx in
// lower case for the other characters below 32), its numbers ones the reader takes, nested
// no deeper than the reader takes. std::nullopt for any other text, JSON or not (the reader
// then says what it is).
std::optional<std::size_t> WrittenFormArrayItems(std::string_view text);
// The ASCII form of a text in the writer's form: the bytes TJsonValue::ToAsciiString writes
// for its value (every character above 127 a \u escape, a surrogate pair beyond the basic
// plane; the short escapes of control characters as \u00xx).
std::string AsciiOfWrittenForm(std::string_view text);

// A large text kept as blocks of a fixed size rather than one string, so that it never
// moves while it grows (a move holds the old and the new home at once, and copies the
// whole). Every block but the last is full.
class TTextBlocks {
public:
  TTextBlocks() = default;
  TTextBlocks(std::string text);  // one block
  TTextBlocks(TTextBlocks&&) = default;
  TTextBlocks& operator=(TTextBlocks&&) = default;

  std::size_t Size() const;
  // The text in one string, with `head` in front and `tail` behind it: each block is given
  // back as soon as it is copied, so that the blocks and the string are never both whole.
  std::string Joined(std::string_view head = {}, std::string_view tail = {}) &&;
  // The blocks themselves, in order, for a writer that sends them one after the other.
  std::vector<std::string> TakeBlocks() && { return std::move(FBlocks); }

  static constexpr std::size_t BlockBytes = std::size_t{4} << 20;

private:
  friend class TJsonTextOut;
  std::vector<std::string> FBlocks;
};

// The text being written, appended to in place, either into a string or into blocks. A
// string grows in steps of half its size and is cut to what was written when this goes
// away; a block is cut so only when it is the last. Until then the string (the last block)
// holds spare bytes past the text. A character costs one comparison of two pointers.
class TJsonTextOut {
public:
  explicit TJsonTextOut(std::string& text);
  explicit TJsonTextOut(TTextBlocks& blocks);
  ~TJsonTextOut();
  TJsonTextOut(const TJsonTextOut&) = delete;
  TJsonTextOut& operator=(const TJsonTextOut&) = delete;

  TJsonTextOut& operator+=(char c) {
    if (FAt == FEnd) Grow(1);
    *FAt++ = c;
    return *this;
  }
  TJsonTextOut& operator+=(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(FEnd - FAt)) return AppendAcross(text);
    CopyBytes(FAt, text);
    FAt += text.size();
    return *this;
  }

  // Room for `count` bytes to be written directly at the end of the text, or nullptr where
  // the room there is shorter (the caller then appends piece by piece); Commit then says
  // how many were written.
  char* RoomFor(std::size_t count) { return count <= static_cast<std::size_t>(FEnd - FAt) ? FAt : nullptr; }
  void Commit(std::size_t count) { FAt += count; }

  // Copies the text to `to`. Most pieces of a document are a few bytes long: those are
  // moved in two overlapping words (or halves) rather than through a call.
  static void CopyBytes(char* to, std::string_view text) {
    const std::size_t size = text.size();
    const char* from = text.data();
    if (size >= 8 && size <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4 && size < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size < 4) {
      for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, size);
    }
  }

  // The bytes written so far, and a return to an earlier such count (what was written since
  // is dropped).
  std::size_t Written() const { return FBefore + static_cast<std::size_t>(FAt - FBegin); }
  void RewindTo(std::size_t written);

private:
  // Room for at least `count` more bytes past FAt (a string), or the next block.
  void Grow(std::size_t count);
  TJsonTextOut& AppendAcross(std::string_view text);
  void Point(std::string& room, std::size_t used);

  std::string* FText = nullptr;     // writing into one string
  TTextBlocks* FBlocks = nullptr;   // writing into blocks: the last is the one written
  std::size_t FBefore = 0;          // the bytes of the blocks before the one written
  char* FBegin = nullptr;
  char* FAt = nullptr;
  char* FEnd = nullptr;
};

// Writes a document as a sequence of calls: BeginArray, Value, BeginObject, WrittenKey,
// Value, EndObject, EndArray… The writer puts the commas; the caller keeps the calls well
// nested (a key before each value of an object, none in an array). The text is
// complete in `out` when the writer goes away.
class TJsonStreamWriter {
public:
  explicit TJsonStreamWriter(std::string& out) : FOut(out) {}
  explicit TJsonStreamWriter(TTextBlocks& out) : FOut(out) {}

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
  std::vector<char> FFirst;  // per open container: nothing written in it yet (bytes, not bits)
  bool FAfterKey = false;
};

}  // namespace korvane
