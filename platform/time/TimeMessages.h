#pragma once
// The date-time layer's own texts: why parts, a count of milliseconds or a local time make
// no date-time, and why the time zone could not be loaded.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::time_messages {

// part: "year", "month" …
std::string PartOutOfRange(std::string_view part, int value, int least, int most);
std::string DayOutOfMonth(int day, int lastDay, int month, int year);
std::string InvalidDateTime(std::string_view fault);  // "Invalid date-time: " + fault
std::string MillisecondsOutOfYears(std::int64_t milliseconds);
std::string LocalTimeInGap(std::string_view localTime);
inline constexpr std::string_view SystemZone = "the system time zone";
std::string ZoneNamedByTz(std::string_view name);
std::string ZoneNotLoaded(std::string_view zone, std::string_view reason);

}  // namespace korvane::time_messages
