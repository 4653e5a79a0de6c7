/*
 * Compares, trims, parses and formats text byte by byte, without asking the locale. The functions
 * keep no state. Case-blind comparison folds both sides through LowerChar, so bytes of UTF-8
 * sequences match only themselves.
 */
#include "platform/common/Text.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace korvane {

namespace {

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetter(char a, char b) { return LowerChar(a) == LowerChar(b); }

}  // namespace

std::string Excerpt(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // Since the text is longer than `limit`, text[cut] exists. The loop below steps back while that
  // byte continues a character: for "aé" and limit 2, text[2] is 0xA9, so `cut` becomes 1 and the
  // result is "a...".
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string EscapeControlCharacters(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // the cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      escaped += "\\x";
      escaped += Hex[byte >> 4];
      escaped += Hex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string Lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), LowerChar);
  return result;
}

std::string Upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), UpperChar);
  return result;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // With both ends given, std::equal is false for texts of different length and reads past
  // neither.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameLetter);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; }

// Returns a view into the caller's text, which must outlive it; a text of blanks only gives an
// empty view.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12x" parses as 12 with `end` at the
  // 'x'; only the comparison with the text's end rejects it. A number out of range is reported
  // through `error`.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string ByteSizeText(std::size_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  // 999949 bytes still gives "999.9 kB", while 999950 is divided by a million and gives "1.0 MB".
  const bool mega = bytes >= 999950;  // what would round to "1000.0 kB" is "1.0 MB"
  char text[32];
  // Not printf: a window's locale would write a decimal comma.
  const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / (mega ? 1e6 : 1e3),
                                 std::chars_format::fixed, 1)
                       .ptr;
  return std::string(text, end) + (mega ? " MB" : " kB");
}

}  // namespace korvane
