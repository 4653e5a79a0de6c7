/*
 * Reads the text in one pass: sign, digits with those after the point counted in Scale, then an
 * exponent that only shifts Scale, so no digit is rounded.
 */
#include "platform/common/Decimal.h"

#include "platform/common/Text.h"

#include <cctype>
#include <cstdint>

namespace korvane {

std::optional<TDecimalDigits> ParseDecimal(std::string_view text) {
  TDecimalDigits number;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    number.Negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool point = false;
  std::size_t pos = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      number.Digits.push_back(c);
      if (point) ++number.Scale;
    } else {
      break;
    }
  }
  // Refuses text without a digit, such as "", "-", "." or "e5".
  if (number.Digits.empty()) return std::nullopt;
  if (pos < text.size()) {
    if (text[pos] != 'e' && text[pos] != 'E') return std::nullopt;
    std::string_view exponentText = text.substr(pos + 1);
    if (exponentText.starts_with('+')) exponentText.remove_prefix(1);
    const std::optional<std::int64_t> exponent = ParseInteger(exponentText);
    if (!exponent || *exponent < -MaxDecimalExponent || *exponent > MaxDecimalExponent) return std::nullopt;
    number.Scale -= static_cast<int>(*exponent);
  }
  // Restores Scale ≥ 0 by writing out zeros: "1.5e3" has digits 15 and scale 1 - 3 = -2, so it
  // becomes 1500 with scale 0.
  if (number.Scale < 0) {
    number.Digits.append(static_cast<std::size_t>(-number.Scale), '0');
    number.Scale = 0;
  }
  return number;
}

}  // namespace korvane
