/*
 * Converts three bytes to four characters and back, each group passing through one 24-bit number.
 * Decoding accepts only what the encoder would write, so blanks, line breaks and missing padding
 * make it fail.
 */
#include "platform/data/Base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace korvane {

namespace {

constexpr std::string_view KAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  // -1 marks a byte outside the alphabet, '=' included.
  table.fill(-1);
  for (std::size_t i = 0; i < KAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(KAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto KDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0U);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // A group of n bytes fills n + 1 characters and the rest is padding: the single byte 0x4D
      // becomes 0x4D0000, whose sextets 19 and 16 give "TQ==".
      out += k <= count ? KAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding is recognised in the last group only; an '=' elsewhere reaches the table and is
    // refused.
    const std::size_t padding = !last || text[i + 3] != '=' ? 0 : (text[i + 2] == '=' ? 2 : 1);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const bool pad = k >= 4 - padding;
      const std::int8_t sextet = pad ? 0 : KDecode[static_cast<unsigned char>(text[i + k])];
      if (sextet < 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(sextet);
    }
    // "TQ==" has padding 2 and so one byte, with 16 bits that must be zero. "TR==" gives 0x4D1000
    // and is refused.
    const std::size_t count = 3 - padding;
    // Bits below the last full byte must be zero, or two texts would name the same bytes.
    if ((group & ((1U << (8 * (3 - count))) - 1U)) != 0) return std::nullopt;
    for (std::size_t k = 0; k < count; ++k) out[written++] = static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
  }
  // The buffer was sized as if there were no padding; "TQ==" shrinks it from 3 bytes to 1.
  out.resize(written);
  return out;
}

}  // namespace korvane
