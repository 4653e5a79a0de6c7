#include "platform/time/LocalZone.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "platform/time/DateTime.h"
#include "platform/time/TimeMessages.h"

namespace korvane::LocalZone {
namespace {

// Finding a zone is costly (the system zone reads /etc/localtime's link, a named one is
// searched for in the database), and the system converts every timestamp of a payload, so
// each thread keeps the zone it found last with the TZ value it found it for; the system
// zone is looked up once per process. TZ is still read on every call, so a change made
// with setenv takes effect at once.
const date::time_zone& FindZone(std::string_view name) {
  try {
    if (!name.empty()) return *date::locate_zone(name);
    static const date::time_zone* const systemZone = date::current_zone();
    return *systemZone;
  } catch (const std::exception& error) {
    const std::string source =
        name.empty() ? std::string(time_messages::SystemZone) : time_messages::ZoneNamedByTz(name);
    throw EDateTimeError(time_messages::ZoneNotLoaded(source, error.what()));
  }
}

// The zone named by TZ (with or without the POSIX leading ':'), else the system zone.
const date::time_zone& CurrentZone() {
  const char* variable = std::getenv("TZ");
  std::string_view name = variable != nullptr ? variable : "";
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  thread_local std::string cachedName;
  thread_local const date::time_zone* cachedZone = nullptr;
  if (cachedZone == nullptr || name != cachedName) {
    cachedZone = &FindZone(name);
    cachedName.assign(name);
  }
  return *cachedZone;
}

// Before its first rule the time-zone database gives a zone the local mean time of its
// town (São Paulo's −3:06:28 up to 1914). The system uses the zone's first standard time
// for those years instead, so that they carry a whole-hour offset as every later year does.
struct TEarliestRule {
  date::sys_seconds Start;       // when the zone's first rule begins
  std::chrono::seconds Offset;   // the standard time of that rule
};

std::optional<TEarliestRule> FindEarliestRule(const date::time_zone& zone) {
  const date::sys_info first = zone.get_info(date::sys_days{date::year::min() / 1 / 1});
  if (first.end >= date::sys_days{date::year::max() / 1 / 1}) return std::nullopt;  // one rule for all time
  const date::sys_info next = zone.get_info(first.end);
  return TEarliestRule{first.end, next.offset - std::chrono::duration_cast<std::chrono::seconds>(next.save)};
}

const std::optional<TEarliestRule>& EarliestRule(const date::time_zone& zone) {
  thread_local const date::time_zone* cachedZone = nullptr;
  thread_local std::optional<TEarliestRule> cached;
  if (cachedZone != &zone) {
    cached = FindEarliestRule(zone);
    cachedZone = &zone;
  }
  return cached;
}

// The offset of a stretch of one zone's rules, away from both its changes: a local time that
// falls there has that offset alone, found without a search of the rules. Within a day of a
// change a local time may fall in the gap or the overlap the change makes (no zone shifts by
// a day), so those are left to the rules.
class TSteadyOffset {
public:
  std::optional<std::chrono::seconds> Of(const date::time_zone& zone, date::local_seconds localTime) const {
    if (FZone != &zone) return std::nullopt;
    const date::sys_seconds instant{localTime.time_since_epoch() - FOffset};
    if (instant < FFrom || instant >= FUntil) return std::nullopt;
    return FOffset;
  }
  void Keep(const date::time_zone& zone, const date::sys_info& stretch) {
    constexpr date::days Margin{1};
    FZone = &zone;
    FFrom = stretch.begin + Margin;
    FUntil = stretch.end - Margin;
    FOffset = stretch.offset;
  }

private:
  const date::time_zone* FZone = nullptr;
  date::sys_seconds FFrom;
  date::sys_seconds FUntil;
  std::chrono::seconds FOffset{0};
};

}  // namespace

date::local_time<std::chrono::milliseconds> Now() {
  return ToLocal(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

date::local_time<std::chrono::milliseconds> ToLocal(date::sys_time<std::chrono::milliseconds> instant) {
  const date::time_zone& zone = CurrentZone();
  if (const auto& rule = EarliestRule(zone); rule && instant < rule->Start) {
    return date::local_time<std::chrono::milliseconds>{instant.time_since_epoch() + rule->Offset};
  }
  return zone.to_local(instant);
}

std::optional<std::chrono::seconds> OffsetOfLocal(date::local_seconds localTime) {
  const date::time_zone& zone = CurrentZone();
  if (const auto& rule = EarliestRule(zone);
      rule && date::sys_seconds{localTime.time_since_epoch() - rule->Offset} < rule->Start) {
    return rule->Offset;
  }
  thread_local TSteadyOffset steady;
  if (const auto offset = steady.Of(zone, localTime)) return offset;
  const date::local_info info = zone.get_info(localTime);
  switch (info.result) {
    case date::local_info::unique:
      steady.Keep(zone, info.first);
      return info.first.offset;
    case date::local_info::ambiguous:
      return info.second.offset;
    case date::local_info::nonexistent:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace korvane::LocalZone
