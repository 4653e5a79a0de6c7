/*
 * Builds the messages that carry a name, a number or a value; each call returns a new string and
 * touches no shared state. Quoting goes through one helper, and longer texts extend a context such
 * as the field's or the dataset's, so a change to one of those shows in every message built on it.
 * Numbers are printed as passed: whether they count from 0 or from 1 is up to the caller.
 */
#include "platform/data/DataMessages.h"

namespace korvane::data_messages {

namespace {

// The view is copied into a std::string first because operator+ does not join a literal and a
// string_view before C++26.
std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::string FieldContext(std::string_view field) { return "Field " + Quoted(field); }
// "Id" and "integer" give "Field 'Id' (integer)"; the type stands without quotes.
std::string FieldOfTypeContext(std::string_view field, std::string_view type) {
  return FieldContext(field) + " (" + std::string(type) + ")";
}
std::string LowerFieldContext(std::string_view field) { return "field " + Quoted(field); }
std::string TableContext(std::string_view table) { return "Table " + Quoted(table); }
std::string DataSetContext(std::string_view name) { return "Dataset " + Quoted(name); }
std::string DeltaContext(std::string_view name) { return "Delta " + Quoted(name); }
// Prints the number unchanged, so a caller holding an index from 0 adds 1 first to get the row as
// people count it.
std::string RowContext(std::size_t number) { return "row " + std::to_string(number); }
std::string ChangeContext(std::size_t number) { return "change " + std::to_string(number); }
// Joins the parts just as WithContext does, for a caller that has the error as text and not as an
// exception.
std::string InContext(std::string_view context, std::string_view error) {
  return std::string(context) + ": " + std::string(error);
}

std::string NotANumber(std::string_view text) { return Quoted(text) + " is not a number"; }
std::string NotWholeIn64(std::string_view text) { return Quoted(text) + " is not a whole number in the 64-bit range"; }
std::string NotWhole(std::string_view text) { return Quoted(text) + " is not a whole number"; }
std::string OutsideInt64(std::string_view text) { return Quoted(text) + " is outside the 64-bit range"; }
// Leaves out the quotes because the input was a number and not a text: 1.5 here, '1.5' in
// NotWholeIn64.
std::string NumberNotWholeIn64(std::string_view number) {
  return std::string(number) + " is not a whole number in the 64-bit range";
}
std::string NotDecimal(std::string_view text) { return Quoted(text) + " is not a decimal number"; }
std::string BeyondDouble(std::string_view text) {
  return Quoted(text) + " lies beyond the range of a double, which JSON numbers are read in";
}
std::string NotDateTime(std::string_view text) {
  return Quoted(text) + " is not a date-time (YYYY-MM-DDTHH:MM:SS.zzz)";
}
std::string ExpectsBytes(std::string_view kind) { return "expects bytes, got " + std::string(kind); }

std::string FieldNotFound(std::string_view field) { return FieldContext(field) + " not found"; }
// The row is an index from 0, unlike in RowContext, so a dataset of 3 rows refuses row 3 with "Row
// 3 out of range: the dataset has 3 rows".
std::string RowOutOfRange(std::size_t row, std::size_t rows) {
  return "Row " + std::to_string(row) + " out of range: the dataset has " + std::to_string(rows) + " rows";
}
std::string RowWithoutValue(std::size_t row, std::string_view field) {
  return "Row " + std::to_string(row) + " has no value for field " + Quoted(field);
}
// Has no subject of its own; the row context in front supplies it, as in "row 2: has 3 values for
// 4 fields".
std::string ValueCount(std::size_t values, std::size_t fields) {
  return "has " + std::to_string(values) + " values for " + std::to_string(fields) + " fields";
}
std::string MemberMustBeArray(std::string_view member) { return Quoted(member) + " must be a JSON array"; }
std::string MemberMustBeObject(std::string_view member) { return Quoted(member) + " must be a JSON object"; }
std::string DataSetNotFound(std::string_view name) { return DataSetContext(name) + " not found in the dataset list"; }
std::string DeltaNotFound(std::string_view name) { return DeltaContext(name) + " not found in the delta list"; }
std::string FieldNotInDelta(std::string_view field) {
  return LowerFieldContext(field) + " is not in the delta's fields";
}
std::string FieldGivenTwice(std::string_view field, std::string_view member) {
  return LowerFieldContext(field) + " given twice in " + Quoted(member);
}
std::string KindNeeds(std::string_view kind, std::string_view member) {
  return "kind " + Quoted(kind) + " needs " + Quoted(member);
}
std::string KindCarriesNo(std::string_view kind, std::string_view member) {
  return "kind " + Quoted(kind) + " carries no " + Quoted(member);
}
std::string OldLacksKey(std::string_view field) { return "'old' lacks the key field " + Quoted(field); }
// The kind gets no quotes here because the delta reader passes it as JSON text, where a string
// already brings its own: unknown kind "merge" (insert, update or delete).
std::string UnknownKind(std::string_view kind) {
  return "unknown kind " + std::string(kind) + " (insert, update or delete)";
}
// The expected part must bring its own article, as the constants ANumber and AString do: "expected
// a number, got true".
std::string ExpectedGot(std::string_view expected, std::string_view got) {
  return "expected " + std::string(expected) + ", got " + std::string(got);
}
std::string MemberNotFlag(std::string_view member) { return "member " + Quoted(member) + " must be true or false"; }
std::string MemberMissing(std::string_view member) { return "member " + Quoted(member) + " missing"; }
std::string UnknownType(std::string_view type) { return "unknown type " + std::string(type); }
// The limit comes from the caller, so the text stays right if that limit changes.
std::string FixedStringTooLong(std::size_t most) {
  return "member 'size' of a fixedstring field must be at most " + std::to_string(most);
}
std::string FieldDefinedTwice(std::string_view field) { return LowerFieldContext(field) + " is defined twice"; }

std::string LowerFieldNotFound(std::string_view field) { return LowerFieldContext(field) + " not found"; }
// The row number goes in unchanged, so the caller decides whether it counts from 0 or 1.
std::string DataSetRowTooShort(std::size_t row) {
  return "row " + std::to_string(row) + " of the dataset is too short";
}
std::string NoFieldNumber(std::size_t field) { return "no field number " + std::to_string(field); }

}  // namespace korvane::data_messages
