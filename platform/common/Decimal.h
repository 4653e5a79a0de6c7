#pragma once
// Decimal numbers read from text without going through a double, so that no digit is lost.

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// A decimal number as its digits: value = ±Digits × 10^-Scale, with Scale ≥ 0. Digits keeps
// the zeros the text had ("0.50" is 050 with scale 2); a negative zero stays negative.
struct TDecimalDigits {
  bool Negative = false;
  std::string Digits;
  int Scale = 0;
};

// Exponents beyond this are no number a column holds; refusing them bounds the digits.
inline constexpr int MaxDecimalExponent = 400;

// Reads an optional sign, digits with at most one '.' (at least one digit: "5.", ".5"),
// and an optional exponent ("e-05", "E+3", within ±MaxDecimalExponent); std::nullopt for
// anything else, blanks included.
std::optional<TDecimalDigits> ParseDecimal(std::string_view text);

}  // namespace korvane
