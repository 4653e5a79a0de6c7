/*
 * Turns dataset rows into JSON objects and JSON objects into records through two tables of
 * functions, one of writers and one of readers, both indexed by the field's type.
 * DataSetToJsonArray picks a writer for each value; JsonToRecord picks a reader for each member
 * that is present and not null, so no reader has to handle a JSON null. A reader returns the value
 * in the form the row keeps (decimals and blobs as strings) and refuses one that does not fit with
 * EFieldValueError, which names the field. Nothing is kept between calls.
 */
#include "server/erp/DataSetConverter.h"

#include "platform/common/Text.h"
#include "platform/data/Base64.h"
#include "platform/data/FieldValue.h"
#include "server/common/Messages.h"

#include <cmath>
#include <iterator>
#include <optional>

namespace korvane {

namespace {

// ---- dataset → JSON -----------------------------------------------------------------

std::string DateTimeMemberText(const TDateTime& value) { return value.ToSqlText().substr(0, 19); }

// Without the null test a NULL would come out as 0, as it does in FloatMember.
TJsonValue DecimalMember(const TFieldValue& value) {
  return IsNull(value) ? TJsonValue::Null() : TJsonValue::Number(FormatDouble(ValueToDouble(value)));
}
TJsonValue IntegerMember(const TFieldValue& value) { return TJsonValue::Integer(ValueToInt64(value)); }
TJsonValue FloatMember(const TFieldValue& value) { return TJsonValue::Number(FormatDouble(ValueToDouble(value))); }
// The cut at 19 characters ends the text after the seconds, so fractions of a second do not reach
// the JSON.
TJsonValue DateTimeMember(const TFieldValue& value) {
  return IsNull(value) ? TJsonValue::Null() : TJsonValue::String(DateTimeMemberText(ValueToDateTime(value)));
}
// A NULL and an empty string give the same "", so the receiver cannot tell them apart.
TJsonValue TextMember(const TFieldValue& value) { return TJsonValue::String(ValueToText(value)); }
TJsonValue BlobMember(const TFieldValue& value) {
  return IsNull(value) ? TJsonValue::Null() : TJsonValue::String(Base64Encode(ValueToText(value)));
}

using TMemberWriter = TJsonValue (*)(const TFieldValue&);

// Indexed by TFieldType.
constexpr TMemberWriter MemberWriters[] = {
    &DecimalMember,  // Decimal
    &IntegerMember,  // Integer
    &FloatMember,    // Float
    &DateTimeMember, // DateTime
    &TextMember,     // String
    &TextMember,     // FixedString
    &TextMember,     // Memo
    &BlobMember,     // Blob
};
// Catches a missing or surplus entry at compile time, but not two entries in the wrong order.
static_assert(std::size(MemberWriters) == static_cast<std::size_t>(TFieldType::Blob) + 1);

// ---- JSON → record ------------------------------------------------------------------

std::size_t Utf8Length(std::string_view text) {
  // Counts the bytes that do not continue a character (continuation bytes are 10xxxxxx): "ção" has
  // 5 bytes and counts as 3.
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Objects and arrays have no text form here and give nullopt, which ReadText refuses.
std::optional<std::string> TextOf(const TJsonValue& value) {
  if (value.IsString()) return value.AsString();
  if (value.IsNumber()) return value.NumberText();
  if (value.IsBoolean()) return value.AsBoolean() ? "true" : "false";
  return std::nullopt;
}

// A Size of 0 means no limit; otherwise characters are counted, not bytes, so accented text is not
// refused early.
TFieldValue ReadText(const TJsonValue& value, const TFieldDef& field) {
  std::optional<std::string> text = TextOf(value);
  if (!text || (field.Size > 0 && Utf8Length(*text) > static_cast<std::size_t>(field.Size)))
    throw EFieldValueError(value, field.Name);
  return std::move(*text);
}

// A whole number of at most the field's digits, as decimal text.
TFieldValue ReadWholeNumber(const TJsonValue& value, const TFieldDef& field) {
  if (!value.IsNumber()) throw EFieldValueError(value, field.Name);
  std::string text = value.NumberText();
  const bool negative = text.front() == '-';
  std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
  std::string whole;
  // Plain digits stay text throughout, so a 38-digit key keeps every digit that a double would
  // round. Leading zeros go, and -0 becomes 0.
  if (IsDigits(digits)) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    whole = (negative && digits != "0" ? "-" : "") + std::string(digits);
  } else {
    // 1.0 or 1e2: a whole value written otherwise, taken while a double holds it exactly.
    const double number = value.AsDouble();
    // 2.5 fails the first test and 1e15 the second, while 1e2 goes on as "100". The bound also
    // keeps the cast below within the range of long long.
    if (std::trunc(number) != number || std::fabs(number) >= 1e15) throw EFieldValueError(value, field.Name);
    whole = std::to_string(static_cast<long long>(number));
  }
  // The sign takes no room: -12 fits a field of 2 digits, 100 does not.
  const std::size_t count = whole.size() - (whole.front() == '-' ? 1 : 0);
  if (field.Size > 0 && count > static_cast<std::size_t>(field.Size)) throw EFieldValueError(value, field.Name);
  return whole;
}

TFieldValue ReadInteger(const TJsonValue& value, const TFieldDef& field) {
  if (!value.IsNumber()) throw EFieldValueError(value, field.Name);
  // The JSON error is replaced so that the caller gets the message with the field's name; the
  // field's Size is not checked.
  try {
    return value.AsInt64();
  } catch (const EJsonError&) {
    throw EFieldValueError(value, field.Name);
  }
}

TFieldValue ReadFloat(const TJsonValue& value, const TFieldDef& field) {
  if (!value.IsNumber()) throw EFieldValueError(value, field.Name);
  return value.AsDouble();
}

// "yyyy-mm-dd hh:nn:ss" by position: year 1-4, month 6-7, day 9-10, hour 12-13, minute
// 15-16, second 18-19 (counting from 1); the separators are not looked at.
TFieldValue ReadDateTime(const TJsonValue& value, const TFieldDef& field) {
  // Longer text is accepted and its tail ignored: "2024-03-05T10:20:30.500Z" reads as 10:20:30,
  // without fraction or zone.
  if (!value.IsString() || value.AsString().size() < 19) throw EFieldValueError(value, field.Name);
  const std::string_view text = value.AsString();
  struct TSlice {
    std::size_t Start, Length;
  };
  constexpr TSlice Parts[] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
  int numbers[6] = {};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string_view digits = text.substr(Parts[i].Start, Parts[i].Length);
    // This test must stay ahead of the dereference below: a slice of two or four digits always
    // parses, other text might give no number.
    if (!IsDigits(digits)) throw EFieldValueError(value, field.Name);
    numbers[i] = static_cast<int>(*ParseInteger(digits));
  }
  try {
    return TDateTime::FromParts(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]);
  } catch (const EDateTimeError&) {
    throw EFieldValueError(value, field.Name);
  }
}

