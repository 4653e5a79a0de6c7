// The decimal text readers of the data layer (platform/data/FieldValue.h) on any two
// texts a and b (the input split at its first line break):
// - a decimal field keeps any decimal text (a JSON number the JSON reader takes) exactly,
//   and refuses the rest;
// - an integer field, and ValueToInt64, read the whole number the text names, and refuse
//   only what is no whole number of 64 bits; both agree;
// - a float field, and ValueToDouble, read strtod's double;
// - SameValue compares decimals by their exact value (checked against PlainDecimal).

#include "fuzz/DataCompare.h"
#include "platform/common/Text.h"
#include "platform/data/FieldValue.h"
#include "platform/json/JsonText.h"

#include <cmath>
#include <cstdlib>

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

const TFieldDef DecimalField{"VALOR", TFieldType::Decimal};
const TFieldDef IntegerField{"QTDE", TFieldType::Integer};
const TFieldDef FloatField{"PESO", TFieldType::Float};

template <class T>
std::optional<T> Coerced(const TFieldDef& field, const std::string& text) {
  try {
    return std::get<T>(CoerceToField(field, text));
  } catch (const EDataError&) {
    return std::nullopt;
  }
}

template <class TRead>
auto ReadOrNothing(TRead read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const EDataError&) {
    return std::nullopt;
  }
}

void CheckDecimal(const std::string& text) {
  const auto kept = Coerced<std::string>(DecimalField, text);
  if (kept.has_value() != json_text::IsReadableNumber(text))
    Mismatch("a decimal field takes other texts than the JSON numbers the reader takes", text);
  if (kept && *kept != text) Mismatch("a decimal field changed the text", text, *kept);
}

void CheckInteger(const std::string& text) {
  const auto coerced = Coerced<std::int64_t>(IntegerField, text);
  const auto read = ReadOrNothing([&] { return ValueToInt64(text); });
  if (coerced != read) Mismatch("an integer field and ValueToInt64 read differently", text);
  const auto plain = IsDecimalText(text) ? fuzz::PlainDecimal(text) : std::nullopt;
  if (!plain) return;
  if (coerced) {
    if (fuzz::PlainDecimal(std::to_string(*coerced)) != *plain)
      Mismatch("an integer field read another number than the text", text, std::to_string(*coerced));
    return;
  }
  const bool whole = plain->ends_with('.');
  const std::string digits = plain->substr(0, plain->size() - 1);
  if (whole && ParseInteger(digits.empty() ? "0" : digits)) Mismatch("an integer field refused a 64-bit whole number", text);
}

void CheckFloat(const std::string& text) {
  const auto coerced = Coerced<double>(FloatField, text);
  const auto read = ReadOrNothing([&] { return ValueToDouble(text); });
  if (coerced.has_value() != read.has_value() || (coerced && *coerced != *read))
    Mismatch("a float field and ValueToDouble read differently", text);
  if (coerced && (!IsDecimalText(text) || *coerced != std::strtod(text.c_str(), nullptr)))
    Mismatch("a float field read another double than strtod", text);
}

void CheckSameValue(const std::string& a, const std::string& b) {
  if (!IsDecimalText(a) || !IsDecimalText(b)) return;
  const bool same = SameValue(TFieldType::Decimal, a, b);
  if (same != SameValue(TFieldType::Decimal, b, a)) Mismatch("SameValue is not symmetric", a, b);
  if (!SameValue(TFieldType::Decimal, a, a)) Mismatch("SameValue finds a decimal unlike itself", a);
  const auto plainA = fuzz::PlainDecimal(a);
  const auto plainB = fuzz::PlainDecimal(b);
  if (plainA && plainB && same != (*plainA == *plainB))
    Mismatch(same ? "SameValue finds two different decimals equal" : "SameValue finds two equal decimals different", a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::Text(data, size);
  const std::string a(fuzz::TakeUntil(input, '\n'));
  const std::string b(input);
  for (const std::string& text : {a, b}) {
    CheckDecimal(text);
    CheckInteger(text);
    CheckFloat(text);
  }
  CheckSameValue(a, b);
  return 0;
}
