#pragma once
// Plain-text helpers the whole program shares: letter case, blanks and whole numbers.
// Letter case is that of the ASCII letters only: every other byte (UTF-8 sequences
// included) stays as it is, whatever the process's locale.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

std::string Lower(std::string_view text);
std::string Upper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// A blank: a space or a control character (bytes up to 0x20, and 0x7F).
bool IsBlank(char c);
// The text without leading and trailing blanks.
std::string_view Trim(std::string_view text);

// The text on one line for a log: control characters show as \xNN.
std::string EscapeControlCharacters(std::string_view text);

// The start of UTF-8 text for a message: at most `limit` bytes, cut between two characters,
// and "..." when something was cut.
std::string Excerpt(std::string_view text, std::size_t limit);

// True for a non-empty text of the digits 0-9 only.
bool IsDigits(std::string_view text);
// The whole text as a signed 64-bit whole number: an optional '-' and decimal digits, and
// nothing else (no '+', no blanks); std::nullopt for anything else or outside the range.
std::optional<std::int64_t> ParseInteger(std::string_view text);

// A size in decimal units with one decimal, as a person reads it: "73.6 MB", "4.1 kB",
// "512 bytes".
std::string ByteSizeText(std::size_t bytes);

}  // namespace korvane
