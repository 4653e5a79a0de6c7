#include "platform/data/FieldValue.h"

#include "platform/common/Text.h"
#include "platform/data/DataError.h"
#include "platform/json/JsonText.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <type_traits>

namespace korvane {

namespace {

std::optional<double> ParseDouble(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A double that is a whole number inside the 64-bit range, as that number.
std::optional<std::int64_t> WholeDouble(double value) {
  // 2^63 is exactly representable; every double below it in magnitude converts safely.
  constexpr double KLimit = 9223372036854775808.0;
  if (!std::isfinite(value) || std::trunc(value) != value || value < -KLimit || value >= KLimit) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// Plain decimal text in a canonical form ("007.50" → "7.5", "-0.0" → "0"); std::nullopt
// for text with an exponent.
std::optional<std::string> CanonicalDecimal(std::string_view text) {
  if (text.find_first_of("eE") != std::string_view::npos) return std::nullopt;
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string result(whole.empty() ? "0" : whole);
  if (!fraction.empty()) result += "." + std::string(fraction);
  if (negative && result != "0") result.insert(0, "-");
  return result;
}

std::int64_t DecimalTextToInt64(const std::string& text) {
  if (!IsDecimalText(text)) throw EDataError("'" + text + "' is not a number");
  if (text.find_first_of("eE") != std::string::npos) {
    if (auto whole = WholeDouble(*ParseDouble(text))) return *whole;
    throw EDataError("'" + text + "' is not a whole number in the 64-bit range");
  }
  const std::size_t dot = text.find('.');
  const std::string_view whole = std::string_view(text).substr(0, dot);
  if (dot != std::string::npos && text.find_first_not_of('0', dot + 1) != std::string::npos) {
    throw EDataError("'" + text + "' is not a whole number");
  }
  if (const auto value = ParseInteger(whole)) return *value;
  throw EDataError("'" + text + "' is outside the 64-bit range");
}

std::string NumberForMessage(double value) { return std::isfinite(value) ? FormatDouble(value) : "NaN or infinity"; }

// The value as text, taking a string's own text instead of copying it.
std::string TakeText(TFieldValue value) {
  if (auto* text = std::get_if<std::string>(&value)) return std::move(*text);
  return ValueToText(value);
}

std::string PadToSize(std::string text, int size) {
  const std::size_t length = Utf8Length(text);
  if (size > 0 && length < static_cast<std::size_t>(size)) text.append(static_cast<std::size_t>(size) - length, ' ');
  return text;
}

TFieldValue ToDecimal(const TFieldDef& field, TFieldValue value) {
  if (auto* text = std::get_if<std::string>(&value)) {
    if (!IsDecimalText(*text)) FailField(field, "'" + *text + "' is not a decimal number");
    return value;
  }
  if (auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  if (auto* real = std::get_if<double>(&value)) {
    if (!std::isfinite(*real)) FailField(field, "an infinite or NaN value has no decimal form");
    return FormatDouble(*real);
  }
  FailField(field, "a date-time is not a decimal number");
}

TFieldValue ToInteger(const TFieldDef& field, TFieldValue value) {
  if (std::holds_alternative<std::int64_t>(value)) return value;
  if (auto* real = std::get_if<double>(&value)) {
    if (auto whole = WholeDouble(*real)) return *whole;
    FailField(field, NumberForMessage(*real) + " is not a whole number in the 64-bit range");
  }
  if (auto* text = std::get_if<std::string>(&value)) {
    return WithContext([&] { return "Field '" + field.Name + "' (integer)"; },
                       [&] { return DecimalTextToInt64(*text); });
  }
  FailField(field, "a date-time is not a whole number");
}

TFieldValue ToFloat(const TFieldDef& field, TFieldValue value) {
  if (std::holds_alternative<double>(value)) return value;
  if (auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
  if (auto* text = std::get_if<std::string>(&value)) {
    if (auto real = ParseDouble(*text); real && IsDecimalText(*text)) return *real;
    FailField(field, "'" + *text + "' is not a number");
  }
  FailField(field, "a date-time is not a number");
}

TFieldValue ToDateTime(const TFieldDef& field, TFieldValue value) {
  if (std::holds_alternative<TDateTime>(value)) return value;
  if (auto* text = std::get_if<std::string>(&value)) {
    if (auto parsed = TDateTime::ParseWireText(*text)) return *parsed;
    FailField(field, "'" + *text + "' is not a date-time (YYYY-MM-DDTHH:MM:SS.zzz)");
  }
  FailField(field, "a number is not a date-time");
}

TFieldValue ToBlob(const TFieldDef& field, TFieldValue value) {
  if (std::holds_alternative<std::string>(value)) return value;
  FailField(field, "expects bytes, got " + std::string(ValueKindName(value)));
}

}  // namespace

bool IsDecimalText(std::string_view text) { return json_text::IsNumber(text); }

[[noreturn]] void FailField(const TFieldDef& field, const std::string& detail) {
  throw EDataError("Field '" + field.Name + "' (" + std::string(FieldTypeName(field.Type)) + "): " + detail);
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string FormatDouble(double value) {
  if (!std::isfinite(value)) throw EDataError("An infinite or NaN number has no text form");
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string_view ValueKindName(const TFieldValue& value) {
  constexpr std::string_view KNames[] = {"null", "integer", "float", "text", "date-time"};
  return KNames[value.index()];
}

std::string ValueToText(const TFieldValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return {};
        else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(v);
        else if constexpr (std::is_same_v<T, double>) return FormatDouble(v);
        else if constexpr (std::is_same_v<T, std::string>) return v;
        else return v.ToWireText();
      },
      value);
}

double ValueToDouble(const TFieldValue& value) {
  if (IsNull(value)) return 0;
  if (auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
  if (auto* real = std::get_if<double>(&value)) return *real;
  if (auto* text = std::get_if<std::string>(&value)) {
    if (auto parsed = ParseDouble(*text); parsed && IsDecimalText(*text)) return *parsed;
    throw EDataError("'" + *text + "' is not a number");
  }
  throw EDataError("A date-time is not a number");
}

std::int64_t ValueToInt64(const TFieldValue& value) {
  if (IsNull(value)) return 0;
  if (auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  if (auto* real = std::get_if<double>(&value)) {
    if (auto whole = WholeDouble(*real)) return *whole;
    throw EDataError(NumberForMessage(*real) + " is not a whole number in the 64-bit range");
  }
  if (auto* text = std::get_if<std::string>(&value)) return DecimalTextToInt64(*text);
  throw EDataError("A date-time is not a whole number");
}

TDateTime ValueToDateTime(const TFieldValue& value) {
  if (IsNull(value)) return TDateTime();
  if (auto* moment = std::get_if<TDateTime>(&value)) return *moment;
  if (auto* text = std::get_if<std::string>(&value)) {
    if (auto parsed = TDateTime::ParseWireText(*text)) return *parsed;
    throw EDataError("'" + *text + "' is not a date-time (YYYY-MM-DDTHH:MM:SS.zzz)");
  }
  throw EDataError("A number is not a date-time");
}

TFieldValue CoerceToField(const TFieldDef& field, TFieldValue value) {
  if (IsNull(value)) return value;
  switch (field.Type) {
    case TFieldType::Decimal: return ToDecimal(field, std::move(value));
    case TFieldType::Integer: return ToInteger(field, std::move(value));
    case TFieldType::Float: return ToFloat(field, std::move(value));
    case TFieldType::DateTime: return ToDateTime(field, std::move(value));
    case TFieldType::String:
    case TFieldType::Memo: return TakeText(std::move(value));
    case TFieldType::FixedString: return PadToSize(TakeText(std::move(value)), field.Size);
    case TFieldType::Blob: return ToBlob(field, std::move(value));
  }
  FailField(field, "unknown field type");
}

bool SameValue(TFieldType type, const TFieldValue& a, const TFieldValue& b) {
  if (type == TFieldType::Decimal) {
    const auto* textA = std::get_if<std::string>(&a);
    const auto* textB = std::get_if<std::string>(&b);
    if (textA && textB) {
      auto canonicalA = CanonicalDecimal(*textA);
      auto canonicalB = CanonicalDecimal(*textB);
      if (canonicalA && canonicalB) return *canonicalA == *canonicalB;
      return ParseDouble(*textA) == ParseDouble(*textB);
    }
  }
  return a == b;
}

}  // namespace korvane
