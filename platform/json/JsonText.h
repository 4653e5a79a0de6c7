#pragma once
// Lexical helpers shared by the JSON value, its parser and its writer: the number grammar
// and string literals.

#include <cstddef>
#include <optional>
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

// The offset just past the closing quote of the string literal whose opening quote is at
// text[pos], or std::nullopt when the text ends first.
std::optional<std::size_t> StringLiteralEnd(std::string_view text, std::size_t pos);
// The length of the string that a literal's contents (the text between its quotes) stands
// for, or std::nullopt when they are not a valid JSON string: a character below 32, an
// unknown escape, a surrogate escape without its other half, bytes that are not UTF-8.
std::optional<std::size_t> DecodedStringLength(std::string_view contents);
// Writes the string that valid contents (DecodedStringLength) stand for to `out`, which may
// be the contents' own memory or any place before them: the string is never longer than its
// literal, so no byte is written before it was read. Returns the string's length.
std::size_t DecodeString(std::string_view contents, char* out);

}  // namespace korvane::json_text