TFieldValue ReadBlob(const TJsonValue& value, const TFieldDef& field) {
  if (!value.IsString()) throw EFieldValueError(value, field.Name);
  std::optional<std::string> bytes = Base64Decode(value.AsString());
  if (!bytes) throw EFieldValueError(value, field.Name);
  return std::move(*bytes);
}

using TMemberReader = TFieldValue (*)(const TJsonValue&, const TFieldDef&);

// Indexed by TFieldType.
constexpr TMemberReader MemberReaders[] = {
    &ReadWholeNumber,  // Decimal
    &ReadInteger,      // Integer
    &ReadFloat,        // Float
    &ReadDateTime,     // DateTime
    &ReadText,         // String
    &ReadText,         // FixedString
    &ReadText,         // Memo
    &ReadBlob,         // Blob
};
// The readers must follow the same type order as MemberWriters, or a field would be written in one
// form and read in another.
static_assert(std::size(MemberReaders) == static_cast<std::size_t>(TFieldType::Blob) + 1);

// A string appears in the message without JSON quotes; other values appear as their JSON text.
std::string ValueTextForMessage(const TJsonValue& value) {
  return value.IsString() ? value.AsString() : value.ToString();
}

}  // namespace

EFieldValueError::EFieldValueError(const TJsonValue& value, std::string_view field)
    : std::runtime_error(server_messages::InvalidFieldValue(ValueTextForMessage(value), LowerFieldName(field))) {}

std::string LowerFieldName(std::string_view name) { return Lower(name); }

TJsonValue DataSetToJsonArray(const TDataSet& dataSet) {
  if (dataSet.RowCount() == 0) return TJsonValue::Null();
  // The keys are lowered once for all rows. Position i then links a key, its field and the row's
  // value, so each row must hold a value for every field.
  std::vector<std::string> keys;
  for (const TFieldDef& field : dataSet.Fields()) keys.push_back(LowerFieldName(field.Name));
  TJsonValue array = TJsonValue::Array();
  for (const TRow& row : dataSet.Rows()) {
    TJsonValue object = TJsonValue::Object();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const TMemberWriter write = MemberWriters[static_cast<std::size_t>(dataSet.Fields()[i].Type)];
      object.Append(keys[i], write(row[i]));
    }
    array.Add(std::move(object));
  }
  return array;
}

TRow JsonToRecord(const TJsonValue& object, const std::vector<TFieldDef>& fields) {
  // The record has one slot per field, in the order of `fields`, so callers may address it by
  // index, as StoreNotificacao does. Members of the object that match no field are ignored.
  TRow row(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TJsonValue* member = object.Find(LowerFieldName(fields[i].Name));
    if (!member || member->IsNull()) continue;
    row[i] = MemberReaders[static_cast<std::size_t>(fields[i].Type)](*member, fields[i]);
  }
  return row;
}

}  // namespace korvane
