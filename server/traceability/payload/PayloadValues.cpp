#include "server/traceability/payload/PayloadValues.h"

#include "platform/common/Decimal.h"
#include "platform/common/Text.h"
#include "platform/data/FieldValue.h"
#include "platform/json/JsonWriter.h"
#include "platform/time/DateTime.h"
#include "server/common/Messages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

namespace {

// ---- decimal digits ---------------------------------------------------------------------

// At least one digit before the point, so that rounding and writing need no special case.
void PadIntegerDigits(TDecimalDigits& number) {
  // 0.05 held as "5" with scale 2 needs three digits and becomes "005".
  const std::size_t wanted = static_cast<std::size_t>(number.Scale) + 1;
  if (number.Digits.size() < wanted) number.Digits.insert(0, wanted - number.Digits.size(), '0');
}

// Adds one in the last place and carries to the left: "199" gives "200". When all digits are nines
// the text grows, "99" to "100", and the scale stays valid because it counts from the right.
void IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(0, 1, '1');
}

// Rounds to `decimals` places after the point; an exact half goes to the even digit.
void RoundDigitsHalfToEven(TDecimalDigits& number, int decimals) {
  PadIntegerDigits(number);
  if (number.Scale <= decimals) {
    number.Digits.append(static_cast<std::size_t>(decimals - number.Scale), '0');
    number.Scale = decimals;
    return;
  }
  const std::size_t kept = number.Digits.size() - static_cast<std::size_t>(number.Scale - decimals);
  const std::string_view dropped = std::string_view(number.Digits).substr(kept);
  const bool beyondHalf = dropped.front() > '5' ||
                          (dropped.front() == '5' && dropped.find_first_not_of('0', 1) != std::string_view::npos);
  const bool half = dropped.front() == '5' && !beyondHalf;
  number.Digits.resize(kept);
  number.Scale = decimals;
  const bool lastKeptOdd = (number.Digits.back() - '0') % 2 == 1;
  if (beyondHalf || (half && lastKeptOdd)) IncrementDigits(number.Digits);
}

bool IsZero(const TDecimalDigits& number) { return number.Digits.find_first_not_of('0') == std::string::npos; }

// Plain notation with exactly Scale decimals; a value that is zero carries no sign.
std::string FixedText(TDecimalDigits number) {
  // Without the padding the subtraction below could wrap around when there are fewer digits than
  // Scale.
  PadIntegerDigits(number);
  const std::size_t wholeLength = number.Digits.size() - static_cast<std::size_t>(number.Scale);
  // Leading zeros are removed but the last digit stays, so "0012" gives "12" and "000" gives "0".
  std::string_view whole = std::string_view(number.Digits).substr(0, wholeLength);
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  // The test comes after rounding: -0.004 cut to two places prints "0.00", not "-0.00".
  std::string text = number.Negative && !IsZero(number) ? "-" : "";
  text += whole;
  if (number.Scale > 0) {
    text += '.';
    text.append(number.Digits, wholeLength);
  }
  return text;
}

// ---- reading column values ----------------------------------------------------------------

std::string DoubleWithPrecision(double value, int precision) {
  // The callers ask for at most 17 decimals, so sign, digits, point and exponent fit easily.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision);
  return std::string(buffer, result.ptr);
}

[[noreturn]] void FailKind(const TFieldValue& value, std::string_view kindName) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    throw EPayloadValueError(server_messages::TextNotOfKind(*text, kindName));
  }
  throw EPayloadValueError(server_messages::ValueNotOfKind(ValueKindName(value), kindName));
}

double ReadDouble(const TFieldValue& value) {
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return static_cast<double>(*whole);
  if (const auto* text = std::get_if<std::string>(&value)) {
    double parsed = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), parsed);
    // from_chars alone would accept "inf" and "nan" and would stop quietly before trailing
    // characters, so the format and the end position are checked too. A number beyond the range of
    // a double fails through the error code.
    if (IsDecimalText(*text) && error == std::errc() && end == text->data() + text->size()) return parsed;
  }
  FailKind(value, "floating-point");
}

