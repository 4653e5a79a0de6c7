/*
 * Builds the wording of date-time and time-zone errors by joining strings; some functions return
 * whole messages and others fragments to be placed inside them.
 */
#include "platform/time/TimeMessages.h"

namespace korvane::time_messages {

// Returns a bare clause without the "Invalid date-time" prefix, which FromParts adds through
// InvalidDateTime.
std::string PartOutOfRange(std::string_view part, int value, int least, int most) {
  return std::string(part) + " " + std::to_string(value) + " is not between " + std::to_string(least) + " and " +
         std::to_string(most);
}
std::string DayOutOfMonth(int day, int lastDay, int month, int year) {
  return "day " + std::to_string(day) + " is not between 1 and " + std::to_string(lastDay) + " in month " +
         std::to_string(month) + " of " + std::to_string(year);
}
std::string InvalidDateTime(std::string_view fault) { return "Invalid date-time: " + std::string(fault); }
// Already carries the prefix, so it must not be wrapped in InvalidDateTime again.
std::string MillisecondsOutOfYears(std::int64_t milliseconds) {
  return InvalidDateTime(std::to_string(milliseconds) +
                         " milliseconds from 30/12/1899 lies outside the years 1 to 9999");
}
std::string LocalTimeInGap(std::string_view localTime) {
  return "The local time " + std::string(localTime) +
         " does not exist in this time zone (it falls in a daylight-saving gap)";
}
// Starts in lower case because ZoneNotLoaded puts it after "Cannot load".
std::string ZoneNamedByTz(std::string_view name) { return "the time zone \"" + std::string(name) + "\" named by TZ"; }
std::string ZoneNotLoaded(std::string_view zone, std::string_view reason) {
  return "Cannot load " + std::string(zone) + ": " + std::string(reason);
}

}  // namespace korvane::time_messages
