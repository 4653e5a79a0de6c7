/*
 * Decodes one character at a time and builds two scans on that: one stops at the first byte that
 * does not decode, the other runs to the end and spells such bytes out. The search passes over
 * plain ASCII eight bytes at a time before it falls back to decoding. Nothing is kept between
 * calls; each scan carries its own position.
 */
#include "platform/common/Utf8.h"

#include <cstring>

namespace korvane {

// Needs pos < text.size(), which both scans below ensure, because the lead byte is read before any
// length check.
std::optional<TCodePoint> DecodeUtf8(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return TCodePoint{lead, 1};
  // Lead byte -> sequence length, payload bits of the lead, smallest code point allowed.
  struct TForm {
    unsigned char FMask, FPattern;
    std::size_t FLength;
    std::uint32_t FMinimum;
  };
  static constexpr TForm Forms[] = {
      {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  for (const TForm& form : Forms) {
    if ((lead & form.FMask) != form.FPattern) continue;
    if (pos + form.FLength > text.size()) return std::nullopt;
    // C3 A9 matches the first form: 0xC3 leaves 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
    std::uint32_t value = lead & static_cast<unsigned char>(~form.FMask);
    for (std::size_t i = 1; i < form.FLength; ++i) {
      const auto next = static_cast<unsigned char>(text[pos + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // C0 80 has the right shape but yields 0, below 0x80, and is refused as overlong.
    if (value < form.FMinimum || value > 0x10FFFF || surrogate) return std::nullopt;
    return TCodePoint{value, form.FLength};
  }
  // No form matches a lead of 80 to BF, which is a continuation byte, or of F8 and above.
  return std::nullopt;
}

namespace {

// Whether the eight bytes from `pos` are all there and all ASCII, so that they can be passed over at once.
bool IsAsciiWord(std::string_view text, std::size_t pos) {
  std::uint64_t word;
  // Needs pos <= text.size(); beyond that the unsigned subtraction would wrap to a huge count.
  if (text.size() - pos < sizeof word) return false;
  std::memcpy(&word, text.data() + pos, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::optional<std::size_t> FindInvalidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (IsAsciiWord(text, pos)) {
      pos += sizeof(std::uint64_t);
      continue;
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const auto point = DecodeUtf8(text, pos);
    if (!point) return pos;
    pos += point->Length;
  }
  return std::nullopt;
}

std::string EscapeInvalidUtf8(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto point = DecodeUtf8(text, pos);
    if (point) {
      escaped.append(text.substr(pos, point->Length));
      pos += point->Length;
      continue;
    }
    // Just one byte is escaped before decoding is tried again, so a valid character after a stray
    // byte survives: FF 41 becomes \xFFA.
    const auto byte = static_cast<unsigned char>(text[pos++]);
    escaped += "\\x";
    escaped += Hex[byte >> 4];
    escaped += Hex[byte & 0xF];
  }
  return escaped;
}

}  // namespace korvane