// The column as text: text unchanged, whole numbers as their plain digits.
std::string ReadText(const TFieldValue& value) {
  if (const auto* real = std::get_if<double>(&value); real && std::isfinite(*real) && std::trunc(*real) == *real) {
    // The largest double has 309 digits in fixed notation. Fixed notation also keeps 1e20 as plain
    // digits with no exponent.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *real, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
  }
  return ValueToText(value);
}

TDateTime ReadDateTime(const TFieldValue& value) {
  if (const auto* moment = std::get_if<TDateTime>(&value)) return *moment;
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (auto parsed = TDateTime::ParseStoredText(*text)) return *parsed;
    if (auto parsed = TDateTime::ParseIsoDate(*text)) return *parsed;
  }
  FailKind(value, "date-time");
}

// ---- integer ------------------------------------------------------------------------------

[[noreturn]] void FailInt32Range(const std::string& digits) {
  throw EPayloadValueError(server_messages::OutsideInt32(digits));
}

std::int32_t CheckedInt32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    FailInt32Range(std::to_string(value));
  }
  return static_cast<std::int32_t>(value);
}

// Expects digits already rounded to scale 0, so the text has no point. A number that ParseInteger
// cannot take is reported as out of range, not as malformed.
std::int32_t Int32FromDigits(const TDecimalDigits& rounded) {
  const std::string digits = FixedText(rounded);
  const std::optional<std::int64_t> value = ParseInteger(digits);
  if (!value) FailInt32Range(digits);
  return CheckedInt32(*value);
}

// Because floor goes down for negatives too, -2.5 splits into -3 and 0.5; -3 is odd, so the result
// is -2. In the same way 2.5 gives 2 and 3.5 gives 4.
double RoundHalfToEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

// Whole-number text in its shortest form ("-12", "0", no leading zero) and within 64 bits:
// what a whole-number column gives nearly always, read digit by digit.
std::optional<std::int64_t> PlainInteger(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.size() > 18 || (digits.front() == '0' && digits.size() > 1)) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Text as the platform's string-to-integer conversion reads it: leading blanks, an
// optional sign, then nothing but decimal digits (leading zeros are fine).
std::int32_t Int32FromText(const std::string& text) {
  std::string_view rest(text);
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  const std::string_view number = rest;
  const bool negative = rest.starts_with('-');
  if (negative || rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos) {
    throw EPayloadValueError(server_messages::TextNotOfKind(text, "integer"));
  }
  rest.remove_prefix(std::min(rest.find_first_not_of('0'), rest.size() - 1));
  const std::optional<std::int64_t> magnitude = rest.size() <= 18 ? ParseInteger(rest) : std::nullopt;
  if (!magnitude) FailInt32Range(std::string(number));
  const std::int64_t value = negative ? -*magnitude : *magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    FailInt32Range(std::string(number));
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t ReadInt32(const TFieldValue& value, TColumnSource source) {
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return CheckedInt32(*whole);
  if (const auto* real = std::get_if<double>(&value)) {
    if (!std::isfinite(*real)) FailKind(value, "integer");
    const double rounded = RoundHalfToEven(*real);
    if (std::fabs(rounded) >= 9.0e18) FailInt32Range(ReadText(rounded));
    return CheckedInt32(static_cast<std::int64_t>(rounded));
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (const std::optional<std::int64_t> plain = PlainInteger(*text)) return CheckedInt32(*plain);
    if (source == TColumnSource::Text) return Int32FromText(*text);
    std::optional<TDecimalDigits> number = IsDecimalText(*text) ? ParseDecimal(*text) : std::nullopt;
    if (!number) FailKind(value, "integer");
    RoundDigitsHalfToEven(*number, 0);
    return Int32FromDigits(*number);
  }
  FailKind(value, "integer");
}

// ---- CNPJ ---------------------------------------------------------------------------------

int DigitValue(char c, int base) {
  // 99 is above either base, so an unknown character fails the final test, as does a letter in
  // base 10.
  int digit = 99;
  if (c >= '0' && c <= '9') digit = c - '0';
  else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit < base ? digit : -1;
}

// Whole-number text as the platform's string-to-Int64 reads it: leading spaces, a sign,
// decimal digits or hexadecimal after "$" or "0x" (taken as a 64-bit pattern), and nothing
// after. std::nullopt for anything else, an empty text or an overflow.
std::optional<std::int64_t> ParseInt64Text(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  text.remove_prefix(at);
  // The sign is read before the hexadecimal prefix, so "-$10" gives -16.
  const bool negative = text.front() == '-';
  if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
  int base = 10;
  if (text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  // Refuses a sign or prefix with no digits after it.
  if (text.empty()) return std::nullopt;
  // Hexadecimal may fill all 64 bits, so "$FFFFFFFFFFFFFFFF" gives -1; decimal stops at 2^63.
  const std::uint64_t limit = base == 16 ? std::numeric_limits<std::uint64_t>::max()
                                         : std::uint64_t{1} << 63;  // magnitude of the smallest int64
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    // The test is rearranged to run before the multiplication, which could otherwise wrap around
    // unnoticed.
    if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) return std::nullopt;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  // A magnitude of 2^63 exists only as a negative number.
  if (base == 10 && !negative && magnitude == limit) return std::nullopt;
  // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude has no
  // positive signed form.
  const std::uint64_t pattern = negative ? ~magnitude + 1 : magnitude;
  return static_cast<std::int64_t>(pattern);
}

// Zeros pad the magnitude to 14 digits and a minus goes in front of them: 12345 gives
// "00000000012345". Longer numbers are not cut.
std::string Cnpj14Text(std::int64_t value) {
  const std::uint64_t magnitude = value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  constexpr std::size_t Width = 14;
  if (digits.size() < Width) digits.insert(0, Width - digits.size(), '0');
  return value < 0 ? std::string("-").append(digits) : digits;
}

// ---- clean text ---------------------------------------------------------------------------

// A payload text loses the bytes up to the space at its ends; unlike a blank of Text.h, a
// DEL there stays part of the text.
bool IsSpaceOrBelow(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimSpaceOrBelow(std::string_view text) {
  const auto first = std::find_if_not(text.begin(), text.end(), IsSpaceOrBelow);
  const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), IsSpaceOrBelow).base();
  return std::string_view(first, last);
}

