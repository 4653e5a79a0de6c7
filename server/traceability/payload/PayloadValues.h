#pragma once
// The value kinds of the stage payloads: how one column value becomes one JSON value,
// and which JSON value stands for NULL. The payload never holds JSON null.

#include "platform/data/Field.h"
#include "platform/json/JsonWriter.h"

#include <stdexcept>

namespace korvane {

enum class TValueKind {
  Text,          // the value as text, unchanged; NULL → ""
  Integer,       // signed 32-bit: a number's fraction rounded half to even, text a whole number; NULL → 0
  Flag,          // true exactly when the integer is 1; NULL → false
  Weight,        // number with exactly two decimals ("0.00"), halves away from zero; NULL → 0.00
  Decimal,       // number with up to 17 significant digits, always with a point or an E; NULL → 0.0
  Date,          // "YYYY-MM-DD", no time-zone shift; NULL → "1899-12-30"
  UtcTimestamp,  // local time shifted to UTC, "YYYY-MM-DDTHH:MM:SS.zzzZ"; NULL → 30/12/1899 shifted
  Cnpj14,        // text read as a 64-bit whole number (0 when it is not one), at least 14 digits
  CleanText,     // text without TAB, LF and CR, and without outer characters of code 32 or less
};

// A column value that its kind cannot take: text that is no number for an integer, a
// number beyond 32 bits, a local time inside a daylight-saving gap.
class EPayloadValueError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Where a column value comes from, which decides how its text becomes a whole number: a
// numeric column's digits may carry a fraction, which is rounded; a text column's text
// must be a whole number as the platform's integer conversion reads it (leading blanks, a
// sign, decimal digits, leading zeros included, and nothing after them).
enum class TColumnSource { Number, Text };

// Writes the JSON value of a column value of any type (null, whole number, double, text,
// date-time) as the kind. An empty text is NULL, as Oracle stores it. Throws
// EPayloadValueError, and EJsonError for text that is not UTF-8.
void WritePayloadValue(TJsonStreamWriter& out, TValueKind kind, const TFieldValue& value, TColumnSource source);

// The field type a query reads a column as when the kind writes it: text for the text and
// whole-number kinds (so their own conversion judges the text), double for weights and
// decimals, date-time for dates and moments.
TFieldType FieldTypeForKind(TValueKind kind);

}  // namespace korvane
