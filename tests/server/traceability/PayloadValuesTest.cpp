// The value kinds of the stage payloads, as tables of column values and the exact JSON
// text each kind writes. Moments are local times of São Paulo (UTC−3, UTC−2 in the
// daylight-saving summers up to 2019).

#include "server/traceability/payload/PayloadValues.h"

#include "platform/time/DateTime.h"
#include "tests/server/traceability/SaoPauloTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace korvane {
namespace {

using enum TValueKind;

// One table row: Kind, Value and Source go into PayloadValueText, and Expected must equal the
// whole text that comes back, so 12.5 and 12.50 count as different. A Value of {} stands for a
// column without a value.
struct TValueCase {
  TValueKind Kind;
  TFieldValue Value;
  std::string Expected;  // the JSON text written
  // Rows that omit it are read by the number-column rules. The choice changes results: "2.5" gives
  // 2 from a number column but is an error from a text column, and "007" is the reverse.
  TColumnSource Source = TColumnSource::Number;
};

// Pins the argument to std::int64_t so that the case holds an integer and not a double; the
// literal 2147483648 in the fault table also needs the wider type.
std::int64_t Whole(std::int64_t value) { return value; }
// Builds a local wall-clock time. GoogleTest builds the case tables before it constructs any
// fixture, so this runs outside FZone's lifetime; only the writing happens in São Paulo's zone.
TDateTime Moment(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0) {
  return TDateTime::FromParts(year, month, day, hour, minute, second, ms);
}

class PayloadValueTest : public ::testing::TestWithParam<TValueCase> {
  // GoogleTest makes a new fixture for each case, so TZ is set before the test body and restored
  // after it. TZ belongs to the whole process, so cases must not run side by side in threads.
  test::TSaoPauloTime FZone;
};

// Shared by both tests: an EPayloadValueError from WritePayloadValue passes through to the caller,
// and the partly written text is dropped.
std::string PayloadValueText(TValueKind kind, const TFieldValue& value, TColumnSource source) {
  std::string text;
  {
    // The inner block destroys the writer before text is returned, so anything its destructor may
    // still append is part of the result.
    TJsonStreamWriter out(text);
    WritePayloadValue(out, kind, value, source);
  }
  return text;
}

TEST_P(PayloadValueTest, WritesTheKindsText) {
  const TValueCase& c = GetParam();
  EXPECT_EQ(PayloadValueText(c.Kind, c.Value, c.Source), c.Expected);
}

// Blanks and the tab survive; in the raw literal \t is the two-character JSON escape, while the
// input holds a real tab. A double without a fraction loses its point: 1500.0 becomes "1500".
INSTANTIATE_TEST_SUITE_P(Text, PayloadValueTest, ::testing::Values(
    TValueCase{Text, {}, R"("")"},
    TValueCase{Text, std::string("  a\tb "), R"("  a\tb ")"},
    TValueCase{Text, Whole(5001), R"("5001")"},
    TValueCase{Text, 1500.0, R"("1500")"},
    TValueCase{Text, 12.5, R"("12.5")"}));

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. Text from a number
// column is rounded on its decimal digits: 0.5000000000000000001 gives 1, whereas a double would
// have collapsed it to the tie 0.5 and given 0. A flag is true for 1 alone, so 2 is false.
INSTANTIATE_TEST_SUITE_P(Integer, PayloadValueTest, ::testing::Values(
    TValueCase{Integer, {}, "0"},
    TValueCase{Integer, Whole(-7), "-7"},
    TValueCase{Integer, 2.5, "2"},
    TValueCase{Integer, 3.5, "4"},
    TValueCase{Integer, -2.5, "-2"},
    TValueCase{Integer, 2.51, "3"},
    TValueCase{Integer, std::string("2.5"), "2"},
    TValueCase{Integer, std::string("0.5000000000000000001"), "1"},
    TValueCase{Integer, std::string("-3.5"), "-4"},
    TValueCase{Integer, std::string("1e2"), "100"},
    TValueCase{Integer, std::string("2147483647"), "2147483647"},
    TValueCase{Integer, std::string("-2147483648"), "-2147483648"},
    TValueCase{Integer, std::string("-0"), "0"},
    TValueCase{Integer, std::string("0"), "0"},
    TValueCase{Flag, {}, "false"},
    TValueCase{Flag, Whole(1), "true"},
    TValueCase{Flag, Whole(2), "false"},
    TValueCase{Flag, std::string("1"), "true"},
    TValueCase{Flag, 0.0, "false"}));

// A text column read as a whole number: blanks before it, a sign and leading zeros pass;
// the empty text is Oracle's NULL.
constexpr TColumnSource KText = TColumnSource::Text;
// Leading zeros do not count towards the 32-bit range, however many there are. Flag shares this
// reading: "01" becomes 1 and so true.
INSTANTIATE_TEST_SUITE_P(IntegerFromText, PayloadValueTest, ::testing::Values(
    TValueCase{Integer, std::string(""), "0", KText},
    TValueCase{Integer, std::string("007"), "7", KText},
    TValueCase{Integer, std::string("+7"), "7", KText},
    TValueCase{Integer, std::string("  -7"), "-7", KText},
    TValueCase{Integer, std::string("-0"), "0", KText},
    TValueCase{Integer, std::string("000000000000000000000000002147483647"), "2147483647", KText},
    TValueCase{Integer, std::string("-2147483648"), "-2147483648", KText},
    TValueCase{Flag, std::string("01"), "true", KText},
    TValueCase{Flag, std::string(""), "false", KText}));

INSTANTIATE_TEST_SUITE_P(Weight, PayloadValueTest, ::testing::Values(
    TValueCase{Weight, {}, "0.00"},
    TValueCase{Weight, 0.125, "0.13"},
    TValueCase{Weight, -0.125, "-0.13"},
    TValueCase{Weight, 12.5, "12.50"},
    TValueCase{Weight, 231.4, "231.40"},
    TValueCase{Weight, 1.2, "1.20"},
    TValueCase{Weight, Whole(3), "3.00"},
    TValueCase{Weight, std::string("45.5"), "45.50"},
    // The double nearest 1.005 lies below it: its 18-digit expansion rounds down.
    TValueCase{Weight, 1.005, "1.00"},
    TValueCase{Weight, 999.995, "1000.00"},
    TValueCase{Weight, -0.001, "0.00"},
    // Rounded on the 18-digit expansion: 0.995 is 0.994999999999999996 there.
    TValueCase{Weight, 0.995, "0.99"},
    TValueCase{Weight, 0.005, "0.01"},
    TValueCase{Weight, -0.005, "-0.01"},
    TValueCase{Weight, 0.0004, "0.00"},
    TValueCase{Weight, -0.0, "0.00"},
    TValueCase{Weight, 1e20, "100000000000000000000.00"}));

// Up to 17 significant digits are written and trailing zeros dropped, so 0.1 shows its binary
// error while 12.5 stays short. Plain notation keeps at least one decimal, as in 12.0. The
// exponent form appears at 0.00001 but not at 0.0001, and at 1e17 but not at 12345678901234567,
// which ends in 8 because doubles of that size are 2 apart.
INSTANTIATE_TEST_SUITE_P(Decimal, PayloadValueTest, ::testing::Values(
    TValueCase{Decimal, {}, "0.0"},
    TValueCase{Decimal, 0.000015, "1.5E-5"},
    TValueCase{Decimal, 0.00001, "1.0000000000000001E-5"},
    TValueCase{Decimal, 0.0000152587890625, "1.52587890625E-5"},
    TValueCase{Decimal, 0.0001, "0.0001"},
    TValueCase{Decimal, -47.9292, "-47.929200000000002"},
    TValueCase{Decimal, 0.1, "0.10000000000000001"},
    TValueCase{Decimal, 12.0, "12.0"},
    TValueCase{Decimal, Whole(1500), "1500.0"},
    TValueCase{Decimal, 12.5, "12.5"},
    TValueCase{Decimal, -0.0, "0.0"},
    TValueCase{Decimal, 12345678901234567.0, "12345678901234568.0"},
    TValueCase{Decimal, 1e17, "1E17"},
    TValueCase{Decimal, std::string("-47.9292"), "-47.929200000000002"}));

// Date keeps the local day: 23:30 on 5 March stays 03-05, though its UTC moment falls on 03-06. It
// even writes 00:30 on 2018-11-04, an hour skipped by daylight saving, which UtcTimestamp refuses
// in the fault table. The 1913 and 1914 rows straddle the time-zone database's change from local
// mean time, where 00:03 would fall in a gap of 6:28 minutes. Fractions round to milliseconds:
// .1235 gives .124.
INSTANTIATE_TEST_SUITE_P(DateAndMoment, PayloadValueTest, ::testing::Values(
    TValueCase{Date, {}, R"("1899-12-30")"},
    TValueCase{Date, Moment(2024, 3, 5, 23, 30), R"("2024-03-05")"},
    TValueCase{Date, Moment(2018, 11, 4, 0, 30), R"("2018-11-04")"},
    TValueCase{Date, std::string("2024-03-05 23:30:00.000"), R"("2024-03-05")"},
    TValueCase{UtcTimestamp, Moment(2024, 3, 5, 23, 30), R"("2024-03-06T02:30:00.000Z")"},
    TValueCase{UtcTimestamp, Moment(2024, 3, 5, 14, 7, 9, 123), R"("2024-03-05T17:07:09.123Z")"},
    TValueCase{UtcTimestamp, Moment(2018, 1, 15, 10, 0), R"("2018-01-15T12:00:00.000Z")"},
    // 23:30 on 17/02/2018 happened twice; the second, standard-time one is taken.
    TValueCase{UtcTimestamp, Moment(2018, 2, 17, 23, 30), R"("2018-02-18T02:30:00.000Z")"},
    // 30/12/1899 at midnight, under the zone's first standard time (−3:00), not the local
    // mean time (−3:06:28) that the time-zone database gives the years before it.
    TValueCase{UtcTimestamp, {}, R"("1899-12-30T03:00:00.000Z")"},
    TValueCase{UtcTimestamp, Moment(1913, 12, 31, 23, 59, 59), R"("1914-01-01T02:59:59.000Z")"},
    TValueCase{UtcTimestamp, Moment(1914, 1, 1, 0, 3), R"("1914-01-01T03:03:00.000Z")"},
    TValueCase{UtcTimestamp, std::string("2024-03-05 14:07:09.1235"), R"("2024-03-05T17:07:09.124Z")"},
    TValueCase{Date, std::string(""), R"("1899-12-30")"},
    TValueCase{UtcTimestamp, std::string(""), R"("1899-12-30T03:00:00.000Z")"},
    TValueCase{Weight, std::string(""), "0.00"},
    TValueCase{Decimal, std::string(""), "0.0"}));

// The text is read as a signed 64-bit integer and padded with zeros to 14 digits; the minus sign
// comes on top, and longer numbers are not cut. Hexadecimal passes, so $FF gives 255. Unreadable
// text gives zeros instead of an error: punctuation, a trailing blank, or 9223372036854775808, one
// above the maximum.
INSTANTIATE_TEST_SUITE_P(Cnpj14, PayloadValueTest, ::testing::Values(
    TValueCase{Cnpj14, {}, R"("00000000000000")"},
    TValueCase{Cnpj14, std::string("12345678000195"), R"("12345678000195")"},
    TValueCase{Cnpj14, std::string("123456780001"), R"("00123456780001")"},
    TValueCase{Cnpj14, Whole(123456780001), R"("00123456780001")"},
    TValueCase{Cnpj14, std::string("12.345.678/0001-95"), R"("00000000000000")"},
    TValueCase{Cnpj14, std::string(""), R"("00000000000000")"},
    TValueCase{Cnpj14, std::string("  123"), R"("00000000000123")"},
    TValueCase{Cnpj14, std::string("123 "), R"("00000000000000")"},
    TValueCase{Cnpj14, std::string("+42"), R"("00000000000042")"},
    TValueCase{Cnpj14, std::string("-5"), R"("-00000000000005")"},
    TValueCase{Cnpj14, std::string("$FF"), R"("00000000000255")"},
    TValueCase{Cnpj14, std::string("0x1f"), R"("00000000000031")"},
    TValueCase{Cnpj14, std::string("123456789012345678"), R"("123456789012345678")"},
    TValueCase{Cnpj14, std::string("9223372036854775807"), R"("9223372036854775807")"},
    TValueCase{Cnpj14, std::string("9223372036854775808"), R"("00000000000000")"},
    TValueCase{Cnpj14, std::string("-9223372036854775808"), R"("-9223372036854775808")"}));

// Control characters vanish without leaving a blank, which joins MT, -5100 and -ABC. Blanks go
// only at the ends, even when mixed with control characters there; inner double blanks and UTF-8
// bytes stay.
INSTANTIATE_TEST_SUITE_P(CleanText, PayloadValueTest, ::testing::Values(
    TValueCase{CleanText, {}, R"("")"},
    TValueCase{CleanText, std::string("  MT\t-5100\r\n-ABC 12 \n"), R"("MT-5100-ABC 12")"},
    TValueCase{CleanText, std::string("\x01 inner  blanks \x1f"), R"("inner  blanks")"},
    TValueCase{CleanText, std::string("l\xC3\xADnea"), "\"l\xC3\xADnea\""}));

// Counterpart of TValueCase for values that must be refused; Message is the complete error text,
// not a fragment.
struct TFaultCase {
  TValueKind Kind;
  TFieldValue Value;
  std::string Message;
  TColumnSource Source = TColumnSource::Number;
};

// The zone matters here for the daylight-saving gap case, which is an error only under São Paulo's
// rules.
class PayloadValueFaultTest : public ::testing::TestWithParam<TFaultCase> {
  test::TSaoPauloTime FZone;
};

TEST_P(PayloadValueFaultTest, FailsWithItsMessage) {
  const TFaultCase& c = GetParam();
  try {
    PayloadValueText(c.Kind, c.Value, c.Source);
    // Reached only when nothing was thrown. An exception of another type is not caught below, and
    // GoogleTest reports it as a failure of the case.
    FAIL() << "no error for " << c.Message;
  } catch (const EPayloadValueError& error) {
    EXPECT_EQ(std::string(error.what()), c.Message);
  }
}

// Unreadable text is quoted in the message, while a number out of range is not. The range is
// checked after rounding: 2147483647.5 ties to the even 2147483648, and the message names that
// value. In a text column the point alone is refused, so 2147483647.4 fails although it would
// round into range.
INSTANTIATE_TEST_SUITE_P(Faults, PayloadValueFaultTest, ::testing::Values(
    TFaultCase{Integer, std::string("ABC"), "'ABC' is not a valid integer value"},
    TFaultCase{Integer, std::string("007"), "'007' is not a valid integer value"},
    TFaultCase{Integer, std::string("-"), "'-' is not a valid integer value"},
    TFaultCase{Integer, std::string("2147483648"), "2147483648 is outside the range of a 32-bit integer value"},
    TFaultCase{Integer, std::string("-99999999999999999999"),
               "-99999999999999999999 is outside the range of a 32-bit integer value"},
    TFaultCase{Flag, std::string("S"), "'S' is not a valid integer value"},
    TFaultCase{Integer, Whole(2147483648), "2147483648 is outside the range of a 32-bit integer value"},
    TFaultCase{Integer, std::string("2147483647.5"), "2147483648 is outside the range of a 32-bit integer value"},
    TFaultCase{Integer, Moment(2024, 3, 5, 0, 0), "A date-time is not a valid integer value"},
    TFaultCase{Weight, std::string("12,5"), "'12,5' is not a valid floating-point value"},
    TFaultCase{Date, Whole(45356), "An integer is not a valid date-time value"},
    // Text that is no whole number, in a text column: no point, exponent or trailing blank.
    TFaultCase{Integer, std::string("1.5"), "'1.5' is not a valid integer value", KText},
    TFaultCase{Integer, std::string("2.5"), "'2.5' is not a valid integer value", KText},
    TFaultCase{Integer, std::string("1E0"), "'1E0' is not a valid integer value", KText},
    TFaultCase{Integer, std::string("2147483647.4"), "'2147483647.4' is not a valid integer value", KText},
    TFaultCase{Integer, std::string("7 "), "'7 ' is not a valid integer value", KText},
    TFaultCase{Integer, std::string(" "), "' ' is not a valid integer value", KText},
    TFaultCase{Integer, std::string("+-7"), "'+-7' is not a valid integer value", KText},
    TFaultCase{Integer, std::string("$FF"), "'$FF' is not a valid integer value", KText},
    TFaultCase{Integer, std::string(" 2147483648"), "2147483648 is outside the range of a 32-bit integer value", KText},
    TFaultCase{Integer, std::string("-99999999999999999999"),
               "-99999999999999999999 is outside the range of a 32-bit integer value", KText},
    TFaultCase{UtcTimestamp, Moment(2018, 11, 4, 0, 30),
               "The local time 2018-11-04 00:30:00.000 does not exist in this time zone (it falls in a "
               "daylight-saving gap)"}));

}  // namespace
}  // namespace korvane