// The text cleaned in `room` when a TAB, LF or CR has to go, else a view of the text itself.
std::string_view CleanText(std::string_view text, std::string& room) {
  const auto isBreak = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
  if (std::none_of(text.begin(), text.end(), isBreak)) return TrimSpaceOrBelow(text);
  room.assign(text);
  std::erase_if(room, isBreak);
  return TrimSpaceOrBelow(room);
}

// ---- decimal ------------------------------------------------------------------------------

constexpr int DecimalSignificantDigits = 17;

// Up to 17 significant digits without trailing zeros; plain notation from 0.0001 up to 17
// integer digits, mantissa and E exponent outside it; ".0" when the text has no point.
std::string DecimalText(double value) {
  if (!std::isfinite(value)) throw EPayloadValueError(std::string(server_messages::NumberWithoutPayloadForm));
  if (value == 0) return "0.0";
  const std::string scientific = DoubleWithPrecision(value, DecimalSignificantDigits - 1);
  const std::size_t exponentAt = scientific.find('e');
  const std::size_t exponentDigits = exponentAt + (scientific[exponentAt + 1] == '+' ? 2 : 1);
  const int exponent = static_cast<int>(ParseInteger(std::string_view(scientific).substr(exponentDigits)).value_or(0));
  std::string digits;
  for (const char c : std::string_view(scientific).substr(0, exponentAt)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  std::string text = value < 0 ? "-" : "";
  if (exponent < -4 || exponent >= DecimalSignificantDigits) {
    text += digits.front();
    if (digits.size() > 1) text.append(".").append(digits, 1);
    return text.append("E").append(std::to_string(exponent));
  }
  if (exponent < 0) {
    text.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    return text;
  }
  const std::size_t wholeLength = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() < wholeLength) digits.append(wholeLength - digits.size(), '0');
  text.append(digits, 0, wholeLength);
  if (digits.size() == wholeLength) return text.append(".0");
  return text.append(".").append(digits, wholeLength);
}

// ---- weight -------------------------------------------------------------------------------

