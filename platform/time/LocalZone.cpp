#include "platform/time/LocalZone.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "platform/time/DateTime.h"

namespace korvane::LocalZone {
namespace {

// The zone named by TZ (with or without the POSIX leading ':'), else the system zone.
// The variable is read on every call, so a change made with setenv takes effect at once.
const date::time_zone& CurrentZone() {
  const char* variable = std::getenv("TZ");
  std::string_view name = variable != nullptr ? variable : "";
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  try {
    return name.empty() ? *date::current_zone() : *date::locate_zone(name);
  } catch (const std::exception& error) {
    const std::string source =
        name.empty() ? std::string("the system time zone")
                     : "the time zone \"" + std::string(name) + "\" named by TZ";
    throw EDateTimeError("Cannot load " + source + ": " + error.what());
  }
}

}  // namespace

date::local_time<std::chrono::milliseconds> Now() {
  return ToLocal(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

date::local_time<std::chrono::milliseconds> ToLocal(date::sys_time<std::chrono::milliseconds> instant) {
  return CurrentZone().to_local(instant);
}

std::optional<std::chrono::seconds> OffsetOfLocal(date::local_seconds localTime) {
  const date::local_info info = CurrentZone().get_info(localTime);
  switch (info.result) {
    case date::local_info::unique:
      return info.first.offset;
    case date::local_info::ambiguous:
      return info.second.offset;
    case date::local_info::nonexistent:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace korvane::LocalZone
