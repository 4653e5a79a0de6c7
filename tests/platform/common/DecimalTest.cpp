/*
 * Checks how ParseDecimal splits a text into sign, digits and scale, and which texts give an empty
 * result.
 */
#include "platform/common/Decimal.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(ParseDecimal, ReadsDigitsAndScaleWithoutLosingAny) {
  struct TCase {
    const char* Text;
    bool Negative;
    const char* Digits;
    int Scale;
  };
  // The exponent moves the scale: 1.5E-5 has 1 + 5 = 6 decimals, while 1.5e+3 would have -2, so
  // two zeros are appended and the scale is 0.
  const TCase cases[] = {
      {"245.50", false, "24550", 2},   {"-3", true, "3", 0},         {"+7", false, "7", 0},
      {"1.5E-5", false, "15", 6},      {"1.5e+3", false, "1500", 0}, {"0.0", false, "00", 1},
      {"-0", true, "0", 0},            {".5", false, "5", 1},        {"5.", false, "5", 0},
      {"12345678901234567890.125", false, "12345678901234567890125", 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::optional<TDecimalDigits> number = ParseDecimal(c.Text);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->Negative, c.Negative);
    EXPECT_EQ(number->Digits, c.Digits);
    EXPECT_EQ(number->Scale, c.Scale);
  }
}

TEST(ParseDecimal, RefusesWhatIsNoNumber) {
  // Blanks are not trimmed, and an exponent of 401 is refused in either direction.
  for (const char* text : {"", "-", ".", "1.2.3", " 1", "1 ", "1e", "1e401", "1e-401", "0x10", "1,5", "--1", "e5"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseDecimal(text));
  }
}

}  // namespace
}  // namespace korvane
