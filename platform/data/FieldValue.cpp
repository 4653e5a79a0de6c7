/*
 * Converts field values between the alternatives of TFieldValue, either for a reader (the ValueTo
 * functions) or into the form a field stores (CoerceToField, which hands over to one helper per
 * type or group of types). Both routes share the parsing helpers, so text is judged by the same
 * rules. Whole numbers and decimal comparison work on exact digits rather than on doubles, so
 * large values lose nothing. Nulls are dealt with first on both routes: readers give an empty or
 * zero result, while coercion keeps the null.
 */
#include "platform/data/FieldValue.h"

#include "platform/common/Text.h"
#include "platform/data/DataError.h"
#include "platform/data/DataMessages.h"
#include "platform/json/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <type_traits>

namespace korvane {

namespace {

// The whole text must be used up: "12abc" stops at the "a" and gives nothing. std::from_chars also
// accepts "inf" and "nan", which is why callers ask IsDecimalText as well.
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
  // The bounds differ on purpose: -2^63 is a valid 64-bit integer, 2^63 is one too many. Casting a
  // double outside the range is undefined behaviour, so the test must come before the cast. 3.0
  // gives 3; 3.5 gives nothing.
  if (!std::isfinite(value) || std::trunc(value) != value || value < -KLimit || value >= KLimit) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// The exact value of decimal text: its significant digits, without leading or trailing
// zeros (none for zero), and the power of ten of the last one ("245.50" → 2455 × 10^-1).
struct TExactDecimal {
  bool FNegative = false;
  std::string FDigits;
  std::int64_t FExponent = 0;
  // Comparing member by member is enough because a value has one form here: outer zeros are
  // stripped, and zero is the default object whatever its sign.
  friend bool operator==(const TExactDecimal&, const TExactDecimal&) = default;
};

// std::nullopt for text that is no decimal, and for an exponent beyond ±2^53, which no
// value this system keeps comes near (and which keeps the arithmetic below from overflowing).
std::optional<TExactDecimal> ExactDecimal(std::string_view text) {
  // The steps below rely on this check: the text is not empty, and an "e" is followed by at least
  // one digit, so front() has a character to read.
  if (!IsDecimalText(text)) return std::nullopt;
  constexpr std::int64_t ExponentLimit = std::int64_t{1} << 53;
  TExactDecimal exact;
  exact.FNegative = text.front() == '-';
  if (exact.FNegative) text.remove_prefix(1);
  const std::size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  const std::size_t dot = mantissa.find('.');
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  // For "-1.50e3" the digits are "150" and the exponent is 3 less 2 fraction digits, so 1;
  // dropping the trailing zero gives "15" and 2, that is -15 × 10^2.
  exact.FDigits = std::string(mantissa.substr(0, dot)) + std::string(fraction);
  // When there are only zeros, find_first_not_of returns npos; the minimum turns that into the
  // length, and the whole text is erased.
  exact.FDigits.erase(0, std::min(exact.FDigits.find_first_not_of('0'), exact.FDigits.size()));
  if (exact.FDigits.empty()) return TExactDecimal();  // zero, whatever its sign and exponent
  if (e != std::string_view::npos) {
    std::string_view power = text.substr(e + 1);
    if (power.front() == '+') power.remove_prefix(1);
    const auto parsed = ParseInteger(power);
    if (!parsed || *parsed > ExponentLimit || *parsed < -ExponentLimit) return std::nullopt;
    exact.FExponent = *parsed;
  }
  exact.FExponent -= static_cast<std::int64_t>(fraction.size());
  // Ends before the digits run out, since the first one is known not to be zero.
  while (exact.FDigits.back() == '0') {
    exact.FDigits.pop_back();
    ++exact.FExponent;
  }
  return exact;
}

// The digits of a signed 64-bit number have at most this many.
constexpr std::size_t Int64Digits = 19;

std::int64_t DecimalTextToInt64(const std::string& text) {
  // Plain digits, as a whole-number column's text nearly always is, need no exact reading.
  if (const auto plain = ParseInteger(text)) return *plain;
  if (!IsDecimalText(text)) throw EDataError(data_messages::NotANumber(text));
  const auto exact = ExactDecimal(text);
  if (!exact) throw EDataError(data_messages::NotWholeIn64(text));
  // Trailing zeros are gone by now, so a negative exponent means a real fraction: "2.50" is 25 ×
  // 10^-1 and is refused, "2.00" is 2 × 10^0 and passes.
  if (exact->FExponent < 0) throw EDataError(data_messages::NotWhole(text));
  if (exact->FDigits.empty()) return 0;
  const auto zeros = static_cast<std::uint64_t>(exact->FExponent);
  // Tested before the zeros are written out, as an exponent may run to 2^53 and would ask for a
  // text that long. "1e18" makes 19 digits and goes on; "1e19" makes 20 and is refused.
  if (exact->FDigits.size() + zeros <= Int64Digits) {
    const std::string digits = (exact->FNegative ? "-" : "") + exact->FDigits + std::string(zeros, '0');
    // Nineteen digits can still be too many: "9.3e18" passes the length test but exceeds
    // 9223372036854775807, so it falls through to the error.
    if (const auto value = ParseInteger(digits)) return *value;
  }
  throw EDataError(data_messages::OutsideInt64(text));
}

// FormatDouble throws for infinities and NaN, which would replace the error being reported with
// another one.
std::string NumberForMessage(double value) {
  return std::isfinite(value) ? FormatDouble(value) : std::string(data_messages::NaNOrInfinity);
}

// The value as text, taking a string's own text instead of copying it.
std::string TakeText(TFieldValue value) {
  if (auto* text = std::get_if<std::string>(&value)) return std::move(*text);
  return ValueToText(value);
}

// Size counts characters, not bytes: "é" in a field of size 3 gets two blanks and takes four
// bytes. Text that is already longer is returned uncut.
std::string PadToSize(std::string text, int size) {
  const std::size_t length = Utf8Length(text);
  if (size > 0 && length < static_cast<std::size_t>(size)) text.append(static_cast<std::size_t>(size) - length, ' ');
  return text;
}

// Text stays as written, so "245.50" keeps its last zero. A null has been returned by
// CoerceToField already, which leaves date-times for the final error here and in the next two
// conversions.
TFieldValue ToDecimal(const TFieldDef& field, TFieldValue value) {
  if (auto* text = std::get_if<std::string>(&value)) {
    if (!IsDecimalText(*text)) FailField(field, data_messages::NotDecimal(*text));
    // It travels as a JSON number: one the reader refuses would fail the whole list it is in.
    if (!json_text::IsReadableNumber(*text)) FailField(field, data_messages::BeyondDouble(*text));
    return value;
  }
  if (auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  if (auto* real = std::get_if<double>(&value)) {
    if (!std::isfinite(*real)) FailField(field, std::string(data_messages::NoDecimalForm));
    return FormatDouble(*real);
  }
  FailField(field, std::string(data_messages::DateTimeNotDecimal));
}

TFieldValue ToInteger(const TFieldDef& field, TFieldValue value) {
  if (std::holds_alternative<std::int64_t>(value)) return value;
  if (auto* real = std::get_if<double>(&value)) {
    if (auto whole = WholeDouble(*real)) return *whole;
    FailField(field, data_messages::NumberNotWholeIn64(NumberForMessage(*real)));
  }
  if (auto* text = std::get_if<std::string>(&value)) {
    // DecimalTextToInt64 does not know the field, so its errors get the field's name here.
    return WithContext([&] { return data_messages::FieldOfTypeContext(field.Name, "integer"); },
                       [&] { return DecimalTextToInt64(*text); });
  }
  FailField(field, std::string(data_messages::DateTimeNotWhole));
}

TFieldValue ToFloat(const TFieldDef& field, TFieldValue value) {
  if (std::holds_alternative<double>(value)) return value;
  // Beyond 2^53 not every integer has a double: 9007199254740993 becomes 9007199254740992.
  if (auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
  if (auto* text = std::get_if<std::string>(&value)) {
    // Both tests count: "nan" parses but is no decimal text, and "1e999" is decimal text but
    // exceeds a double.
    if (auto real = ParseDouble(*text); real && IsDecimalText(*text)) return *real;
    FailField(field, data_messages::NotANumber(*text));
  }
  FailField(field, std::string(data_messages::DateTimeNotNumber));
}

TFieldValue ToDateTime(const TFieldDef& field, TFieldValue value) {
  if (std::holds_alternative<TDateTime>(value)) return value;
  if (auto* text = std::get_if<std::string>(&value)) {
    if (auto parsed = TDateTime::ParseWireText(*text)) return *parsed;
    FailField(field, data_messages::NotDateTime(*text));
  }
  FailField(field, std::string(data_messages::NumberNotDateTime));
}

TFieldValue ToBlob(const TFieldDef& field, TFieldValue value) {
  if (std::holds_alternative<std::string>(value)) return value;
  FailField(field, data_messages::ExpectsBytes(ValueKindName(value)));
}

}  // namespace

bool IsDecimalText(std::string_view text) { return json_text::IsNumber(text); }

[[noreturn]] void FailField(const TFieldDef& field, const std::string& detail) {
  throw EDataError(
      data_messages::InContext(data_messages::FieldOfTypeContext(field.Name, FieldTypeName(field.Type)), detail));
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped, so "é" (C3 A9) counts once.
    // Malformed UTF-8 is not detected.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string FormatDouble(double value) {
  if (!std::isfinite(value)) throw EDataError(std::string(data_messages::NoTextForm));
  // The shortest form of a double takes at most 24 characters, as in "-2.2250738585072014e-308",
  // so the buffer cannot run out. to_chars writes no terminating zero; result.ptr marks the end.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string_view ValueKindName(const TFieldValue& value) {
  // Indexed by the variant's alternative, so the order must follow TFieldValue, and a new
  // alternative needs a name here.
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
    throw EDataError(data_messages::NotANumber(*text));
  }
  throw EDataError(std::string(data_messages::ADateTimeNotNumber));
}

std::int64_t ValueToInt64(const TFieldValue& value) {
  if (IsNull(value)) return 0;
  if (auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  if (auto* real = std::get_if<double>(&value)) {
    if (auto whole = WholeDouble(*real)) return *whole;
    throw EDataError(data_messages::NumberNotWholeIn64(NumberForMessage(*real)));
  }
  if (auto* text = std::get_if<std::string>(&value)) return DecimalTextToInt64(*text);
  throw EDataError(std::string(data_messages::ADateTimeNotWhole));
}

TDateTime ValueToDateTime(const TFieldValue& value) {
  if (IsNull(value)) return TDateTime();
  if (auto* moment = std::get_if<TDateTime>(&value)) return *moment;
  if (auto* text = std::get_if<std::string>(&value)) {
    if (auto parsed = TDateTime::ParseWireText(*text)) return *parsed;
    throw EDataError(data_messages::NotDateTime(*text));
  }
  throw EDataError(std::string(data_messages::ANumberNotDateTime));
}

TFieldValue CoerceToField(const TFieldDef& field, TFieldValue value) {
  // Nulls leave before the switch, so the helpers can count on a real value.
  if (IsNull(value)) return value;
  switch (field.Type) {
    case TFieldType::Decimal: return ToDecimal(field, std::move(value));
    case TFieldType::Integer: return ToInteger(field, std::move(value));
    case TFieldType::Float: return ToFloat(field, std::move(value));
    case TFieldType::DateTime: return ToDateTime(field, std::move(value));
    case TFieldType::String:
    // Size is not checked for these types; a text longer than the field declares passes unchanged.
    case TFieldType::Memo: return TakeText(std::move(value));
    case TFieldType::FixedString: return PadToSize(TakeText(std::move(value)), field.Size);
    case TFieldType::Blob: return ToBlob(field, std::move(value));
  }
  FailField(field, std::string(data_messages::UnknownFieldType));
}

bool SameValue(TFieldType type, const TFieldValue& a, const TFieldValue& b) {
  if (type == TFieldType::Decimal) {
    const auto* textA = std::get_if<std::string>(&a);
    const auto* textB = std::get_if<std::string>(&b);
    // Unless both are texts, the variants are compared directly: two nulls are equal, a null and a
    // text are not. With two texts, "1e2" equals "100", both being 1 × 10^2.
    if (textA && textB) {
      const auto exactA = ExactDecimal(*textA);
      const auto exactB = ExactDecimal(*textB);
      // Text that is no decimal, or has an exponent beyond reach, compares as it is written.
      if (exactA && exactB) return *exactA == *exactB;
      return *textA == *textB;
    }
  }
  return a == b;
}

}  // namespace korvane
