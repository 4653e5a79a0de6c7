#pragma once
// Hexadecimal text of bytes (digests, salts, random identifiers, escapes) and back.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

inline std::string ToHex(const unsigned char* data, std::size_t size) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex.push_back(Digits[data[i] >> 4]);
    hex.push_back(Digits[data[i] & 0x0F]);
  }
  return hex;
}

inline std::string ToHex(std::string_view bytes) {
  return ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The value of one hexadecimal digit of either case, or -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of hexadecimal text (digits of either case), or std::nullopt for an odd length
// or a character that is no hexadecimal digit.
inline std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigitValue(hex[i]);
    const int low = HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

}  // namespace korvane
