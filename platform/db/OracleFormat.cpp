/*
 * Turns dates and decimal numbers into text, and text back into dates, under Oracle-style format
 * models. A date model is first split into elements by ParseDateModel, and FormatDate and
 * ParseDate then walk the same list, one writing fields and the other consuming input. Numbers
 * stay digit strings throughout, so no binary floating point touches them: ReadDecimal splits the
 * text at the point, Round or truncation edits the digits, and PlainText or a parsed number model
 * lays them out. Bad models and bad input surface as EDbError with an ORA- message.
 */
#include "platform/db/OracleFormat.h"

#include "platform/common/Decimal.h"
#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"

#include <array>
#include <cctype>
#include <vector>

namespace korvane::oracle_format {

namespace {

// ---- dates ----------------------------------------------------------------------------

enum class TDatePart { Literal, Year4, Year2, Month, Day, Hour24, Minute, Second, Millisecond };

struct TDateElement {
  TDatePart Part = TDatePart::Literal;
  std::string Literal;
};

struct TModelWord {
  std::string_view Text;
  TDatePart Part;
};

// Longest first, so that YYYY wins over YY and FF3 over FF.
constexpr std::array<TModelWord, 9> ModelWords{{
    {"YYYY", TDatePart::Year4},
    {"HH24", TDatePart::Hour24},
    {"FF3", TDatePart::Millisecond},
    {"YY", TDatePart::Year2},
    {"MM", TDatePart::Month},
    {"DD", TDatePart::Day},
    {"MI", TDatePart::Minute},
    {"SS", TDatePart::Second},
    {"FF", TDatePart::Millisecond},
}};

constexpr std::string_view FormatNotRecognized = "ORA-01821: date format not recognized";
constexpr std::string_view LiteralMismatch = "ORA-01861: literal does not match format string";

// Consumes the model from the front, so each pass must remove at least one character. Example:
// YYYY-MM gives Year4, the literal "-", then Month.
std::vector<TDateElement> ParseDateModel(std::string_view model) {
  std::vector<TDateElement> elements;
  while (!model.empty()) {
    if (model.front() == '"') {
      const std::size_t close = model.find('"', 1);
      // A quote that is never closed makes the whole model invalid instead of running to its end.
      if (close == std::string_view::npos) throw EDbError(std::string(FormatNotRecognized));
      elements.push_back({TDatePart::Literal, std::string(model.substr(1, close - 1))});
      model.remove_prefix(close + 1);
      continue;
    }
    // Digits, blanks and punctuation stand for themselves without quotes; letters must either be
    // quoted or start a model word.
    if (!std::isalpha(static_cast<unsigned char>(model.front()))) {
      elements.push_back({TDatePart::Literal, std::string(1, model.front())});
      model.remove_prefix(1);
      continue;
    }
    const TModelWord* word = nullptr;
    for (const TModelWord& candidate : ModelWords) {
      // The first match wins, so the order of ModelWords decides: tried before YYYY, YY would
      // split a four-digit year into two elements.
      if (StartsWithNoCase(model, candidate.Text)) {
        word = &candidate;
        break;
      }
    }
    if (word == nullptr) throw EDbError(std::string(FormatNotRecognized));
    elements.push_back({word->Part, {}});
    model.remove_prefix(word->Text.size());
  }
  return elements;
}

// Pads with zeros on the left but never cuts, so a value wider than the width comes out whole.
std::string Padded(int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

struct TDateFields {
  int Year = 0, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Returns a reference so that one mapping serves both reading in FormatDate and writing in
// ParseDate. Both handle literals before calling it; a literal has no field and throws.
int& FieldFor(TDateFields& fields, TDatePart part) {
  switch (part) {
    case TDatePart::Year4:
    case TDatePart::Year2: return fields.Year;
    case TDatePart::Month: return fields.Month;
    case TDatePart::Day: return fields.Day;
    case TDatePart::Hour24: return fields.Hour;
    case TDatePart::Minute: return fields.Minute;
    case TDatePart::Second: return fields.Second;
    case TDatePart::Millisecond: return fields.Millisecond;
    case TDatePart::Literal: break;
  }
  throw EDbError(std::string(FormatNotRecognized));
}

// Serves as the minimum width when formatting and as the maximum number of digits taken when
// parsing.
int WidthOf(TDatePart part) {
  switch (part) {
    case TDatePart::Year4: return 4;
    case TDatePart::Millisecond: return 3;
    default: return 2;
  }
}

// ---- numbers --------------------------------------------------------------------------

struct TDecimal {
  bool Negative = false;
  std::string Whole;     // no leading zeros; empty for zero
  std::string Fraction;  // no trailing zeros
};

// Restores the one-form-per-value rule that the other number functions rely on: 007.50 becomes "7"
// and "5". Zero ends with both strings empty and loses its sign, so "-0" is never printed.
void Normalize(TDecimal& number) {
  const std::size_t firstDigit = number.Whole.find_first_not_of('0');
  number.Whole = firstDigit == std::string::npos ? std::string{} : number.Whole.substr(firstDigit);
  const std::size_t lastDigit = number.Fraction.find_last_not_of('0');
  number.Fraction = lastDigit == std::string::npos ? std::string{} : number.Fraction.substr(0, lastDigit + 1);
  if (number.Whole.empty() && number.Fraction.empty()) number.Negative = false;
}

TDecimal ReadDecimal(std::string_view text) {
  // Kept before trimming, so the error message quotes the input with its blanks.
  const std::string original(text);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::optional<TDecimalDigits> digits = ParseDecimal(text);
  if (!digits) throw EDbError("ORA-01722: invalid number ('" + original + "')");
  const std::size_t scale = static_cast<std::size_t>(digits->Scale);
  // The scale can exceed the digit count. Digits "5" with scale 3 become "005", which leaves the
  // whole part empty and the fraction "005"; without the zeros the subtraction below would wrap
  // around.
  if (scale > digits->Digits.size()) digits->Digits.insert(0, scale - digits->Digits.size(), '0');
  const std::size_t point = digits->Digits.size() - scale;
  TDecimal number{digits->Negative, digits->Digits.substr(0, point), digits->Digits.substr(point)};
  Normalize(number);
  return number;
}

// Rounds half away from zero to `digits` fraction digits.
TDecimal Round(TDecimal number, std::size_t digits) {
  // A short fraction is returned as it is, without padding; FormatNumber adds the zeros its model
  // asks for.
  if (number.Fraction.size() <= digits) return number;
  const bool roundUp = number.Fraction[digits] >= '5';
  // Whole and fraction digits are joined so that a carry can cross the point. Rounding 9.96 to one
  // digit: "99" turns into "00", a leading 1 makes "100", and the split below gives "10" and "0",
  // which Normalize reduces to 10.
  std::string all = number.Whole + number.Fraction.substr(0, digits);
  if (roundUp) {
    std::size_t i = all.size();
    while (i > 0 && all[i - 1] == '9') all[--i] = '0';
    if (i == 0) {
      all.insert(all.begin(), '1');
    } else {
      ++all[i - 1];
    }
  }
  // The split counts from the right because a carry may have added a digit on the left.
  number.Whole = all.substr(0, all.size() - digits);
  number.Fraction = all.substr(all.size() - digits);
  Normalize(number);
  return number;
}

std::string PlainText(const TDecimal& number) {
  std::string text = number.Negative ? "-" : "";
  text += number.Whole.empty() ? "0" : number.Whole;
  if (!number.Fraction.empty()) text += "." + number.Fraction;
  return text;
}

struct TNumberModel {
  bool FillMode = false;       // FM: no padding blanks, no trailing zeros in 9 positions
  std::size_t WholeWidth = 0;  // digit positions before the point
  std::size_t WholeMinimum = 0;  // digits forced by the first '0'
  std::string FractionMask;    // the '0'/'9' positions after the point
  bool HasPoint = false;
};

TNumberModel ParseNumberModel(std::string_view model) {
  const std::string original(model);
  TNumberModel parsed;
  if (StartsWithNoCase(model, "FM")) {
    parsed.FillMode = true;
    model.remove_prefix(2);
  }
  bool seenZero = false;
  for (char c : model) {
    // Only the first point is accepted; a second one falls through to the error.
    if (c == '.' && !parsed.HasPoint) {
      parsed.HasPoint = true;
    } else if ((c == '0' || c == '9') && parsed.HasPoint) {
      parsed.FractionMask.push_back(c);
    } else if (c == '0' || c == '9') {
      ++parsed.WholeWidth;
      seenZero = seenZero || c == '0';
      // From the first 0 on, every whole position counts as forced, even a 9: "990" forces one
      // digit, "0999" four.
      if (seenZero) ++parsed.WholeMinimum;
    } else {
      throw EDbError("ORA-01481: invalid number format model ('" + original + "')");
    }
  }
  return parsed;
}

}  // namespace

std::optional<TDateTime> ParseSqlDateTime(std::string_view text) {
  if (auto moment = TDateTime::ParseWireText(text)) return moment;
  return TDateTime::ParseIsoDate(text);
}

std::string SqlDateTimeText(const TDateTime& value) { return value.ToSqlText(); }

std::string FormatDate(const TDateTime& value, std::string_view model) {
  const TDateFields fields{value.Year(),   value.Month(),  value.Day(),        value.Hour(),
                           value.Minute(), value.Second(), value.Millisecond()};
  std::string text;
  for (const TDateElement& element : ParseDateModel(model)) {
    if (element.Part == TDatePart::Literal) {
      text += element.Literal;
      continue;
    }
    // FieldFor needs a modifiable object, and the fields are const.
    TDateFields copy = fields;
    int number = FieldFor(copy, element.Part);
    if (element.Part == TDatePart::Year2) number %= 100;
    text += Padded(number, WidthOf(element.Part));
  }
  return text;
}

TDateTime ParseDate(std::string_view text, std::string_view model) {
  TDateFields fields;
  // A model without a year element takes the current year.
  fields.Year = TDateTime::Now().Year();
  for (const TDateElement& element : ParseDateModel(model)) {
    if (element.Part == TDatePart::Literal) {
      if (!text.starts_with(element.Literal)) throw EDbError(std::string(LiteralMismatch));
      text.remove_prefix(element.Literal.size());
      continue;
    }
    // Fewer digits than the width are accepted, so "7" matches MM. The limit is what separates
    // fields with nothing between them: 20240305 under YYYYMMDD reads as 2024, 03, 05.
    std::size_t digits = 0;
    const std::size_t width = static_cast<std::size_t>(WidthOf(element.Part));
    while (digits < text.size() && digits < width && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0) throw EDbError(std::string(LiteralMismatch));
    int number = static_cast<int>(*ParseInteger(text.substr(0, digits)));
    if (element.Part == TDatePart::Year2) number += 2000;
    // When an element occurs twice, the later value wins.
    FieldFor(fields, element.Part) = number;
    text.remove_prefix(digits);
  }
  if (!text.empty()) {
    throw EDbError("ORA-01830: date format picture ends before converting entire input string");
  }
  // Ranges are not checked while reading, so a month of 13 gets this far; the date-time error is
  // turned into EDbError like the other failures.
  try {
    return TDateTime::FromParts(fields.Year, fields.Month, fields.Day, fields.Hour, fields.Minute,
                                fields.Second, fields.Millisecond);
  } catch (const EDateTimeError&) {
    throw EDbError("ORA-01839: date not valid for month specified");
  }
}

std::string FormatNumber(std::string_view decimalText) { return PlainText(ReadDecimal(decimalText)); }

std::string FormatNumber(std::string_view decimalText, std::string_view model) {
  const TNumberModel parsed = ParseNumberModel(model);
  const TDecimal number = Round(ReadDecimal(decimalText), parsed.FractionMask.size());
  // The test must follow rounding, which can add a digit: 99.6 under "00" becomes 100 and gives
  // "###", two positions plus the sign column.
  if (number.Whole.size() > parsed.WholeWidth) {
    const std::size_t width = parsed.WholeWidth + parsed.FractionMask.size() + (parsed.HasPoint ? 1 : 0);
    return std::string(width + (parsed.FillMode ? 0 : 1), '#');
  }
  std::string whole = number.Whole;
  if (whole.size() < parsed.WholeMinimum) whole.insert(0, parsed.WholeMinimum - whole.size(), '0');
  // Zero under "99" prints "0", while 0.5 under "99.99" keeps its whole part empty and prints
  // ".50".
  if (whole.empty() && parsed.FractionMask.empty()) whole.assign(1, '0');
  std::string fraction = number.Fraction;
  // Round has limited the fraction to the mask's length, so this subtraction cannot wrap.
  fraction.append(parsed.FractionMask.size() - fraction.size(), '0');
  if (parsed.FillMode) {
    // Trailing zeros go only where the mask has a 9, and the first 0 position stops the loop: 12
    // under "FM990.09" gives "12.0".
    while (!fraction.empty() && fraction.back() == '0' && parsed.FractionMask[fraction.size() - 1] == '9') {
      fraction.pop_back();
    }
  }
  std::string text = (number.Negative ? "-" : "") + whole;
  if (parsed.HasPoint) text += "." + fraction;
  if (parsed.FillMode) return text;
  // The extra column is for the sign, blank when positive. 0.5 under "990.00" has width 7 and gets
  // three blanks before "0.50".
  const std::size_t width = 1 + parsed.WholeWidth + parsed.FractionMask.size() + (parsed.HasPoint ? 1 : 0);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string TruncateNumber(std::string_view decimalText, int digits) {
  TDecimal number = ReadDecimal(decimalText);
  if (digits >= 0) {
    // Dropping digits cuts toward zero for both signs: -2.79 to one digit is -2.7.
    if (number.Fraction.size() > static_cast<std::size_t>(digits)) number.Fraction.resize(static_cast<std::size_t>(digits));
  } else {
    number.Fraction.clear();
    const std::size_t cut = static_cast<std::size_t>(-digits);
    // A negative count zeroes whole digits from the right: 1289 with -2 gives 1200. A count beyond
    // the length zeroes them all, and Normalize then reduces the result to plain 0.
    for (std::size_t i = 0; i < cut && i < number.Whole.size(); ++i) number.Whole[number.Whole.size() - 1 - i] = '0';
  }
  Normalize(number);
  return PlainText(number);
}

}  // namespace korvane::oracle_format
