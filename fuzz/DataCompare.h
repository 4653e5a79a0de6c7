#pragma once
// Exact comparisons of the data layer's values for the fuzz targets, and the round trip of
// a wire list (dataset list, delta list): read from JSON, written, read again.

#include "fuzz/FuzzSupport.h"
#include "platform/data/DataError.h"
#include "platform/data/Field.h"
#include "platform/json/JsonValue.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace korvane::fuzz {

inline bool SameFieldDefs(const std::vector<TFieldDef>& a, const std::vector<TFieldDef>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Name != b[i].Name || a[i].Type != b[i].Type || a[i].Size != b[i].Size || a[i].Key != b[i].Key ||
        a[i].Required != b[i].Required)
      return false;
  }
  return true;
}

// The exact value of a decimal text (a JSON number) written out in plain digits with a
// point, without leading or trailing zeros ("1.5E+2" → "150.", "-0.0" → "."), or
// std::nullopt when its exponent has more than four digits. Slow and simple: the
// reference the data layer's decimal comparisons are checked against.
inline std::optional<std::string> PlainDecimal(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  long exponent = 0;
  if (const auto e = text.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    const bool minus = digits.starts_with('-');
    if (minus || digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    exponent = std::stol(std::string(digits)) * (minus ? -1 : 1);
    text = text.substr(0, e);
  }
  std::string digits;
  long point = static_cast<long>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') point = static_cast<long>(i);
    else digits += text[i];
  }
  point += exponent;  // the digits before `point` are the whole part
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  if (point > static_cast<long>(digits.size())) digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
  std::string whole = digits.substr(0, static_cast<std::size_t>(point));
  std::string fraction = digits.substr(static_cast<std::size_t>(point));
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  fraction.erase(fraction.find_last_not_of('0') + 1);
  const std::string magnitude = whole + "." + fraction;
  return (negative && magnitude != "." ? "-" : "") + magnitude;
}

// TList is TDataSetList or TDeltaList: FromJson, ToJson, and Same(list, list) comparing
// what was read. What the reader accepts, the writer must write; written and read again
// it must be equal, and written again the same bytes. Returns what was read, if anything.
template <class TList, class TSame>
std::optional<TList> CheckWireListRoundTrip(std::string_view text, TSame same) {
  const auto json = TJsonValue::TryParse(text);
  if (!json) return std::nullopt;
  std::optional<TList> first;
  try {
    first = TList::FromJson(*json);
  } catch (const EDataError&) {
    return std::nullopt;
  }
  std::string written;
  try {
    written = first->ToJson().ToString();
  } catch (const std::exception& error) {
    Mismatch(std::string("what was read cannot be written: ") + error.what(), text);
  }
  std::optional<TList> second;
  try {
    second = TList::FromJson(TJsonValue::Parse(written));
  } catch (const std::exception& error) {
    Mismatch(std::string("what was written cannot be read: ") + error.what(), text, written);
  }
  if (!same(*first, *second)) Mismatch("what was written reads back otherwise", text, written);
  const std::string rewritten = second->ToJson().ToString();
  if (rewritten != written) Mismatch("writing what was read back gives other bytes", written, rewritten);
  return first;
}

}  // namespace korvane::fuzz
