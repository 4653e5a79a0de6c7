#pragma once
// Conversions of field values: to text and numbers for whoever reads them, and into the
// alternative that a field of a given type holds (see TFieldValue).

#include "platform/data/Field.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// True for the text of an exact decimal: a JSON number ("245.50", "-3", "1.5E-5").
bool IsDecimalText(std::string_view text);

// Shortest text that reads back as the same double, with '.' ("0.1", "1e+20").
// Throws EDataError for infinities and NaN, which have no such text.
std::string FormatDouble(double value);

// The characters of UTF-8 text (the bytes that do not continue a character), as a
// database counts them against a column's size.
std::size_t Utf8Length(std::string_view text);

// Readers. A null reads as "", 0 or the zero date-time; a value that cannot be read as
// asked (text that is no number, a decimal with a fraction read as an integer) throws
// EDataError.
std::string ValueToText(const TFieldValue& value);  // date-times in the wire form
double ValueToDouble(const TFieldValue& value);
std::int64_t ValueToInt64(const TFieldValue& value);
TDateTime ValueToDateTime(const TFieldValue& value);  // text must be in the wire form

// The value as the field holds it: numbers turn into decimal text or back, wire-form
// text into a date-time, anything into text for text fields; a fixed string is padded
// with blanks to its size in characters. Throws EDataError naming the field when the
// value does not fit the type (a fraction for an integer, text that is no decimal or a
// decimal beyond a double's range, which the JSON reader refuses).
TFieldValue CoerceToField(const TFieldDef& field, TFieldValue value);

// Equality of two values a field of that type holds; decimals compare by value
// ("245.5" equals "245.50").
bool SameValue(TFieldType type, const TFieldValue& a, const TFieldValue& b);

// Throws EDataError "Field 'NAME' (type): detail" for a value that does not fit the field.
[[noreturn]] void FailField(const TFieldDef& field, const std::string& detail);

// A short name of the value's kind for messages: "null", "integer", "float", "text",
// "date-time".
std::string_view ValueKindName(const TFieldValue& value);

}  // namespace korvane
