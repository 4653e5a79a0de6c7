/*
 * Turns one signed 64-bit count of milliseconds into calendar parts, fixed-form text and UTC, and
 * back again. Input from numbers or text becomes a TParts, must pass FindPartsFault, and only then
 * reaches MillisecondsOf; the accessors and text writers go the other way through PartsOf. Writing
 * and matching share the same layout strings, read letter by letter through PartOf, so a layout
 * and its parser cannot drift apart. FromParts, FromMilliseconds and LocalToUtc report bad values
 * by throwing EDateTimeError, while the parsers answer std::nullopt. Time-zone knowledge stays in
 * LocalZone.
 */
#include "platform/time/DateTime.h"

#include <array>
#include <chrono>

#include <date/date.h>

#include "platform/time/LocalZone.h"
#include "platform/time/TimeMessages.h"

namespace korvane {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t MsPerDay = 86'400'000;
constexpr int MinYear = 1;
constexpr int MaxYear = 9999;
// Day 0 of the count. It lies 25569 days before 1970-01-01, the epoch of the chrono types, so each
// exchange with those types has to shift by it.
constexpr date::sys_days ZeroDay{date::year{1899} / 12 / 30};

// The broken-down form of a value; also what the parsers fill before checking.
struct TParts {
  int FYear = 0;
  int FMonth = 0;
  int FDay = 0;
  int FHour = 0;
  int FMinute = 0;
  int FSecond = 0;
  int FMillisecond = 0;
};

// Text layouts: each letter of PartOf stands for one digit of a part; every other
// character stands for itself.
constexpr std::string_view DateLayout = "DD/MM/YYYY";
constexpr std::string_view DateTimeLayout = "DD/MM/YYYY hh:mm:ss";
constexpr std::string_view IsoDateLayout = "YYYY-MM-DD";
constexpr std::string_view WireLayout = "YYYY-MM-DDThh:mm:ss.zzz";
constexpr std::string_view WireLayoutWithoutFraction = "YYYY-MM-DDThh:mm:ss";
constexpr std::string_view SqlLayout = "YYYY-MM-DD hh:mm:ss.zzz";
constexpr std::string_view UtcLayout = "YYYY-MM-DDThh:mm:ss.zzzZ";
constexpr std::size_t MaxFractionDigits = 6;

// Case matters: 'M' is the month and 'm' the minute, 'z' is the millisecond while the closing 'Z'
// of UtcLayout is plain text. A null result marks a character that is copied or compared
// literally, as 'T', '-' and ':' are.
int TParts::*PartOf(char letter) {
  switch (letter) {
    case 'Y': return &TParts::FYear;
    case 'M': return &TParts::FMonth;
    case 'D': return &TParts::FDay;
    case 'h': return &TParts::FHour;
    case 'm': return &TParts::FMinute;
    case 's': return &TParts::FSecond;
    case 'z': return &TParts::FMillisecond;
    default: return nullptr;
  }
}

// FormatIn writes without a bounds check, so this is what keeps it inside the room. UtcLayout
// fills all 24 characters, leaving no place for a terminating zero.
static_assert(UtcLayout.size() <= TDateTime::TextRoomSize && SqlLayout.size() <= TDateTime::TextRoomSize,
              "the longest layouts fit the text room");

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct TRange {
  const char* FName;
  int TParts::*FPart;
  int FMin;
  int FMax;
};
// The day is absent because its upper limit depends on the month and year; FindPartsFault checks
// it separately, after these.
constexpr std::array<TRange, 6> Ranges{{{"year", &TParts::FYear, MinYear, MaxYear},
                                        {"month", &TParts::FMonth, 1, 12},
                                        {"hour", &TParts::FHour, 0, 23},
                                        {"minute", &TParts::FMinute, 0, 59},
                                        {"second", &TParts::FSecond, 0, 59},
                                        {"millisecond", &TParts::FMillisecond, 0, 999}}};

// Why the parts do not make a real date-time, or std::nullopt when they do.
std::optional<std::string> FindPartsFault(const TParts& parts) {
  for (const TRange& range : Ranges) {
    const int value = parts.*range.FPart;
    if (value < range.FMin || value > range.FMax) {
      return time_messages::PartOutOfRange(range.FName, value, range.FMin, range.FMax);
    }
  }
  // Needs the month already known to be 1 to 12, hence its place after the loop. February gives 28
  // for 2023 and 29 for 2024.
  const date::year_month_day_last last{date::year{parts.FYear} / date::month{unsigned(parts.FMonth)} /
                                       date::last};
  const int lastDay = int(unsigned(last.day()));
  if (parts.FDay < 1 || parts.FDay > lastDay) {
    return time_messages::DayOutOfMonth(parts.FDay, lastDay, parts.FMonth, parts.FYear);
  }
  return std::nullopt;
}

// Expects parts that FindPartsFault has passed; it checks nothing itself.
std::int64_t MillisecondsOf(const TParts& parts) {
  const date::sys_days day{date::year{parts.FYear} / date::month{unsigned(parts.FMonth)} /
                           date::day{unsigned(parts.FDay)}};
  const std::int64_t timeOfDay =
      ((std::int64_t{parts.FHour} * 60 + parts.FMinute) * 60 + parts.FSecond) * 1000 +
      parts.FMillisecond;
  // The time of day is added forwards even before the zero day: 29/12/1899 23:00 is -86,400,000 +
  // 82,800,000 = -3,600,000. PartsOf relies on the same rule.
  return (day - ZeroDay).count() * MsPerDay + timeOfDay;
}

TParts PartsOf(std::int64_t ms) {
  const auto sinceZero = milliseconds{ms};
  // Rounds towards the past, not towards zero, so that the remainder is never negative. For -1 the
  // day is -1 and the remainder 86,399,999, giving 29/12/1899 23:59:59.999.
  const auto wholeDays = std::chrono::floor<date::days>(sinceZero);
  const date::year_month_day ymd{ZeroDay + wholeDays};
  const date::hh_mm_ss<milliseconds> time{sinceZero - wholeDays};
  return {int(ymd.year()),
          int(unsigned(ymd.month())),
          int(unsigned(ymd.day())),
          int(time.hours().count()),
          int(time.minutes().count()),
          int(time.seconds().count()),
          int(time.subseconds().count())};
}

// Each run of one placeholder letter takes its part, zero-padded to the run's length (every
// part's range fits its run in the layouts here), written in the room.
std::string_view FormatIn(const TParts& parts, std::string_view layout, TDateTime::TTextRoom& room) {
  char* out = room.data();
  for (std::size_t i = 0; i < layout.size();) {
    const auto part = PartOf(layout[i]);
    if (part == nullptr) {
      *out++ = layout[i++];
      continue;
    }
    // The run's length is the field's width, so "YYYY" takes four characters and "DD" two.
    std::size_t width = 1;
    while (i + width < layout.size() && layout[i + width] == layout[i]) ++width;
    unsigned value = static_cast<unsigned>(parts.*part);
    // Fills the field from its last digit to its first, and zeros appear once the value is used
    // up: year 33 in four places becomes "0033".
    for (std::size_t digit = width; digit-- > 0; value /= 10) out[digit] = static_cast<char>('0' + value % 10);
    out += width;
    i += width;
  }
  // The view points into the room and is not zero-terminated; it is good only while the room lives
  // and is not written again.
  return std::string_view(room.data(), static_cast<std::size_t>(out - room.data()));
}

std::string Format(const TParts& parts, std::string_view layout) {
  TDateTime::TTextRoom room;
  // The text must be copied out here, since the room ends with this call.
  return std::string(FormatIn(parts, layout, room));
}

// The parts of text written exactly in the layout (one digit per placeholder letter),
// or std::nullopt. The date is not checked here.
std::optional<TParts> Match(std::string_view text, std::string_view layout) {
  // With equal lengths one index serves both strings, and trailing characters are refused.
  if (text.size() != layout.size()) return std::nullopt;
  TParts parts;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const auto part = PartOf(layout[i]);
    if (part == nullptr) {
      if (text[i] != layout[i]) return std::nullopt;
    } else {
      if (!IsDigit(text[i])) return std::nullopt;
      // Builds the number digit by digit from the initial 0: "2024" passes through 2, 20, 202 and
      // 2024. Parts the layout does not mention stay 0, so a date alone means midnight.
      parts.*part = parts.*part * 10 + (text[i] - '0');
    }
  }
  return parts;
}

