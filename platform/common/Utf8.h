#pragma once
// UTF-8 read one character at a time: the decoding of a sequence, the place of the first
// byte that is not valid UTF-8, and a form of any bytes that is itself valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Decodes the UTF-8 sequence at text[pos]: the code point and its length in bytes, or
// std::nullopt for a malformed, overlong or surrogate sequence.
struct TCodePoint {
  std::uint32_t Value;
  std::size_t Length;
};
std::optional<TCodePoint> DecodeUtf8(std::string_view text, std::size_t pos);
// Offset of the first byte that is not part of valid UTF-8, or std::nullopt.
std::optional<std::size_t> FindInvalidUtf8(std::string_view text);
// The text with every byte that is not part of valid UTF-8 written as \xNN, so that a
// message quoting outside bytes is itself valid UTF-8.
std::string EscapeInvalidUtf8(std::string_view text);

}  // namespace korvane
