/*
 * Writes date-times as text by a pattern such as "dd/mm/yyyy", with the patterns taken from the
 * [Regional] section of an ini file. Format walks the pattern from the left, asks TokenAt for the
 * token at each position and copies a character that starts none. DateTimeText joins the date and
 * time patterns on top of it.
 */
#include "server/erp/RegionalFormat.h"

#include "platform/common/IniFile.h"
#include "platform/common/Text.h"


namespace korvane {

namespace {

struct TFormatToken {
  std::string_view Letters;  // lower case
  int (TDateTime::*Part)() const;
  int Width;  // 0: no padding
  int Modulo;  // 0: the whole part
};

// Longest first, so that "yyyy" wins over "yy" and "zzz" is one token.
constexpr TFormatToken FormatTokens[] = {
    {"yyyy", &TDateTime::Year, 4, 0},   {"yy", &TDateTime::Year, 2, 100},  {"zzz", &TDateTime::Millisecond, 3, 0},
    {"mm", &TDateTime::Month, 2, 0},    {"dd", &TDateTime::Day, 2, 0},     {"hh", &TDateTime::Hour, 2, 0},
    {"nn", &TDateTime::Minute, 2, 0},   {"ss", &TDateTime::Second, 2, 0},  {"m", &TDateTime::Month, 0, 0},
    {"d", &TDateTime::Day, 0, 0},       {"h", &TDateTime::Hour, 0, 0},     {"n", &TDateTime::Minute, 0, 0},
    {"s", &TDateTime::Second, 0, 0},
};

// Ignores case, so "DD/MM/YYYY" works like "dd/mm/yyyy".
bool StartsWithLetters(std::string_view text, std::string_view letters) {
  return text.size() >= letters.size() && EqualsNoCase(text.substr(0, letters.size()), letters);
}

std::string Padded(int value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

// The first match wins, so the result depends on the order of FormatTokens.
const TFormatToken* TokenAt(std::string_view text) {
  for (const TFormatToken& token : FormatTokens) {
    if (StartsWithLetters(text, token.Letters)) return &token;
  }
  return nullptr;
}

}  // namespace

// Each default is the format's own initial value, which an absent key leaves in place.
TRegionalFormat TRegionalFormat::FromIni(const TIniFile& ini) {
  TRegionalFormat format;
  format.ShortDateFormat = ini.ReadString("Regional", "ShortDateFormat", format.ShortDateFormat);
  format.LongTimeFormat = ini.ReadString("Regional", "LongTimeFormat", format.LongTimeFormat);
  return format;
}

// Minutes are "nn"; "mm" is the month even after "hh". Letters have no escape: a "d" inside a word
// becomes the day.
std::string TRegionalFormat::Format(const TDateTime& value, std::string_view format) {
  std::string text;
  while (!format.empty()) {
    if (const TFormatToken* token = TokenAt(format)) {
      int part = (value.*token->Part)();
      // For "yy", 2005 becomes 5, which the width of 2 pads to "05".
      if (token->Modulo != 0) part %= token->Modulo;
      text += Padded(part, token->Width);
      format.remove_prefix(token->Letters.size());
    } else {
      text += format.front();
      format.remove_prefix(1);
    }
  }
  return text;
}

std::string TRegionalFormat::DateTimeText(const TDateTime& value) const {
  std::string text = Format(value, ShortDateFormat);
  // A value at exactly midnight equals its date and gets no time.
  if (value != value.DateOnly()) text += " " + Format(value, LongTimeFormat);
  return text;
}

}  // namespace korvane
