/*
 * Pins how single field values are checked, converted, read and compared, together with the Base64
 * text used for bytes. CoerceToField brings a value into the form its field stores, the ValueTo
 * functions read a value without a field, and SameValue decides whether two values count as equal.
 * A thread through the tests is that decimals stay text and are handled digit by digit, so many
 * inputs are chosen just where a double would round, overflow or vanish.
 */
#include "DataTestSupport.h"
#include "platform/data/Base64.h"
#include "platform/data/FieldValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvane {
namespace {

using test::DataErrorOf;

TEST(FieldValue, DecimalTextFollowsTheJsonNumberForm) {
  // The texts cover both signs of exponent, either case of "e", trailing zeros and more digits
  // than a double holds.
  for (const char* good : {"0", "-3", "245.50", "0.000", "12345678901234567890123456789012345678", "1.5E-5", "2e+3"}) {
    EXPECT_TRUE(IsDecimalText(good)) << good;
  }
  // JSON allows no leading plus sign, no leading zeros, no bare point and no blanks around a
  // number. "12,5" guards against a decimal comma.
  for (const char* bad : {"", "-", "12,5", "1.", ".5", "+1", "007", "1e", "0x10", " 1", "1 ", "NaN"}) {
    EXPECT_FALSE(IsDecimalText(bad)) << bad;
  }
}

// One conversion: In is coerced to Field and must equal Out. The comparison covers the type held
// as well, so the text "42" and the integer 42 are different results.
struct TCoerceCase {
  const char* Name;
  TFieldDef Field;
  TFieldValue In;
  TFieldValue Out;
};

class CoerceToFieldTest : public ::testing::TestWithParam<TCoerceCase> {};

// Runs once for each TCoerceCase listed in the instantiation below; a new conversion needs a new
// entry there, not a new test.
TEST_P(CoerceToFieldTest, BringsTheValueIntoTheFieldsForm) {
  const TCoerceCase& c = GetParam();
  EXPECT_EQ(CoerceToField(c.Field, c.In), c.Out);
}

const TFieldDef KDecimal{"ID", TFieldType::Decimal, 38};
const TFieldDef KInteger{"N", TFieldType::Integer};
const TFieldDef KFloat{"F", TFieldType::Float};
const TFieldDef KDateTime{"D", TFieldType::DateTime};
const TFieldDef KString{"S", TFieldType::String, 30};
const TFieldDef KFixed{"X", TFieldType::FixedString, 17};

// Doubles become decimals in their shortest form, so 42.0 gives "42" and 0.1 gives "0.1". Text
// such as "7.00" counts as whole. Padding counts characters: "não" in size 5 gains 2 blanks, while
// text longer than the size is kept whole, not cut. The lambda at the end turns Name into the
// test's name, so names must be unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoerceToFieldTest,
    ::testing::Values(
        TCoerceCase{"DecimalKeepsItsDigits", KDecimal, std::string("245.50"), std::string("245.50")},
        TCoerceCase{"IntegerIntoDecimal", KDecimal, std::int64_t{42}, std::string("42")},
        TCoerceCase{"DoubleIntoDecimalShortest", KDecimal, 42.0, std::string("42")},
        TCoerceCase{"DoubleFractionIntoDecimal", KDecimal, 0.1, std::string("0.1")},
        TCoerceCase{"WholeDoubleIntoInteger", KInteger, 7.0, std::int64_t{7}},
        TCoerceCase{"DecimalTextIntoInteger", KInteger, std::string("7.00"), std::int64_t{7}},
        TCoerceCase{"IntegerIntoFloat", KFloat, std::int64_t{3}, 3.0},
        TCoerceCase{"WireTextIntoDateTime", KDateTime, std::string("2024-03-05T14:07:09.123"),
                    TDateTime::FromParts(2024, 3, 5, 14, 7, 9, 123)},
        TCoerceCase{"NumberIntoString", KString, std::int64_t{12}, std::string("12")},
        TCoerceCase{"NullStaysNull", KDecimal, TFieldValue(), TFieldValue()},
        TCoerceCase{"FixedStringPaddedInCharacters", TFieldDef{"X", TFieldType::FixedString, 5}, std::string("não"),
                    std::string("não  ")},
        TCoerceCase{"FixedStringAtItsSizeUnchanged", KFixed, std::string("Reprocessado: não"),
                    std::string("Reprocessado: não")},
        TCoerceCase{"LongerFixedStringKeptWhole", TFieldDef{"X", TFieldType::FixedString, 2}, std::string("abc"),
                    std::string("abc")}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

TEST(FieldValue, ValuesThatDoNotFitTheirFieldAreRefusedByName) {
  // Each entry pairs a call with its message. The message starts with the field's name and type,
  // which ValueToInt64 cannot give because it knows no field.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[] { CoerceToField(KDecimal, std::string("12,5")); }, "Field 'ID' (decimal): '12,5' is not a decimal number"},
      // Written as a JSON number, it would make the whole list unreadable.
      {[] { CoerceToField(KDecimal, std::string("1e500")); },
       "Field 'ID' (decimal): '1e500' lies beyond the range of a double, which JSON numbers are read in"},
      {[] { CoerceToField(KInteger, 1.5); }, "Field 'N' (integer): 1.5 is not a whole number in the 64-bit range"},
      {[] { CoerceToField(KInteger, std::string("99999999999999999999")); },
       "Field 'N' (integer): '99999999999999999999' is outside the 64-bit range"},
      {[] { CoerceToField(KDateTime, std::string("05/03/2024")); },
       "Field 'D' (datetime): '05/03/2024' is not a date-time (YYYY-MM-DDTHH:MM:SS.zzz)"},
      {[] { CoerceToField(KDecimal, std::numeric_limits<double>::infinity()); },
       "Field 'ID' (decimal): an infinite or NaN value has no decimal form"},
      {[] { CoerceToField(TFieldDef{"B", TFieldType::Blob}, std::int64_t{1}); }, "Field 'B' (blob): expects bytes, got integer"},
  };
  for (const auto& [call, message] : cases) EXPECT_EQ(DataErrorOf(call), message);
}

// Whole numbers in exponent form are read exactly, and every text that names no 64-bit
// whole number is refused with why (an exponent beyond a double's range was read as
// whatever lay in memory).
TEST(FieldValue, IntegersFromDecimalTextAreExact) {
  // 9007199254740993 is 2^53 + 1, which a double rounds to ...992. The digits 92233720368547758070
  // exceed 64 bits until e-1 drops the last zero, so range must be judged after applying the
  // exponent. Zero stays zero under an exponent of any length.
  const std::pair<const char*, std::int64_t> wholes[] = {
      {"9007199254740993e0", 9007199254740993},       {"-9.223372036854775808e18", std::numeric_limits<std::int64_t>::min()},
      {"1.5e1", 15},                                  {"92233720368547758070e-1", std::numeric_limits<std::int64_t>::max()},
      {"0e99999999999999999999", 0},                  {"-0.000e-5", 0},
  };
  for (const auto& [text, value] : wholes) {
    // Both routes are checked, since the direct reader and the conversion for an integer field
    // must agree.
    EXPECT_EQ(ValueToInt64(std::string(text)), value) << text;
    EXPECT_EQ(CoerceToField(KInteger, std::string(text)), TFieldValue(value)) << text;
  }
  // 9223372036854775808 is one above the 64-bit maximum. In the last entry the exponent itself
  // does not fit 64 bits, and it gets a message of its own.
  const std::pair<const char*, const char*> refused[] = {
      {"1e-400", "'1e-400' is not a whole number"},
      {"2.5e0", "'2.5e0' is not a whole number"},
      {"1e400", "'1e400' is outside the 64-bit range"},
      {"9223372036854775808e0", "'9223372036854775808e0' is outside the 64-bit range"},
      {"1e99999999999999999999", "'1e99999999999999999999' is not a whole number in the 64-bit range"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(DataErrorOf([&] { ValueToInt64(std::string(text)); }), message);
}

TEST(FieldValue, ReadersTurnNullIntoZeroAndRefuseWhatIsNoNumber) {
  // NULL reads as 0, 0.0 or an empty text without an error, so a caller that must tell NULL from
  // zero has to test for it first.
  EXPECT_EQ(ValueToInt64(TFieldValue()), 0);
  EXPECT_EQ(ValueToDouble(TFieldValue()), 0.0);
  EXPECT_EQ(ValueToText(TFieldValue()), "");
  EXPECT_EQ(ValueToInt64(std::string("1")), 1);
  EXPECT_EQ(ValueToDouble(std::string("245.50")), 245.5);
  EXPECT_EQ(ValueToText(TDateTime::FromParts(2024, 1, 2, 3, 4, 5, 6)), "2024-01-02T03:04:05.006");
  EXPECT_EQ(DataErrorOf([] { ValueToInt64(std::string("2.5")); }), "'2.5' is not a whole number");
  EXPECT_EQ(DataErrorOf([] { ValueToDouble(std::string("abc")); }), "'abc' is not a number");
}

TEST(FieldValue, DecimalsCompareByValue) {
  // Trailing zeros, the sign of zero and the way the exponent is written do not count: 1.5E-5 and
  // 0.000015 are the same number.
  EXPECT_TRUE(SameValue(TFieldType::Decimal, std::string("245.5"), std::string("245.50")));
  EXPECT_TRUE(SameValue(TFieldType::Decimal, std::string("-0.0"), std::string("0")));
  EXPECT_TRUE(SameValue(TFieldType::Decimal, std::string("1.5E-5"), std::string("0.000015")));
  EXPECT_TRUE(SameValue(TFieldType::Decimal, std::string("1E+2"), std::string("100.0")));
  EXPECT_TRUE(SameValue(TFieldType::Decimal, std::string("0e7"), std::string("-0.0")));
  EXPECT_FALSE(SameValue(TFieldType::Decimal, std::string("12345678901234567890123456789012345678"),
                         std::string("12345678901234567890123456789012345679")));
  // Exactly, not through a double: each pair is one double apart from nothing.
  EXPECT_FALSE(SameValue(TFieldType::Decimal, std::string("1.2345678901234567890123456789012345678e37"),
                         std::string("12345678901234567890123456789012345679")));
  // As doubles both would be 9007199254740992 and look equal.
  EXPECT_FALSE(SameValue(TFieldType::Decimal, std::string("9007199254740993e0"), std::string("9007199254740992")));
  // Read as doubles, both of these would overflow to infinity, and the pair after it would both
  // become 0.
  EXPECT_FALSE(SameValue(TFieldType::Decimal, std::string("1e400"), std::string("1e500")));
  EXPECT_FALSE(SameValue(TFieldType::Decimal, std::string("1e-400"), std::string("2e-400")));
  // The type decides the rule: the same two texts that are equal as decimals differ as strings.
  EXPECT_FALSE(SameValue(TFieldType::String, std::string("245.5"), std::string("245.50")));
  // NULL is not zero when compared, although the readers turn it into zero.
  EXPECT_FALSE(SameValue(TFieldType::Decimal, std::string("0"), TFieldValue()));
}

TEST(Base64, RoundTripsEveryPaddingLengthAndRefusesNonCanonicalText) {
  // The length is given because the first byte is NUL. 12 takes in the literal's closing NUL too,
  // so the data both starts and ends with a zero byte.
  const std::string bytes("\x00\xff\x10 binary\x7f", 12);
  // Lengths 0 to 12 pass through all three remainders of a division by 3, which give no, two or
  // one "=" at the end.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string part = bytes.substr(0, n);
    EXPECT_EQ(Base64Decode(Base64Encode(part)), part) << n;
  }
  EXPECT_EQ(Base64Encode("Ma"), "TWE=");
  // "TWF=" differs from "TWE=" just in the two spare bits of its last letter, which must be zero.
  // Otherwise several texts would stand for the same bytes.
  for (const char* bad : {"TWE", "TW=E", "TWF=", "T!E=", "====", "TWE=TWE="}) {
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace korvane
