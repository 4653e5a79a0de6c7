#pragma once
// Lower-case hexadecimal text of bytes (digests, salts, random identifiers).

#include <cstddef>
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

}  // namespace korvane