std::optional<TDateTime> ParseLayout(std::string_view text, std::string_view layout) {
  const auto parts = Match(text, layout);
  // Both kinds of failure look the same to the caller, and the fault's text is dropped:
  // "31/02/2024" matches the layout but fails here. Parts that pass lie within the years
  // FromMilliseconds accepts, so the next line does not throw.
  if (!parts || FindPartsFault(*parts)) return std::nullopt;
  return TDateTime::FromMilliseconds(MillisecondsOf(*parts));
}

// What a text's digits past the millisecond do.
enum class TSubMillisecond { Truncate, Round };

// Milliseconds of a fraction written ".d" to ".dddddd"; digits past the third are dropped
// or rounded half up (which may give 1000).
std::optional<int> ParseFraction(std::string_view text, TSubMillisecond rule) {
  // The point counts towards the size, so one to six digits mean 2 to 7 characters; a lone "." is
  // refused.
  if (text.size() < 2 || text.size() > MaxFractionDigits + 1 || text.front() != '.') {
    return std::nullopt;
  }
  int ms = 0;
  for (std::size_t i = 1; i <= 3; ++i) {
    // Missing digits count as zeros on the right: ".5" is 500 milliseconds, not 5.
    const char c = i < text.size() ? text[i] : '0';
    if (!IsDigit(c)) return std::nullopt;
    ms = ms * 10 + (c - '0');
  }
  // These digits do not enter the result directly, yet a non-digit among them still makes the
  // whole text invalid.
  for (std::size_t i = 4; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
  }
  // Index 4 is the fourth digit, which alone decides half up: ".12349" stays 123, ".1235" becomes
  // 124 and ".9995" becomes 1000.
  if (rule == TSubMillisecond::Round && text.size() > 4 && text[4] >= '5') ++ms;
  return ms;
}

