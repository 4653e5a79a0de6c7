/*
 * Renders raw input printable for the abort report, and cuts input into pieces from the front, so
 * the order of the Take calls decides which bytes each one gets.
 */
#include "fuzz/FuzzSupport.h"

#include "platform/common/Utf8.h"

#include <cstdio>
#include <cstdlib>

namespace korvane::fuzz {

std::string Shown(std::string_view text) {
  constexpr std::size_t Limit = 600;
  static constexpr char Hex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < Limit; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The backslash is escaped too (as \x5c), so input that literally spells \x41 can't be
    // mistaken for an escaped byte.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += static_cast<char>(byte);
    } else {
      shown += "\\x";
      shown += Hex[byte >> 4];
      shown += Hex[byte & 0xF];
    }
  }
  if (text.size() > Limit) shown += "... (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

void Mismatch(std::string_view what, std::string_view first, std::string_view second) {
  // Shown escapes NUL bytes, so %s prints each side whole; `what` may lack a terminator and needs
  // its length.
  std::fprintf(stderr, "\n==== MISMATCH: %.*s\n  first:  %s\n  second: %s\n", static_cast<int>(what.size()),
               what.data(), Shown(first).c_str(), Shown(second).c_str());
  std::fflush(stderr);
  std::abort();
}

std::string_view TakeUntil(std::string_view& text, char separator) {
  const std::size_t at = text.find(separator);
  const std::string_view head = text.substr(0, at);
  // Without the npos case, at + 1 would wrap to 0 and leave text unconsumed.
  text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  return head;
}

std::uint8_t TakeByte(std::string_view& text) {
  if (text.empty()) return 0;
  const auto byte = static_cast<std::uint8_t>(text.front());
  text.remove_prefix(1);
  return byte;
}

bool IsUtf8(std::string_view text) { return !FindInvalidUtf8(text).has_value(); }

}  // namespace korvane::fuzz