// The weight pattern "0.00", rounded on the 18-significant-digit expansion of the double.
constexpr int WeightExpansionDigits = 18;
constexpr int WeightDecimals = 2;

// Room for a weight's text: the 309 integer digits of the largest double, its sign, its
// point and decimals.
using TWeightRoom = std::array<char, 330>;

// The weight's text, written in `room` by digits alone: the expansion's digits are rounded
// to hundredths, halves away from zero (a first dropped digit of 5 or more rounds up), as
// the decimal reader's rounding would.
// The whole hundredths of a weight, rounded as WeightText rounds, where the double alone
// decides it: below 10^13 and not within a hair of a half hundredth (the expansion's digits
// differ from the double's exact value by far less than that hair). None elsewhere.
std::optional<std::int64_t> PlainHundredths(double magnitude) {
  constexpr double Largest = 1e13;
  if (!(magnitude < Largest)) return std::nullopt;
  const double hundredths = magnitude * 100;
  const double error = std::fma(magnitude, 100, -hundredths);  // exactly what the product lost
  const double whole = std::floor(hundredths);
  const double fraction = (hundredths - whole) + error;
  const double hair = hundredths * 1e-16 + 1e-12;
  if (std::fabs(fraction - 0.5) <= hair) return std::nullopt;
  return static_cast<std::int64_t>(whole) + (fraction > 0.5 ? 1 : 0);
}

std::string_view WeightText(double value, TWeightRoom& room) {
  if (!std::isfinite(value)) throw EPayloadValueError(std::string(server_messages::NumberWithoutPayloadForm));
  if (const std::optional<std::int64_t> hundredths = PlainHundredths(std::fabs(value))) {
    char* out = room.data();
    if (std::signbit(value) && *hundredths != 0) *out++ = '-';
    out = std::to_chars(out, room.data() + room.size(), *hundredths / 100).ptr;
    *out++ = '.';
    *out++ = static_cast<char>('0' + *hundredths % 100 / 10);
    *out++ = static_cast<char>('0' + *hundredths % 10);
    return std::string_view(room.data(), static_cast<std::size_t>(out - room.data()));
  }
  char scientific[32];  // "-d.ddddddddddddddddde-308"
  const char* const end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                        std::chars_format::scientific, WeightExpansionDigits - 1).ptr;
  const bool negative = scientific[0] == '-';
  const char* mantissa = scientific + (negative ? 1 : 0);
  std::array<char, WeightExpansionDigits> digits;
  digits[0] = mantissa[0];
  std::memcpy(digits.data() + 1, mantissa + 2, WeightExpansionDigits - 1);
  const char* exponentText = mantissa + WeightExpansionDigits + 2;  // past "d.", the digits and 'e'
  const bool exponentNegative = *exponentText == '-';
  int exponent = 0;
  std::from_chars(exponentText + 1, end, exponent);
  if (exponentNegative) exponent = -exponent;

  // The value in hundredths: the expansion's digits times 10^shift.
  const int shift = exponent - (WeightExpansionDigits - 1) + WeightDecimals;
  std::array<char, 330> hundredths;  // one place in front for a carry
  std::size_t count = 0;
  hundredths[count++] = '0';
  if (shift >= 0) {
    count = std::copy(digits.begin(), digits.end(), hundredths.begin() + 1) - hundredths.begin();
    std::fill_n(hundredths.begin() + static_cast<std::ptrdiff_t>(count), shift, '0');
    count += static_cast<std::size_t>(shift);
  } else {
    const int kept = WeightExpansionDigits + shift;
    if (kept > 0) count = std::copy_n(digits.begin(), kept, hundredths.begin() + 1) - hundredths.begin();
    const bool roundUp = kept >= 0 && digits[static_cast<std::size_t>(kept)] >= '5';
    if (roundUp) {
      std::size_t at = count;
      while (hundredths[at - 1] == '9') hundredths[--at] = '0';
      if (at == 1 && count == 1) hundredths[count++] = '1';  // nothing was kept: one hundredth
      else ++hundredths[at - 1];
    }
  }
  std::string_view number(hundredths.data(), count);
  number.remove_prefix(std::min(number.find_first_not_of('0'), number.size()));

  // The digits with the point before the last two, zeros in front of too few ("0.05"); a
  // weight that rounds to zero carries no sign.
  char* out = room.data();
  if (negative && !number.empty()) *out++ = '-';
  constexpr std::size_t Least = WeightDecimals + 1;
  const std::size_t padding = number.size() < Least ? Least - number.size() : 0;
  const std::size_t total = padding + number.size();
  for (std::size_t i = 0; i < total; ++i) {
    if (i == total - WeightDecimals) *out++ = '.';
    *out++ = i < padding ? '0' : number[i - padding];
  }
  return std::string_view(room.data(), static_cast<std::size_t>(out - room.data()));
}

