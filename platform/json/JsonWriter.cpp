// Compact JSON text of a TJsonValue, in UTF-8 or in plain ASCII.

#include "platform/common/Utf8.h"
#include "platform/json/JsonMessages.h"
#include "platform/json/JsonText.h"
#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace korvane {

namespace {

enum class TEscape { Utf8, Ascii };

constexpr char HexDigits[] = "0123456789abcdef";

using TOut = TJsonTextOut;

void AppendUnicodeEscape(TOut& out, std::uint32_t unit) {
  out += std::string_view("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out += HexDigits[(unit >> shift) & 0xF];
}

void AppendCodePointEscape(TOut& out, std::uint32_t codePoint) {
  if (codePoint < 0x10000) {
    AppendUnicodeEscape(out, codePoint);
    return;
  }
  const std::uint32_t offset = codePoint - 0x10000;
  AppendUnicodeEscape(out, 0xD800 + (offset >> 10));
  AppendUnicodeEscape(out, 0xDC00 + (offset & 0x3FF));
}

// The two-character escapes of the UTF-8 form, or 0 where a control character has none.
char ShortEscape(unsigned char c) {
  switch (c) {
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}

bool NeedsEscape(unsigned char c, TEscape escape) {
  return c < 0x20 || c == '"' || c == '\\' || (escape == TEscape::Ascii && c > 0x7F);
}

// Writes the escape for text[pos] and returns the number of bytes it stands for.
std::size_t AppendEscape(TOut& out, std::string_view text, std::size_t pos, TEscape escape) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
    return 1;
  }
  if (c < 0x20) {
    const char shortForm = ShortEscape(c);
    if (escape == TEscape::Utf8 && shortForm != 0) {
      out += '\\';
      out += shortForm;
    } else {
      AppendUnicodeEscape(out, c);
    }
    return 1;
  }
  // Strings are checked for UTF-8 when they are made, so this only guards against misuse.
  const auto point = DecodeUtf8(text, pos);
  if (!point) throw EJsonError(json_messages::NotUtf8("String", pos));
  AppendCodePointEscape(out, point->Value);
  return point->Length;
}

// Whether any of the eight bytes of `word` needs an escape: below 0x20, '"' or '\\', and in
// the ASCII form anything above 0x7F. Each test is exact for a whole word (no false alarm
// from a neighbouring byte), so a clean word is copied as it is.
bool WordNeedsEscape(std::uint64_t word, TEscape escape) {
  constexpr std::uint64_t Ones = 0x0101010101010101ULL;
  constexpr std::uint64_t High = 0x8080808080808080ULL;
  const auto hasZero = [](std::uint64_t v) { return ((v - Ones) & ~v & High) != 0; };
  const bool below0x20 = ((word - Ones * 0x20) & ~word & High) != 0;
  const bool special = hasZero(word ^ (Ones * '"')) || hasZero(word ^ (Ones * '\\'));
  return below0x20 || special || (escape == TEscape::Ascii && (word & High) != 0);
}

// The first byte from `pos` on that needs an escape, or the text's size.
std::size_t NextEscape(std::string_view text, std::size_t pos, TEscape escape) {
  for (; pos + sizeof(std::uint64_t) <= text.size(); pos += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    if (WordNeedsEscape(word, escape)) break;
  }
  while (pos < text.size() && !NeedsEscape(static_cast<unsigned char>(text[pos]), escape)) ++pos;
  return pos;
}

void AppendString(TOut& out, std::string_view text, TEscape escape) {
  out += '"';
  std::size_t runStart = 0;
  while (true) {
    const std::size_t pos = NextEscape(text, runStart, escape);
    out += text.substr(runStart, pos - runStart);
    if (pos == text.size()) break;
    runStart = pos + AppendEscape(out, text, pos, escape);
  }
  out += '"';
}

// Writes without recursion: one frame per open array or object, walking its items or
// members from first to last.
class TJsonWriter {
public:
  TJsonWriter(TEscape escape, TOut& out) : FEscape(escape), FOut(out) {}

  void Write(const TJsonValue& root) {
    const TJsonValue* next = &root;
    while (next != nullptr) {
      Open(*next);
      next = NextChild();
    }
  }

private:
  struct TFrame {
    const TJsonValue* FItem = nullptr;  // of an array: the next item and the end
    const TJsonValue* FItemsEnd = nullptr;
    const TJsonValue::TMember* FMember = nullptr;  // of an object: the next member and the end
    const TJsonValue::TMember* FMembersEnd = nullptr;
    bool FFirst = true;
    bool FArray = true;
  };

  void Open(const TJsonValue& value) {
    switch (value.Kind()) {
      case TJsonValue::TKind::Null: FOut += std::string_view("null"); break;
      case TJsonValue::TKind::Boolean: FOut += std::string_view(value.AsBoolean() ? "true" : "false"); break;
      case TJsonValue::TKind::Number: FOut += value.NumberText(); break;
      case TJsonValue::TKind::String: AppendString(FOut, value.AsString(), FEscape); break;
      case TJsonValue::TKind::Array: {
        FOut += '[';
        const std::vector<TJsonValue>& items = value.Items();
        FStack.push_back({items.data(), items.data() + items.size(), nullptr, nullptr, true, true});
        break;
      }
      case TJsonValue::TKind::Object: {
        FOut += '{';
        const std::vector<TJsonValue::TMember>& members = value.Members();
        FStack.push_back({nullptr, nullptr, members.data(), members.data() + members.size(), true, false});
        break;
      }
    }
  }

  // Closes finished containers and returns the next value to write, or nullptr at the end.
  const TJsonValue* NextChild() {
    while (!FStack.empty()) {
      TFrame& top = FStack.back();
      if (top.FArray ? top.FItem == top.FItemsEnd : top.FMember == top.FMembersEnd) {
        FOut += top.FArray ? ']' : '}';
        FStack.pop_back();
        continue;
      }
      if (!top.FFirst) FOut += ',';
      top.FFirst = false;
      if (top.FArray) return top.FItem++;
      const TJsonValue::TMember& member = *top.FMember++;
      AppendString(FOut, member.first, FEscape);
      FOut += ':';
      return &member.second;
    }
    return nullptr;
  }

  TEscape FEscape;
  TOut& FOut;
  std::vector<TFrame> FStack;
};

}  // namespace

std::string TJsonValue::ToString() const {
  std::string out;
  AppendTo(out);
  return out;
}

void TJsonValue::AppendTo(std::string& out) const {
  TOut text(out);
  TJsonWriter(TEscape::Utf8, text).Write(*this);
}

std::string TJsonValue::ToAsciiString() const {
  std::string out;
  {
    TOut text(out);
    TJsonWriter(TEscape::Ascii, text).Write(*this);
  }
  return out;
}

std::string TJsonStreamWriter::KeyText(std::string_view name) {
  TJsonValue::RequireUtf8(name, "Member name");
  std::string text;
  {
    TOut out(text);
    AppendString(out, name, TEscape::Utf8);
    out += ':';
  }
  return text;
}

void TJsonStreamWriter::String(std::string_view utf8) {
  TJsonValue::RequireUtf8(utf8, "String");
  Separate();
  AppendString(FOut, utf8, TEscape::Utf8);
}

void TJsonStreamWriter::Value(const TJsonValue& value) {
  Separate();
  TJsonWriter(TEscape::Utf8, FOut).Write(value);
}

}  // namespace korvane
