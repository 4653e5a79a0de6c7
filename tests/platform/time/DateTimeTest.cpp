/*
 * Checks TDateTime as a count of milliseconds from 30/12/1899 against its calendar parts, its text
 * forms and its arithmetic. One table of values drives the parameterized tests in both directions,
 * from parts to text and from text back to the value. Further tables cover input that must be
 * refused: FromParts, FromMilliseconds and the arithmetic throw EDateTimeError, while the parsers
 * return an empty optional.
 */
#include "platform/time/DateTime.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {
namespace {

// Lets the tables write a value as whole days plus a time of day: 45356 * MsPerDay + 84'600'000 is
// 05/03/2024 at 23:30, since 84'600'000 ms is 23.5 hours.
constexpr std::int64_t MsPerDay = 86'400'000;

// One value with its parts and every text form it is written in.
struct TFormCase {
  // Signed distance from 30/12/1899 00:00; earlier moments are negative.
  std::int64_t FMs;
  // Same order as the arguments of FromParts, which the tests fill by index.
  std::array<int, 7> FParts;  // year, month, day, hour, minute, second, millisecond
  const char* FDateText;
  // Has no milliseconds, so parsing it back loses them.
  const char* FDateTimeText;
  const char* FIsoDate;
  const char* FWireText;
  const char* FSqlText;
};

// The rows cover the zero value, both ends of the supported range, a leap day and moments before
// zero. The negative rows need days rounded downwards: -1 is day -1 at 23:59:59.999, hence
// 29/12/1899, whereas division that truncates towards zero would leave it on 30/12. Likewise
// -MsPerDay - 1 falls on 28/12. The year 1 row also pins the padding of years to four digits.
const TFormCase FormCases[] = {
    {0, {1899, 12, 30, 0, 0, 0, 0}, "30/12/1899", "30/12/1899 00:00:00", "1899-12-30",
     "1899-12-30T00:00:00.000", "1899-12-30 00:00:00.000"},
    {-1, {1899, 12, 29, 23, 59, 59, 999}, "29/12/1899", "29/12/1899 23:59:59", "1899-12-29",
     "1899-12-29T23:59:59.999", "1899-12-29 23:59:59.999"},
    {-MsPerDay - 1, {1899, 12, 28, 23, 59, 59, 999}, "28/12/1899", "28/12/1899 23:59:59",
     "1899-12-28", "1899-12-28T23:59:59.999", "1899-12-28 23:59:59.999"},
    {-693593 * MsPerDay, {1, 1, 1, 0, 0, 0, 0}, "01/01/0001", "01/01/0001 00:00:00", "0001-01-01",
     "0001-01-01T00:00:00.000", "0001-01-01 00:00:00.000"},
    {25569 * MsPerDay, {1970, 1, 1, 0, 0, 0, 0}, "01/01/1970", "01/01/1970 00:00:00", "1970-01-01",
     "1970-01-01T00:00:00.000", "1970-01-01 00:00:00.000"},
    {45356 * MsPerDay + 84'600'000, {2024, 3, 5, 23, 30, 0, 0}, "05/03/2024", "05/03/2024 23:30:00",
     "2024-03-05", "2024-03-05T23:30:00.000", "2024-03-05 23:30:00.000"},
    {45351 * MsPerDay + 25'689'045, {2024, 2, 29, 7, 8, 9, 45}, "29/02/2024", "29/02/2024 07:08:09",
     "2024-02-29", "2024-02-29T07:08:09.045", "2024-02-29 07:08:09.045"},
    {2958465 * MsPerDay + MsPerDay - 1, {9999, 12, 31, 23, 59, 59, 999}, "31/12/9999",
     "31/12/9999 23:59:59", "9999-12-31", "9999-12-31T23:59:59.999", "9999-12-31 23:59:59.999"},
};

class DateTimeForms : public testing::TestWithParam<TFormCase> {};

// Builds the value from its parts and compares it with the independently written millisecond
// count, so an error in the calendar calculation cannot cancel itself out between FromParts and
// the getters.
TEST_P(DateTimeForms, PartsMillisecondsAndTextsAgree) {
  const TFormCase& c = GetParam();
  const auto& p = c.FParts;
  const TDateTime value = TDateTime::FromParts(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
  EXPECT_EQ(value.Milliseconds(), c.FMs);
  EXPECT_EQ(value, TDateTime::FromMilliseconds(c.FMs));
  // The extra parentheses keep the preprocessor from splitting the macro arguments at the commas
  // inside the braces.
  EXPECT_EQ((std::array{value.Year(), value.Month(), value.Day(), value.Hour(), value.Minute(),
                        value.Second(), value.Millisecond()}),
            p);
  EXPECT_EQ(value.ToDateText(), c.FDateText);
  EXPECT_EQ(value.ToDateTimeText(), c.FDateTimeText);
  EXPECT_EQ(value.ToIsoDate(), c.FIsoDate);
  EXPECT_EQ(value.ToWireText(), c.FWireText);
  EXPECT_EQ(value.ToSqlText(), c.FSqlText);
  // The length is fixed: 10 characters of date, a space and 12 of time, whatever the year.
  EXPECT_EQ(value.ToSqlText().size(), 23u);
}

// ParseWireText must accept both the T and the space separator, so it reads the SQL text too. The
// two date forms carry no time and can only give back midnight.
TEST_P(DateTimeForms, EveryTextParsesBack) {
  const TFormCase& c = GetParam();
  const TDateTime value = TDateTime::FromMilliseconds(c.FMs);
  EXPECT_EQ(TDateTime::ParseWireText(c.FWireText), value);
  EXPECT_EQ(TDateTime::ParseWireText(c.FSqlText), value);
  EXPECT_EQ(TDateTime::ParseDateText(c.FDateText), value.DateOnly());
  EXPECT_EQ(TDateTime::ParseIsoDate(c.FIsoDate), value.DateOnly());
  // The expected value drops the millisecond part, also before zero: for -1 it is -1 - 999 =
  // -1000, which is 29/12/1899 23:59:59.000.
  EXPECT_EQ(TDateTime::ParseDateTimeText(c.FDateTimeText),
            TDateTime::FromMilliseconds(c.FMs - c.FParts[6]));
}

// For negative values midnight lies further from zero than the value itself: -1 must become
// -MsPerDay, not 0.
TEST_P(DateTimeForms, DateOnlyIsMidnightOfTheSameDay) {
  const TFormCase& c = GetParam();
  const TDateTime day = TDateTime::FromMilliseconds(c.FMs).DateOnly();
  EXPECT_EQ(day, TDateTime::FromParts(c.FParts[0], c.FParts[1], c.FParts[2]));
  EXPECT_EQ(day.Milliseconds() % MsPerDay, 0);
}

INSTANTIATE_TEST_SUITE_P(Values, DateTimeForms, testing::ValuesIn(FormCases));

// A default-constructed value is a real date, 30/12/1899, so IsZero cannot tell "not set" from
// that midnight. One millisecond to either side is no longer zero.
TEST(DateTime, DefaultIsTheZeroValue) {
  const TDateTime zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.ToDateText(), "30/12/1899");
  EXPECT_EQ(zero, TDateTime::FromParts(1899, 12, 30));
  EXPECT_FALSE(TDateTime::FromMilliseconds(1).IsZero());
  EXPECT_LT(TDateTime::FromMilliseconds(-1), zero);
}

// Each case is one part out of range; the message must name that part.
struct TBadParts {
  std::array<int, 7> FParts;
  const char* FNamedPart;
};

// Most values sit just past their bound. The highest day depends on month and year: 29 February is
// refused for 2023, although FormCases accepts it for 2024.
const TBadParts BadParts[] = {
    {{2024, 2, 31, 0, 0, 0, 0}, "day 31"},     {{2023, 2, 29, 0, 0, 0, 0}, "day 29"},
    {{2024, 4, 31, 0, 0, 0, 0}, "day 31"},     {{2024, 1, 0, 0, 0, 0, 0}, "day 0"},
    {{2024, 0, 1, 0, 0, 0, 0}, "month 0"},     {{2024, 13, 1, 0, 0, 0, 0}, "month 13"},
    {{0, 1, 1, 0, 0, 0, 0}, "year 0"},         {{10000, 1, 1, 0, 0, 0, 0}, "year 10000"},
    {{2024, 1, 1, 24, 0, 0, 0}, "hour 24"},    {{2024, 1, 1, -1, 0, 0, 0}, "hour -1"},
    {{2024, 1, 1, 0, 60, 0, 0}, "minute 60"},  {{2024, 1, 1, 0, 0, 60, 0}, "second 60"},
    {{2024, 1, 1, 0, 0, 0, 1000}, "millisecond 1000"},
};

TEST(DateTime, FromPartsRefusesPartsOutOfRange) {
  for (const TBadParts& c : BadParts) {
    const auto& p = c.FParts;
    try {
      TDateTime::FromParts(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
      // Reached only if nothing was thrown. It records a failure without leaving the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted " << c.FNamedPart;
    } catch (const EDateTimeError& error) {
      // Looks for the part and its value anywhere in the message, leaving the rest of the wording
      // free.
      EXPECT_NE(std::string(error.what()).find(c.FNamedPart), std::string::npos) << error.what();
    }
  }
}

// The limits are the first and last moments a four-digit year from 0001 to 9999 can show; one
// millisecond beyond either must throw. The INT64 extremes check that refusal also holds where
// careless arithmetic would overflow.
TEST(DateTime, FromMillisecondsRefusesValuesBeyondTheTextForms) {
  const std::int64_t first = TDateTime::FromParts(1, 1, 1).Milliseconds();
  const std::int64_t last = TDateTime::FromParts(9999, 12, 31, 23, 59, 59, 999).Milliseconds();
  EXPECT_THROW(TDateTime::FromMilliseconds(first - 1), EDateTimeError);
  EXPECT_THROW(TDateTime::FromMilliseconds(last + 1), EDateTimeError);
  EXPECT_THROW(TDateTime::FromMilliseconds(INT64_MIN), EDateTimeError);
  EXPECT_THROW(TDateTime::FromMilliseconds(INT64_MAX), EDateTimeError);
}

TEST(DateTime, AddDaysKeepsTheTimeOfDayAcrossMonthsYearsAndLeapDays) {
  const TDateTime leapDay = TDateTime::FromParts(2024, 2, 29, 7, 8, 9, 45);
  EXPECT_EQ(leapDay.AddDays(1), TDateTime::FromParts(2024, 3, 1, 7, 8, 9, 45));
  // 29 February is the 60th day of 2024 (31 + 29), so going back 60 days lands on 31 December.
  EXPECT_EQ(leapDay.AddDays(-60), TDateTime::FromParts(2023, 12, 31, 7, 8, 9, 45));
  // 365 days lead to 28 February 2025, which has no 29th, so the 366th is 1 March.
  EXPECT_EQ(leapDay.AddDays(366), TDateTime::FromParts(2025, 3, 1, 7, 8, 9, 45));
  EXPECT_EQ(leapDay.AddDays(0), leapDay);
  EXPECT_EQ(TDateTime::FromParts(2024, 3, 1).AddMilliseconds(-1), TDateTime::FromParts(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(TDateTime().AddDays(-2), TDateTime::FromParts(1899, 12, 28));
  // Arithmetic keeps to the same range as FromMilliseconds and throws rather than returning a
  // value past either end.
  EXPECT_THROW(TDateTime::FromParts(9999, 12, 31).AddDays(1), EDateTimeError);
  EXPECT_THROW(TDateTime::FromParts(1, 1, 1).AddMilliseconds(-1), EDateTimeError);
}

using TParser = std::optional<TDateTime> (*)(std::string_view);

// A parser, a text and the wire text of the value it must give (nullptr: refused).
struct TParseCase {
  // Used only in failure messages, to tell which parser a row belongs to.
  const char* FParserName;
  TParser FParser;
  const char* FText;
  const char* FExpectedWire;
};

// Digits must be complete, and spaces, signs or trailing text are refused. In wire text the
// fraction is optional but, once the dot is there, needs one to six digits. It is read as a
// decimal fraction, so .5 is 500 ms and .12 is 120 ms. Digits after the third are cut, not
// rounded: .999999 gives 999 ms and never moves to the next second. They must still be digits, so
// .1234a fails. A zone suffix such as Z is refused.
const TParseCase ParseCases[] = {
    {"date", &TDateTime::ParseDateText, "29/02/2024", "2024-02-29T00:00:00.000"},
    {"date", &TDateTime::ParseDateText, "31/02/2024", nullptr},
    {"date", &TDateTime::ParseDateText, "29/02/2023", nullptr},
    {"date", &TDateTime::ParseDateText, "00/01/2024", nullptr},
    {"date", &TDateTime::ParseDateText, "01/13/2024", nullptr},
    {"date", &TDateTime::ParseDateText, "5/03/2024", nullptr},
    {"date", &TDateTime::ParseDateText, "05/03/24", nullptr},
    {"date", &TDateTime::ParseDateText, "05-03-2024", nullptr},
    {"date", &TDateTime::ParseDateText, " 05/03/2024", nullptr},
    {"date", &TDateTime::ParseDateText, "05/03/2024 ", nullptr},
    {"date", &TDateTime::ParseDateText, "05/03/2024 10:00:00", nullptr},
    {"date", &TDateTime::ParseDateText, "+5/03/2024", nullptr},
    {"date", &TDateTime::ParseDateText, "", nullptr},
    {"date-time", &TDateTime::ParseDateTimeText, "05/03/2024 23:30:59", "2024-03-05T23:30:59.000"},
    {"date-time", &TDateTime::ParseDateTimeText, "05/03/2024 24:00:00", nullptr},
    {"date-time", &TDateTime::ParseDateTimeText, "05/03/2024 23:60:00", nullptr},
    {"date-time", &TDateTime::ParseDateTimeText, "05/03/2024T23:30:59", nullptr},
    {"date-time", &TDateTime::ParseDateTimeText, "05/03/2024", nullptr},
    {"iso", &TDateTime::ParseIsoDate, "0001-01-01", "0001-01-01T00:00:00.000"},
    {"iso", &TDateTime::ParseIsoDate, "0000-01-01", nullptr},
    {"iso", &TDateTime::ParseIsoDate, "2024-3-05", nullptr},
    {"iso", &TDateTime::ParseIsoDate, "2023-02-29", nullptr},
    {"iso", &TDateTime::ParseIsoDate, "2024-03-05T00:00:00", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00", "2024-03-05T23:30:00.000"},
    {"wire", &TDateTime::ParseWireText, "2024-03-05 23:30:00", "2024-03-05T23:30:00.000"},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00.5", "2024-03-05T23:30:00.500"},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00.12", "2024-03-05T23:30:00.120"},
    {"wire", &TDateTime::ParseWireText, "2024-03-05 23:30:00.123456", "2024-03-05T23:30:00.123"},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00.999999", "2024-03-05T23:30:00.999"},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00.", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00.1234567", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00.12a", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00.1234a", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00,123", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00Z", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30:00.000Z", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-03-05X23:30:00", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-03-05T23:30", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-02-30T00:00:00", nullptr},
    {"wire", &TDateTime::ParseWireText, "2024-03-05", nullptr},
    {"wire", &TDateTime::ParseWireText, "", nullptr},
};

// Results are compared as wire text, so one column can hold the expected value for all four
// parsers.
TEST(DateTime, ParsersAcceptOnlyTheirExactFormAndRealDates) {
  for (const TParseCase& c : ParseCases) {
    const auto parsed = c.FParser(c.FText);
    if (c.FExpectedWire == nullptr) {
      EXPECT_FALSE(parsed) << c.FParserName << " accepted \"" << c.FText << "\"";
    } else if (!parsed) {
      // A separate branch, because the comparison below dereferences the optional and must not run
      // on an empty one.
      ADD_FAILURE() << c.FParserName << " refused \"" << c.FText << "\"";
    } else {
      EXPECT_EQ(parsed->ToWireText(), c.FExpectedWire) << c.FParserName << " \"" << c.FText << "\"";
    }
  }
}

}  // namespace
}  // namespace korvane
