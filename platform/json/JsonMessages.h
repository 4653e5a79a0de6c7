#pragma once
// The JSON layer's own texts: where a text is not JSON, and what a value is not.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::json_messages {

// reason: the parser's, its invalid bytes already escaped.
std::string InvalidJsonAt(std::size_t byte, std::size_t line, std::size_t column, std::string_view reason);
inline constexpr std::string_view BinaryValues = "Invalid JSON: binary values are not JSON text";
inline constexpr std::string_view UnexpectedNul = "unexpected NUL byte";
std::string NestedTooDeep(std::size_t depth);  // "nesting deeper than N levels"
std::string InvalidNumber(std::string_view text);
std::string NotUtf8(std::string_view what, std::size_t byte);  // what: "String", "Member name" …
// "Expected an object, found a string": each kind with its article.
std::string ExpectedKind(std::string_view expectedArticle, std::string_view expected, std::string_view foundArticle,
                         std::string_view found);
std::string NotAnInteger(std::string_view number);
std::string OutOfInt64(std::string_view number);
std::string OutOfDouble(std::string_view number);
std::string MissingMember(std::string_view name);

}  // namespace korvane::json_messages
