#include "platform/time/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace korvane {
namespace {

// Sets TZ for the life of the object and puts the previous value (or its absence) back.
class TScopedTimeZone {
public:
  explicit TScopedTimeZone(const char* zone) {
    // Copied into a string because the pointer from getenv may stop being valid once setenv
    // changes the variable.
    if (const char* previous = std::getenv("TZ")) FPrevious = previous;
    Apply(zone);
  }
  ~TScopedTimeZone() { Apply(FPrevious ? FPrevious->c_str() : nullptr); }
  // A copy would restore TZ a second time, perhaps after another guard had set it.
  TScopedTimeZone(const TScopedTimeZone&) = delete;
  TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
  static void Apply(const char* zone) {
    if (zone != nullptr) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library read TZ again; changing the variable alone need not affect later
    // local-time calls.
    tzset();
  }
  std::optional<std::string> FPrevious;
};

// A local wall time in Sao Paulo and its UTC timestamp text.
struct TUtcCase {
  const char* FLocal;  // wire form
  const char* FUtc;
  const char* FWhy;
};

// Checked against the system tzdb: DST began 2018-11-04 00:00 (-03 -> -02) and ended
// 2019-02-17 00:00, when clocks went back to 2019-02-16 23:00 (-02 -> -03).
const TUtcCase SaoPauloCases[] = {
    {"2018-07-01T12:00:00.000", "2018-07-01T15:00:00.000Z", "winter, -03"},
    {"2019-01-10T12:00:00.000", "2019-01-10T14:00:00.000Z", "summer, -02"},
    {"2024-03-05T23:30:00.000", "2024-03-06T02:30:00.000Z", "no more DST, -03; the date moves"},
    {"2018-11-03T23:59:59.999", "2018-11-04T02:59:59.999Z", "last moment before the gap"},
    {"2018-11-04T01:00:00.000", "2018-11-04T03:00:00.000Z", "first moment after the gap"},
    {"2019-02-16T22:59:59.999", "2019-02-17T00:59:59.999Z", "last moment before the overlap"},
    {"2019-02-16T23:00:00.000", "2019-02-17T02:00:00.000Z", "overlap taken as standard time"},
    {"2019-02-16T23:30:00.000", "2019-02-17T02:30:00.000Z", "overlap taken as standard time"},
    {"2019-02-16T23:59:59.999", "2019-02-17T02:59:59.999Z", "overlap taken as standard time"},
    {"2019-02-17T00:00:00.000", "2019-02-17T03:00:00.000Z", "after the overlap"},
};

TEST(LocalToUtc, SaoPauloAroundItsDaylightSavingChanges) {
  const TScopedTimeZone zone("America/Sao_Paulo");
  for (const TUtcCase& c : SaoPauloCases) {
    // Dereferenced unchecked, so the table's texts must be valid wire forms.
    const TDateTime local = *TDateTime::ParseWireText(c.FLocal);
    EXPECT_EQ(local.ToUtcTimestampText(), c.FUtc) << c.FLocal << " (" << c.FWhy << ")";
    // The converted value's wire text has no zone mark; adding Z lets both routes be held to the
    // same expected text.
    EXPECT_EQ(local.LocalToUtc().ToWireText() + "Z", c.FUtc) << c.FLocal;
  }
}

// Clocks jumped from 00:00 to 01:00 that night, so the first, a middle and the last millisecond of
// the missing hour are tried. Both conversions must throw, and the message must quote the local
// time in its SQL form, such as 2018-11-04 00:30:00.000.
TEST(LocalToUtc, TimeInsideTheSpringGapIsAnErrorNamingIt) {
  const TScopedTimeZone zone("America/Sao_Paulo");
  for (const char* text : {"2018-11-04T00:00:00.000", "2018-11-04T00:30:00.000", "2018-11-04T00:59:59.999"}) {
    const TDateTime local = *TDateTime::ParseWireText(text);
    try {
      local.LocalToUtc();
      ADD_FAILURE() << text << " converted although it does not exist";
    } catch (const EDateTimeError& error) {
      EXPECT_NE(std::string(error.what()).find(local.ToSqlText()), std::string::npos) << error.what();
    }
    EXPECT_THROW(local.ToUtcTimestampText(), EDateTimeError);
  }
}

// A conversion keeps the offset of the stretch between two changes it fell in: a time near a
// change, or in its gap, converted just after one from deep inside either neighbouring
// stretch still gets its own answer.
TEST(LocalToUtc, TimesNearAChangeAfterOnesDeepInsideTheStretchesBesideIt) {
  const TScopedTimeZone zone("America/Sao_Paulo");
  const char* const primers[] = {"2018-10-20T12:00:00.000", "2018-11-20T12:00:00.000", "2019-02-01T12:00:00.000",
                                 "2019-03-01T12:00:00.000"};
  for (const char* primer : primers) {
    for (const TUtcCase& c : SaoPauloCases) {
      TDateTime::ParseWireText(primer)->LocalToUtc();
      EXPECT_EQ(TDateTime::ParseWireText(c.FLocal)->ToUtcTimestampText(), c.FUtc) << c.FLocal << " after " << primer;
    }
    TDateTime::ParseWireText(primer)->LocalToUtc();
    EXPECT_THROW(TDateTime::ParseWireText("2018-11-04T00:30:00.000")->LocalToUtc(), EDateTimeError) << primer;
  }
}

// Before a zone's first rule the time-zone database has only the town's local mean time
// (São Paulo −3:06:28 up to 1914, Lisbon −0:36:45 up to 1912); those years take the first
// rule's standard time instead, with no gap where the rule begins.
TEST(LocalToUtc, YearsBeforeTheZonesFirstRuleTakeItsStandardTime) {
  struct TCase {
    const char* Zone;
    TDateTime Local;
    const char* Utc;
  };
  const TCase cases[] = {
      {"America/Sao_Paulo", TDateTime(), "1899-12-30T03:00:00.000Z"},
      {"America/Sao_Paulo", TDateTime::FromParts(1914, 1, 1, 0, 3), "1914-01-01T03:03:00.000Z"},
      {"America/Sao_Paulo", TDateTime::FromParts(1914, 1, 1, 0, 10), "1914-01-01T03:10:00.000Z"},
      {"Europe/Lisbon", TDateTime(), "1899-12-30T00:00:00.000Z"},
      {"Etc/UTC", TDateTime(), "1899-12-30T00:00:00.000Z"},
  };
  for (const TCase& c : cases) {
    const TScopedTimeZone zone(c.Zone);
    EXPECT_EQ(c.Local.ToUtcTimestampText(), c.Utc) << c.Zone << " " << c.Local.ToSqlText();
  }
}

// Each block ends its guard before the next begins, so the zones never nest. An unknown name must
// throw rather than pass silently as UTC.
TEST(LocalToUtc, ZoneNamesAndFallbacks) {
  const TDateTime local = TDateTime::FromParts(2024, 3, 5, 23, 30);
  {
    const TScopedTimeZone zone(":America/Sao_Paulo");  // POSIX form with a leading colon
    EXPECT_EQ(local.ToUtcTimestampText(), "2024-03-06T02:30:00.000Z");
  }
  {
    const TScopedTimeZone zone("Etc/UTC");
    EXPECT_EQ(local.LocalToUtc(), local);
  }
  {
    const TScopedTimeZone zone("Nowhere/Atlantis");
    try {
      local.LocalToUtc();
      ADD_FAILURE() << "an unknown zone converted";
    } catch (const EDateTimeError& error) {
      EXPECT_NE(std::string(error.what()).find("Nowhere/Atlantis"), std::string::npos) << error.what();
    }
  }
  {
    const TScopedTimeZone zone(nullptr);  // the system zone
    EXPECT_NO_THROW(local.LocalToUtc());
  }
}

// Takes UTC readings before and after Now and expects its converted value between them, bounds
// included, since all three may fall in the same millisecond.
TEST(LocalToUtc, NowIsTheLocalTimeOfTheCurrentInstant) {
  const TScopedTimeZone zone("America/Sao_Paulo");
  const std::int64_t unixEpoch = TDateTime::FromParts(1970, 1, 1).Milliseconds();
  auto utcNow = [unixEpoch] {
    // Floored to milliseconds so that the count can be added to the 1970 offset, which is in the
    // same unit.
    const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    return TDateTime::FromMilliseconds(unixEpoch + now.time_since_epoch().count());
  };
  const TDateTime before = utcNow();
  const TDateTime now = TDateTime::Now();
  const TDateTime after = utcNow();
  EXPECT_LE(before, now.LocalToUtc());
  EXPECT_LE(now.LocalToUtc(), after);
}

}  // namespace
}  // namespace korvane