// Both bounds are themselves allowed values. This one is a midnight, which DateOnly depends on.
const std::int64_t MinMilliseconds = MillisecondsOf({MinYear, 1, 1, 0, 0, 0, 0});
const std::int64_t MaxMilliseconds = MillisecondsOf({MaxYear, 12, 31, 23, 59, 59, 999});

// Only moves the starting point from ZeroDay to 1970; the wall-clock reading stays the same and no
// zone is applied.
date::local_time<milliseconds> ToLocalTime(std::int64_t ms) {
  return date::local_time<milliseconds>{ZeroDay.time_since_epoch() + milliseconds{ms}};
}

// Splits the text after the 19 characters of date and time; whatever follows must be a fraction,
// so a trailing "Z" is refused.
std::optional<TDateTime> ParseMoment(std::string_view text, TSubMillisecond rule) {
  const std::size_t headLength = WireLayoutWithoutFraction.size();
  const std::size_t separator = WireLayoutWithoutFraction.find('T');
  if (text.size() < headLength) return std::nullopt;
  std::string head(text.substr(0, headLength));
  // A blank separator is changed in a copy, which lets one layout serve both spellings.
  if (head[separator] == ' ') head[separator] = 'T';
  const auto whole = ParseLayout(head, WireLayoutWithoutFraction);
  if (!whole) return std::nullopt;
  const std::string_view fraction = text.substr(headLength);
  if (fraction.empty()) return whole;
  const auto ms = ParseFraction(fraction, rule);
  // Rounding can pass the last allowed moment: 9999-12-31 23:59:59.9996 gains 1000. Testing here
  // gives std::nullopt where FromMilliseconds would throw.
  if (!ms || whole->Milliseconds() + *ms > MaxMilliseconds) return std::nullopt;
  // Adding to the count, not to the parts, lets a fraction of 1000 carry into the second, minute
  // or day.
  return TDateTime::FromMilliseconds(whole->Milliseconds() + *ms);
}

}  // namespace

TDateTime TDateTime::FromParts(int year, int month, int day, int hour, int minute, int second,
                               int millisecond) {
  const TParts parts{year, month, day, hour, minute, second, millisecond};
  if (const auto fault = FindPartsFault(parts)) {
    throw EDateTimeError(time_messages::InvalidDateTime(*fault));
  }
  return TDateTime(MillisecondsOf(parts));
}

TDateTime TDateTime::FromMilliseconds(std::int64_t msSinceZero) {
  if (msSinceZero < MinMilliseconds || msSinceZero > MaxMilliseconds) {
    throw EDateTimeError(time_messages::MillisecondsOutOfYears(msSinceZero));
  }
  // The private constructor does not check its argument, so a count from outside has to come
  // through this method.
  return TDateTime(msSinceZero);
}

