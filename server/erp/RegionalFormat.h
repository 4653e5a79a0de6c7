#pragma once
// The server machine's regional date and time form, as the ERP common services write the
// database server's dates: the short date, then a blank and the long time unless the time
// is exactly midnight. A setting of config.ini ([Regional] ShortDateFormat and
// LongTimeFormat); day/month/year and the 24-hour clock by default.
//
// Format letters (letter case ignored): yyyy yy (year), mm m (month), dd d (day),
// hh h (hour, 0-23), nn n (minute), ss s (second), zzz (millisecond); a doubled letter
// pads with a zero. Any other character is written as it stands.

#include "platform/time/DateTime.h"

#include <string>
#include <string_view>

namespace korvane {

class TIniFile;

struct TRegionalFormat {
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongTimeFormat = "hh:nn:ss";

  // [Regional] ShortDateFormat and LongTimeFormat; the defaults for absent keys.
  static TRegionalFormat FromIni(const TIniFile& ini);

  // The value written with one format.
  static std::string Format(const TDateTime& value, std::string_view format);
  // The short date, and " " + the long time unless the value is exactly midnight.
  std::string DateTimeText(const TDateTime& value) const;
};

}  // namespace korvane
