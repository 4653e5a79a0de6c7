/*
 * Changes letter case, compares text without regard to case and strips blanks from both ends. The
 * case functions work byte by byte under the current C locale.
 */
#pragma once
// Small text helpers shared by the database layer (internal).

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace korvane::dbtext {

inline std::string Upper(std::string_view text) {
  std::string result(text);
  // The lambda takes unsigned char because std::toupper is undefined for the negative values a
  // plain char can hold.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return result;
}

inline std::string Lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::toupper(x) == std::toupper(y);
         });
}

// Copies nothing: the result points into the caller's storage, which must outlive it. Text made
// only of blanks becomes empty.
inline std::string_view Trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace korvane::dbtext