TDateTime TDateTime::Now() {
  const auto local = LocalZone::Now();
  // Both terms count from 1970, and ZeroDay's is negative, so subtracting it adds the 25569 days.
  return FromMilliseconds((local.time_since_epoch() - ZeroDay.time_since_epoch()).count());
}

// Each of these accessors breaks down the whole count again.
int TDateTime::Year() const { return PartsOf(FMs).FYear; }
int TDateTime::Month() const { return PartsOf(FMs).FMonth; }
int TDateTime::Day() const { return PartsOf(FMs).FDay; }
int TDateTime::Hour() const { return PartsOf(FMs).FHour; }
int TDateTime::Minute() const { return PartsOf(FMs).FMinute; }
int TDateTime::Second() const { return PartsOf(FMs).FSecond; }
int TDateTime::Millisecond() const { return PartsOf(FMs).FMillisecond; }

TDateTime TDateTime::DateOnly() const {
  // Can skip the range check: the result is the midnight at or before the value, and the lowest
  // allowed value is a midnight. For -1 it is -86,400,000, not 0.
  return TDateTime(std::chrono::floor<date::days>(milliseconds{FMs}).count() * MsPerDay);
}

TDateTime TDateTime::AddDays(std::int64_t days) const { return AddMilliseconds(days * MsPerDay); }
TDateTime TDateTime::AddMilliseconds(std::int64_t milliseconds) const { return FromMilliseconds(FMs + milliseconds); }

std::string TDateTime::ToDateText() const { return Format(PartsOf(FMs), DateLayout); }
// Milliseconds are cut off, not rounded, so 23:59:59.999 is written as 23:59:59.
std::string TDateTime::ToDateTimeText() const { return Format(PartsOf(FMs), DateTimeLayout); }
std::string TDateTime::ToIsoDate() const { return Format(PartsOf(FMs), IsoDateLayout); }
std::string TDateTime::ToWireText() const { return Format(PartsOf(FMs), WireLayout); }
std::string TDateTime::ToSqlText() const { return Format(PartsOf(FMs), SqlLayout); }

std::optional<TDateTime> TDateTime::ParseDateText(std::string_view text) {
  return ParseLayout(text, DateLayout);
}

std::optional<TDateTime> TDateTime::ParseDateTimeText(std::string_view text) {
  return ParseLayout(text, DateTimeLayout);
}

std::optional<TDateTime> TDateTime::ParseIsoDate(std::string_view text) {
  return ParseLayout(text, IsoDateLayout);
}

std::optional<TDateTime> TDateTime::ParseWireText(std::string_view text) {
  return ParseMoment(text, TSubMillisecond::Truncate);
}

std::optional<TDateTime> TDateTime::ParseStoredText(std::string_view text) {
  return ParseMoment(text, TSubMillisecond::Round);
}

TDateTime TDateTime::LocalToUtc() const {
  // The lookup takes whole seconds; rounding down keeps moments before 1970 in their own second as
  // well.
  const auto offset = LocalZone::OffsetOfLocal(std::chrono::floor<std::chrono::seconds>(ToLocalTime(FMs)));
  if (!offset) {
    throw EDateTimeError(time_messages::LocalTimeInGap(ToSqlText()));
  }
  // The offset is local minus UTC, so it is subtracted: 12:00 at -3 hours becomes 15:00. The
  // milliseconds survive because FMs itself is shifted. The range is checked again, so 31/12/9999
  // 22:00 at -3 hours throws.
  return FromMilliseconds(FMs - std::chrono::duration_cast<milliseconds>(*offset).count());
}

std::string TDateTime::ToUtcTimestampText() const {
  // The conversion comes first because the layout ends in 'Z'; its exception for a local time in a
  // gap passes through to the caller.
  return Format(PartsOf(LocalToUtc().FMs), UtcLayout);
}

std::string_view TDateTime::IsoDateIn(TTextRoom& room) const { return FormatIn(PartsOf(FMs), IsoDateLayout, room); }

std::string_view TDateTime::UtcTimestampIn(TTextRoom& room) const {
  return FormatIn(PartsOf(LocalToUtc().FMs), UtcLayout, room);
}

}  // namespace korvane
