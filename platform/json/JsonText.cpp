#include "platform/json/JsonText.h"

#include "platform/common/Utf8.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <utility>

namespace korvane::json_text {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t DigitsFrom(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - pos;
}

}  // namespace

// Matches sign, integer part, fraction and exponent in turn. A part that is begun but left without
// digits makes the whole result 0, so "1." and "2e+" give 0, while "01" gives 1.
std::size_t NumberLength(std::string_view text) {
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '-') ++pos;
  if (pos >= text.size() || !IsDigit(text[pos])) return 0;
  // A leading zero stands alone: "01" is the number 0 followed by something else.
  pos += text[pos] == '0' ? 1 : DigitsFrom(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t fraction = DigitsFrom(text, pos + 1);
    if (fraction == 0) return 0;
    pos += 1 + fraction;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t exponent = pos + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t digits = DigitsFrom(text, exponent);
    if (digits == 0) return 0;
    pos = exponent + digits;
  }
  return pos;
}

// Comparing with the full size refuses trailing text: "12x" measures 2 but has size 3.
bool IsNumber(std::string_view text) { return !text.empty() && NumberLength(text) == text.size(); }

bool IsReadableNumber(std::string_view text) {
  if (!IsNumber(text)) return false;
  // Without an exponent, fewer digits than a double's largest power of ten are always in range.
  constexpr std::size_t DigitsAlwaysInRange = 300;
  if (text.size() < DigitsAlwaysInRange && text.find_first_of("eE") == std::string_view::npos) return true;
  // Exponents and very long texts need a real conversion, which nlohmann does here, refusing a
  // result that overflows a double.
  return nlohmann::json::accept(text.begin(), text.end());
}

bool IsIntegerText(std::string_view text) {
  return IsNumber(text) && text.find_first_of(".eE") == std::string_view::npos;
}

std::optional<std::size_t> StringLiteralEnd(std::string_view text, std::size_t pos) {
  std::size_t from = pos + 1;
  while (from <= text.size()) {
    const void* found = std::memchr(text.data() + from, '"', text.size() - from);
    if (found == nullptr) return std::nullopt;
    const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    // A quote is escaped when an odd run of backslashes stands before it.
    std::size_t backslashes = 0;
    while (quote - backslashes > pos + 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
  return std::nullopt;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \uXXXX escape whose backslash is at contents[pos].
std::optional<std::uint32_t> UnitEscapeAt(std::string_view contents, std::size_t pos) {
  if (contents.size() - pos < 6 || contents[pos] != '\\' || contents[pos + 1] != 'u') return std::nullopt;
  std::uint32_t unit = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int digit = HexValue(contents[pos + i]);
    if (digit < 0) return std::nullopt;
    unit = (unit << 4) | static_cast<std::uint32_t>(digit);
  }
  return unit;
}

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// An escape of a string literal: the character it stands for and its own length.
struct TEscape {
  std::uint32_t FCodePoint;
  std::size_t FLength;
};

// The escape whose backslash is at contents[pos]; a surrogate pair is one escape.
std::optional<TEscape> EscapeAt(std::string_view contents, std::size_t pos) {
  if (contents.size() - pos < 2) return std::nullopt;
  static constexpr std::pair<char, char> Simple[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                                                     {'f', '\f'}, {'n', '\n'},   {'r', '\r'}, {'t', '\t'}};
  for (const auto& [letter, character] : Simple)
    if (contents[pos + 1] == letter) return TEscape{static_cast<unsigned char>(character), 2};
  const std::optional<std::uint32_t> unit = UnitEscapeAt(contents, pos);
  if (!unit || IsLowSurrogate(*unit)) return std::nullopt;
  if (!IsHighSurrogate(*unit)) return TEscape{*unit, 6};
  const std::optional<std::uint32_t> low = UnitEscapeAt(contents, pos + 6);
  if (!low || !IsLowSurrogate(*low)) return std::nullopt;
  return TEscape{0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), 12};
}

std::size_t Utf8Length(std::uint32_t codePoint) {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

void WriteUtf8(std::uint32_t codePoint, char* out) {
  const std::size_t length = Utf8Length(codePoint);
  static constexpr unsigned char Lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (std::size_t i = length - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (codePoint & 0x3F));
    codePoint >>= 6;
  }
  out[0] = static_cast<char>(length == 1 ? codePoint : (Lead[length] | codePoint));
}

}  // namespace

// Byte by byte: in a send log's text an escape comes every few bytes, too often for a
// search to pay.
std::optional<std::size_t> DecodedStringLength(std::string_view contents) {
  // An escape is ASCII, so the contents are UTF-8 exactly when the string is.
  if (FindInvalidUtf8(contents)) return std::nullopt;
  std::size_t length = 0;
  std::size_t pos = 0;
  while (pos < contents.size()) {
    const char c = contents[pos];
    if (c == '\\') {
      const std::optional<TEscape> decoded = EscapeAt(contents, pos);
      if (!decoded) return std::nullopt;
      length += Utf8Length(decoded->FCodePoint);
      pos += decoded->FLength;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == '"') return std::nullopt;
    ++length;
    ++pos;
  }
  return length;
}

std::size_t DecodeString(std::string_view contents, char* out) {
  std::size_t written = 0;
  std::size_t pos = 0;
  while (pos < contents.size()) {
    const char c = contents[pos];
    if (c != '\\') {
      out[written++] = c;
      ++pos;
      continue;
    }
    const TEscape decoded = *EscapeAt(contents, pos);
    WriteUtf8(decoded.FCodePoint, out + written);
    written += Utf8Length(decoded.FCodePoint);
    pos += decoded.FLength;
  }
  return written;
}

}  // namespace korvane::json_text
