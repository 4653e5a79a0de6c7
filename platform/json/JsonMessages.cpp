/*
 * Each function joins its arguments into a new string, so the views need only last for the call;
 * nothing is checked or escaped here, which leaves that to the caller.
 */
#include "platform/json/JsonMessages.h"

namespace korvane::json_messages {

std::string InvalidJsonAt(std::size_t byte, std::size_t line, std::size_t column, std::string_view reason) {
  return "Invalid JSON at byte " + std::to_string(byte) + " (line " + std::to_string(line) + ", column " +
         std::to_string(column) + "): " + std::string(reason);
}
// Starts in lower case because the parser passes it as the reason that follows the colon in
// InvalidJsonAt.
std::string NestedTooDeep(std::size_t depth) { return "nesting deeper than " + std::to_string(depth) + " levels"; }
std::string InvalidNumber(std::string_view text) { return "Invalid JSON number \"" + std::string(text) + "\""; }
std::string NotUtf8(std::string_view what, std::size_t byte) {
  return std::string(what) + " is not valid UTF-8 (byte " + std::to_string(byte) + ")";
}
// An empty article would leave two spaces in a row.
std::string ExpectedKind(std::string_view expectedArticle, std::string_view expected, std::string_view foundArticle,
                         std::string_view found) {
  return "Expected " + std::string(expectedArticle) + " " + std::string(expected) + ", found " +
         std::string(foundArticle) + " " + std::string(found);
}
std::string NotAnInteger(std::string_view number) { return "Number " + std::string(number) + " is not an integer"; }
std::string OutOfInt64(std::string_view number) {
  return "Number " + std::string(number) + " is out of the 64-bit integer range";
}
// Takes the number's text, since a value such as 1e400 has no finite double to print.
std::string OutOfDouble(std::string_view number) {
  return "Number " + std::string(number) + " is out of the range of a double";
}
std::string MissingMember(std::string_view name) { return "Missing member \"" + std::string(name) + "\""; }

}  // namespace korvane::json_messages