// ---- the kinds ----------------------------------------------------------------------------

std::string_view UtcTimestampText(const TDateTime& moment, TDateTime::TTextRoom& room) {
  try {
    return moment.UtcTimestampIn(room);
  } catch (const EDateTimeError& error) {
    throw EPayloadValueError(error.what());
  }
}

void WriteNull(TJsonStreamWriter& out, TValueKind kind) {
  TDateTime::TTextRoom moment;
  switch (kind) {
    case TValueKind::Text:
    case TValueKind::CleanText: out.String(""); return;
    case TValueKind::Integer: out.Number("0"); return;
    case TValueKind::Flag: out.Boolean(false); return;
    case TValueKind::Weight: out.Number("0.00"); return;
    case TValueKind::Decimal: out.Number("0.0"); return;
    case TValueKind::Date: out.String(TDateTime().IsoDateIn(moment)); return;
    case TValueKind::UtcTimestamp: out.String(UtcTimestampText(TDateTime(), moment)); return;
    case TValueKind::Cnpj14: out.String(Cnpj14Text(0)); return;
  }
}

// The column as text, without a copy when it holds text already.
std::string_view TextOf(const TFieldValue& value, std::string& room) {
  // The view points into value or room, so the caller keeps both alive while using it.
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  room = ReadText(value);
  return room;
}

void WriteInteger(TJsonStreamWriter& out, std::int32_t value) {
  // The longest value, -2147483648, takes 11 characters.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.Number(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// Oracle stores an empty text as NULL, so an empty text means NULL whatever column holds it.
bool IsNullOrEmpty(const TFieldValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text != nullptr ? text->empty() : IsNull(value);
}

}  // namespace

void WritePayloadValue(TJsonStreamWriter& out, TValueKind kind, const TFieldValue& value, TColumnSource source) {
  if (IsNullOrEmpty(value)) return WriteNull(out, kind);
  std::string room;
  TDateTime::TTextRoom moment;
  switch (kind) {
    case TValueKind::Text: return out.String(TextOf(value, room));
    case TValueKind::Integer: return WriteInteger(out, ReadInt32(value, source));
    case TValueKind::Flag: return out.Boolean(ReadInt32(value, source) == 1);
    case TValueKind::Weight: {
      TWeightRoom weight;
      return out.Number(WeightText(ReadDouble(value), weight));
    }
    case TValueKind::Decimal: return out.Number(DecimalText(ReadDouble(value)));
    case TValueKind::Date: return out.String(ReadDateTime(value).IsoDateIn(moment));
    case TValueKind::UtcTimestamp: return out.String(UtcTimestampText(ReadDateTime(value), moment));
    case TValueKind::Cnpj14: return out.String(Cnpj14Text(ParseInt64Text(TextOf(value, room)).value_or(0)));
    case TValueKind::CleanText: {
      std::string cleaned;
      return out.String(CleanText(TextOf(value, room), cleaned));
    }
  }
}

// Integer, Flag and Cnpj14 fall under String together with the text kinds, since their readers
// parse text themselves. For integers this lets rounding work on the digits as given, without
// passing through a double.
TFieldType FieldTypeForKind(TValueKind kind) {
  switch (kind) {
    case TValueKind::Weight:
    case TValueKind::Decimal: return TFieldType::Float;
    case TValueKind::Date:
    case TValueKind::UtcTimestamp: return TFieldType::DateTime;
    default: return TFieldType::String;
  }
}

}  // namespace korvane
