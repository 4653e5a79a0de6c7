#pragma once
// Lexical helpers shared by the JSON value, its parser and its writer: the number grammar
// and UTF-8 decoding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::json_text {

// Length of the JSON number (RFC 8259 grammar) at the start of text, or 0 when there is none.
std::size_t NumberLength(std::string_view text);
bool IsNumber(std::string_view text);
// True for a number the reader (TJsonValue::Parse) takes: IsNumber, and within a double's
// range ("1e400" is refused; "1e-400" is taken, as a number too small to tell from 0).
bool IsReadableNumber(std::string_view text);
// True for an integer without fraction or exponent ("-12", "0").
bool IsIntegerText(std::string_view text);

// Decodes the UTF-8 sequence at text[pos]: the code point and its length in bytes, or
// std::nullopt for a malformed, overlong or surrogate sequence.
struct TCodePoint {
  std::uint32_t FValue;
  std::size_t FLength;
};
std::optional<TCodePoint> DecodeUtf8(std::string_view text, std::size_t pos);
// Offset of the first byte that is not part of valid UTF-8, or std::nullopt.
std::optional<std::size_t> FindInvalidUtf8(std::string_view text);
// The text with every byte that is not part of valid UTF-8 written as \xNN, so that a
// message quoting outside bytes is itself valid UTF-8.
std::string EscapeInvalidUtf8(std::string_view text);

}  // namespace korvane::json_text
