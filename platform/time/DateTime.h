#pragma once
// The date-time value the system passes around: a local wall-clock time with
// milliseconds and no time zone. The zero value is 30/12/1899 00:00:00.000.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

class EDateTimeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TDateTime {
public:
  TDateTime() = default;  // 30/12/1899 00:00:00.000

  // Throws EDateTimeError when a part is out of range.
  static TDateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0, int millisecond = 0);
  // Milliseconds since 30/12/1899 00:00:00.000 (negative before it). Throws EDateTimeError
  // outside the years 1 to 9999, which the text forms cannot write.
  static TDateTime FromMilliseconds(std::int64_t msSinceZero);
  // The host's current local time.
  static TDateTime Now();

  std::int64_t Milliseconds() const { return FMs; }
  bool IsZero() const { return FMs == 0; }
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int Millisecond() const;
  TDateTime DateOnly() const;  // midnight of the same day
  // The moment so many days (milliseconds) later, earlier when negative; days are whole
  // 24-hour days of the wall clock. Throws EDateTimeError outside the years 1 to 9999.
  TDateTime AddDays(std::int64_t days) const;
  TDateTime AddMilliseconds(std::int64_t milliseconds) const;

  std::string ToDateText() const;      // DD/MM/YYYY
  std::string ToDateTimeText() const;  // DD/MM/YYYY HH:MM:SS
  std::string ToIsoDate() const;       // YYYY-MM-DD
  std::string ToWireText() const;      // YYYY-MM-DDTHH:MM:SS.zzz (the protocol's form)
  std::string ToSqlText() const;       // YYYY-MM-DD HH:MM:SS.zzz (how SQLite stores it)

  // Parsers return std::nullopt for text that is not exactly in their form or not a real date.
  static std::optional<TDateTime> ParseDateText(std::string_view text);      // DD/MM/YYYY
  static std::optional<TDateTime> ParseDateTimeText(std::string_view text);  // DD/MM/YYYY HH:MM:SS
  static std::optional<TDateTime> ParseIsoDate(std::string_view text);       // YYYY-MM-DD
  // YYYY-MM-DDTHH:MM:SS[.zzz]; also accepts a blank instead of T, and fractions of 1 to 6
  // digits (databases write them so), truncated to milliseconds.
  static std::optional<TDateTime> ParseWireText(std::string_view text);
  // The same text as a database keeps a moment: digits past the millisecond are rounded
  // half up, as a TIMESTAMP(3) column stores a finer moment (which may reach the next second).
  static std::optional<TDateTime> ParseStoredText(std::string_view text);

  // Local wall time to UTC with the host's time-zone rules (the TZ variable when set).
  // A local time inside a daylight-saving gap throws EDateTimeError; a local time that
  // occurs twice is taken as standard time.
  TDateTime LocalToUtc() const;
  // yyyy-mm-ddThh:nn:ss.zzzZ of LocalToUtc().
  std::string ToUtcTimestampText() const;

  // ToIsoDate's and ToUtcTimestampText's texts written into the caller's room, for writing
  // many without a string each; what they return lies in the room.
  static constexpr std::size_t TextRoomSize = 24;
  using TTextRoom = std::array<char, TextRoomSize>;
  std::string_view IsoDateIn(TTextRoom& room) const;
  std::string_view UtcTimestampIn(TTextRoom& room) const;

  friend auto operator<=>(const TDateTime&, const TDateTime&) = default;

private:
  explicit TDateTime(std::int64_t ms) : FMs(ms) {}
  std::int64_t FMs = 0;
};

}  // namespace korvane
