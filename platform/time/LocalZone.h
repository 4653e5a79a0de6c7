#pragma once
// The host's time-zone rules: the one place that knows where they come from (the TZ
// variable when set, else the system zone), so another host needs only this file redone.

#include <chrono>
#include <optional>

#include <date/date.h>

namespace korvane::LocalZone {

// The local wall time now, to the millisecond.
date::local_time<std::chrono::milliseconds> Now();

// The local wall time at an instant, to the millisecond.
date::local_time<std::chrono::milliseconds> ToLocal(date::sys_time<std::chrono::milliseconds> instant);

// Before a zone's first rule (its local mean time in the time-zone database) both take the
// standard offset of that first rule.

// The offset from UTC (local minus UTC) that applies to a local wall time, or
// std::nullopt when that time does not exist (a daylight-saving gap). A local time that
// occurs twice takes the offset of the later UTC instant, which at the end of daylight
// saving is standard time. Throws EDateTimeError when the zone cannot be found.
std::optional<std::chrono::seconds> OffsetOfLocal(date::local_seconds localTime);

}  // namespace korvane::LocalZone
