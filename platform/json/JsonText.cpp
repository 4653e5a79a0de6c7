#include "platform/json/JsonText.h"

#include <nlohmann/json.hpp>


namespace korvane::json_text {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t DigitsFrom(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - pos;
}

}  // namespace

std::size_t NumberLength(std::string_view text) {
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '-') ++pos;
  if (pos >= text.size() || !IsDigit(text[pos])) return 0;
  // A leading zero stands alone: "01" is the number 0 followed by something else.
  pos += text[pos] == '0' ? 1 : DigitsFrom(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t fraction = DigitsFrom(text, pos + 1);
    if (fraction == 0) return 0;
    pos += 1 + fraction;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t exponent = pos + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t digits = DigitsFrom(text, exponent);
    if (digits == 0) return 0;
    pos = exponent + digits;
  }
  return pos;
}

bool IsNumber(std::string_view text) { return !text.empty() && NumberLength(text) == text.size(); }

bool IsReadableNumber(std::string_view text) {
  if (!IsNumber(text)) return false;
  // Without an exponent, fewer digits than a double's largest power of ten are always in range.
  constexpr std::size_t DigitsAlwaysInRange = 300;
  if (text.size() < DigitsAlwaysInRange && text.find_first_of("eE") == std::string_view::npos) return true;
  return nlohmann::json::accept(text.begin(), text.end());
}

bool IsIntegerText(std::string_view text) {
  return IsNumber(text) && text.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace korvane::json_text
