#pragma once
// Lexical helpers shared by the JSON value, its parser and its writer: the number grammar.

#include <cstddef>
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

}  // namespace korvane::json_text
