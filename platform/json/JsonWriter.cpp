// Compact JSON text of a TJsonValue, in UTF-8 or in plain ASCII.

#include "platform/json/JsonText.h"
#include "platform/json/JsonValue.h"

namespace korvane {

namespace {

enum class TEscape { Utf8, Ascii };

constexpr char HexDigits[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += HexDigits[(unit >> shift) & 0xF];
}

void AppendCodePointEscape(std::string& out, std::uint32_t codePoint) {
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
std::size_t AppendEscape(std::string& out, std::string_view text, std::size_t pos, TEscape escape) {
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
  const auto point = json_text::DecodeUtf8(text, pos);
  if (!point) throw EJsonError("String is not valid UTF-8 (byte " + std::to_string(pos) + ")");
  AppendCodePointEscape(out, point->FValue);
  return point->FLength;
}

void AppendString(std::string& out, std::string_view text, TEscape escape) {
  out += '"';
  std::size_t runStart = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!NeedsEscape(static_cast<unsigned char>(text[pos]), escape)) {
      ++pos;
      continue;
    }
    out.append(text, runStart, pos - runStart);
    pos += AppendEscape(out, text, pos, escape);
    runStart = pos;
  }
  out.append(text, runStart, pos - runStart);
  out += '"';
}

// Writes without recursion: one frame per open array or object.
class TJsonWriter {
public:
  TJsonWriter(TEscape escape, std::string& out) : FEscape(escape), FOut(out) {}

  void Write(const TJsonValue& root) {
    const TJsonValue* next = &root;
    while (next != nullptr) {
      Open(*next);
      next = NextChild();
    }
  }

private:
  struct TFrame {
    const TJsonValue* FContainer;
    std::size_t FNext;
  };

  void Open(const TJsonValue& value) {
    switch (value.Kind()) {
      case TJsonValue::TKind::Null: FOut += "null"; break;
      case TJsonValue::TKind::Boolean: FOut += value.AsBoolean() ? "true" : "false"; break;
      case TJsonValue::TKind::Number: FOut += value.NumberText(); break;
      case TJsonValue::TKind::String: AppendString(FOut, value.AsString(), FEscape); break;
      case TJsonValue::TKind::Array:
        FOut += '[';
        FStack.push_back({&value, 0});
        break;
      case TJsonValue::TKind::Object:
        FOut += '{';
        FStack.push_back({&value, 0});
        break;
    }
  }

  // Closes finished containers and returns the next value to write, or nullptr at the end.
  const TJsonValue* NextChild() {
    while (!FStack.empty()) {
      TFrame& top = FStack.back();
      const TJsonValue& container = *top.FContainer;
      if (top.FNext == container.Size()) {
        FOut += container.IsArray() ? ']' : '}';
        FStack.pop_back();
        continue;
      }
      if (top.FNext > 0) FOut += ',';
      const std::size_t index = top.FNext++;
      if (container.IsArray()) return &container.Items()[index];
      const TJsonValue::TMember& member = container.Members()[index];
      AppendString(FOut, member.first, FEscape);
      FOut += ':';
      return &member.second;
    }
    return nullptr;
  }

  TEscape FEscape;
  std::string& FOut;
  std::vector<TFrame> FStack;
};

}  // namespace

std::string TJsonValue::ToString() const {
  std::string out;
  AppendTo(out);
  return out;
}

void TJsonValue::AppendTo(std::string& out) const { TJsonWriter(TEscape::Utf8, out).Write(*this); }

std::string TJsonValue::ToAsciiString() const {
  std::string out;
  TJsonWriter(TEscape::Ascii, out).Write(*this);
  return out;
}

}  // namespace korvane
