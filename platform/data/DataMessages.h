/*
 * Functions make the texts that need a name, a number or a value; constants hold the fixed ones.
 * Many begin in lower case because they are fragments that read on after a context and a colon:
 * "change 2" in front of UpdateChangesNothing gives "change 2: an update changes no field". The
 * constants view string literals and so last for the whole program, but throwing one as an
 * EDataError takes an explicit std::string, since a string_view does not convert to one by itself.
 */
#pragma once
// The data layer's own texts: what a dataset, a delta, a field's value or a memory table
// refuses, and the names that put them in context ("Table 'tLogEnvio', row 3: …").

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::data_messages {

// ---------------------------------------------------------------------------------------
// Contexts

std::string FieldContext(std::string_view field);                               // "Field 'X'"
// The type is passed as text, so this header does not depend on the field definitions.
std::string FieldOfTypeContext(std::string_view field, std::string_view type);  // "Field 'X' (integer)"
// For use inside a longer message or after another context, where a capital would look wrong.
std::string LowerFieldContext(std::string_view field);                          // "field 'X'"
std::string TableContext(std::string_view table);                               // "Table 'X'"
std::string DataSetContext(std::string_view name);                              // "Dataset 'X'"
std::string DeltaContext(std::string_view name);                                // "Delta 'X'"
// Callers that loop over an index from 0 pass index + 1, so the first row is "row 1".
std::string RowContext(std::size_t number);                                     // "row N"
// Counted like RowContext: the delta code passes index + 1.
std::string ChangeContext(std::size_t number);                                  // "change N"
// Gives the same form as WithContext; nested calls put the outermost context first.
std::string InContext(std::string_view context, std::string_view error);        // context + ": " + error

// ---------------------------------------------------------------------------------------
// Values

std::string NotANumber(std::string_view text);  // "'x' is not a number"
// Covers both reasons for refusal in one text; NotWhole and OutsideInt64 below name just one of
// them each.
std::string NotWholeIn64(std::string_view text);
std::string NotWhole(std::string_view text);
std::string OutsideInt64(std::string_view text);
std::string NumberNotWholeIn64(std::string_view number);  // the number without quotes
// A bare noun phrase that can stand as the "got" part of ExpectedGot: "expected a number, got NaN
// or infinity".
inline constexpr std::string_view NaNOrInfinity = "NaN or infinity";
std::string NotDecimal(std::string_view text);
// The text names JSON as the reason for the limit: the value may be a proper decimal number and
// still not fit a double.
std::string BeyondDouble(std::string_view text);
std::string NotDateTime(std::string_view text);
// The kind is what was found instead of bytes, and is printed without quotes.
std::string ExpectsBytes(std::string_view kind);
inline constexpr std::string_view NoDecimalForm = "an infinite or NaN value has no decimal form";
inline constexpr std::string_view DateTimeNotDecimal = "a date-time is not a decimal number";
inline constexpr std::string_view DateTimeNotWhole = "a date-time is not a whole number";
inline constexpr std::string_view DateTimeNotNumber = "a date-time is not a number";
inline constexpr std::string_view NumberNotDateTime = "a number is not a date-time";
inline constexpr std::string_view UnknownFieldType = "unknown field type";
// From here to ANumberNotDateTime the texts begin with a capital, so they can open a message with
// no context in front.
inline constexpr std::string_view NoTextForm = "An infinite or NaN number has no text form";
// Differs from DateTimeNotNumber just in its first letter; a change of wording belongs in both.
inline constexpr std::string_view ADateTimeNotNumber = "A date-time is not a number";
inline constexpr std::string_view ADateTimeNotWhole = "A date-time is not a whole number";
inline constexpr std::string_view ANumberNotDateTime = "A number is not a date-time";

// ---------------------------------------------------------------------------------------
// Datasets, deltas and their JSON forms

std::string FieldNotFound(std::string_view field);  // "Field 'X' not found"
// Takes the row as an index from 0 and the number of rows, so the highest valid row is rows - 1.
std::string RowOutOfRange(std::size_t row, std::size_t rows);
// For a row that exists but is shorter than the field list, as opposed to RowOutOfRange.
std::string RowWithoutValue(std::size_t row, std::string_view field);
std::string ValueCount(std::size_t values, std::size_t fields);  // "has N values for M fields"
// Names no subject, so it needs a context in front, such as "row 2"; MemberMustBeArray names the
// member itself.
inline constexpr std::string_view MustBeArray = "must be a JSON array";
inline constexpr std::string_view MustBeObject = "must be a JSON object";
std::string MemberMustBeArray(std::string_view member);
std::string MemberMustBeObject(std::string_view member);
std::string DataSetNotFound(std::string_view name);
std::string DeltaNotFound(std::string_view name);
// A full sentence with a capital: it is thrown for the list as a whole, where no dataset name can
// be put in front.
inline constexpr std::string_view EmptyDataSetList = "The dataset list holds no dataset";
inline constexpr std::string_view DataSetListNotObject = "A dataset list must be a JSON object";
inline constexpr std::string_view DeltaListNotObject = "A delta list must be a JSON object";
// For a change that names a field the delta's own "fields" list does not define.
std::string FieldNotInDelta(std::string_view field);
// The member is the part of the change, "old" or "new", in which the name came up again.
std::string FieldGivenTwice(std::string_view field, std::string_view member);
// Pairs with KindCarriesNo: this one is for a part that the kind requires and the change lacks,
// the other for a part that is there and must not be.
std::string KindNeeds(std::string_view kind, std::string_view member);
std::string KindCarriesNo(std::string_view kind, std::string_view member);
// Concerns updates and deletes, whose old values have to hold each key field.
std::string OldLacksKey(std::string_view field);
// Pass the kind as JSON text; it is printed without added quotes.
std::string UnknownKind(std::string_view kind);
inline constexpr std::string_view UpdateChangesNothing = "an update changes no field";
// A field definition's JSON.
std::string ExpectedGot(std::string_view expected, std::string_view got);  // expected: "a number" …
// This and the next three constants are meant as the expected part of ExpectedGot and therefore
// carry their article.
inline constexpr std::string_view ANumber = "a number";
inline constexpr std::string_view ADateTimeString = "a date-time string";
inline constexpr std::string_view AString = "a string";
inline constexpr std::string_view ABase64String = "a base64 string";
inline constexpr std::string_view NotBase64 = "not valid base64 text";
std::string MemberNotFlag(std::string_view member);
// Zero is allowed; the upper limit for a fixedstring has its own text in FixedStringTooLong.
inline constexpr std::string_view SizeNotWhole = "member 'size' must be a whole number from 0";
std::string MemberMissing(std::string_view member);
inline constexpr std::string_view FieldDefinitionNotObject = "a field definition must be a JSON object";
inline constexpr std::string_view NameNotEmpty = "member 'name' must be a non-empty string";
std::string UnknownType(std::string_view type);
// The limit is a parameter, so this text holds no number that could drift from the check.
std::string FixedStringTooLong(std::size_t most);
std::string FieldDefinedTwice(std::string_view field);

// ---------------------------------------------------------------------------------------
// Memory tables

inline constexpr std::string_view TableNotOpen = "the table is not open";
// Tells the user what to do next rather than what is wrong, as NotEditing does in its brackets.
inline constexpr std::string_view PostOrCancelFirst = "post or cancel the row being edited first";
inline constexpr std::string_view FieldsOfOpenTable = "the fields of an open table cannot change";
std::string LowerFieldNotFound(std::string_view field);  // "field 'X' not found"
inline constexpr std::string_view TableWithoutFields = "a table without fields cannot be opened";
inline constexpr std::string_view NoCommonField = "no field in common with the dataset";
std::string DataSetRowTooShort(std::size_t row);
// For a count of values that differs from the count of fields.
inline constexpr std::string_view LocateValues = "Locate needs one value per field";
std::string NoFieldNumber(std::size_t field);
inline constexpr std::string_view NotEditing = "not in edit or insert mode (call Edit or Append first)";
// Kept apart from NoRowToDelete so that the message names the action that was tried.
inline constexpr std::string_view NoRowToEdit = "the table is empty: there is no row to edit";
inline constexpr std::string_view NoRowToDelete = "the table is empty: there is no row to delete";
inline constexpr std::string_view NoKeyField = "no key field marks its rows, so its updates and deletes cannot be sent";

// ---------------------------------------------------------------------------------------
// Digests

inline constexpr std::string_view NoSha256 = "OpenSSL has no SHA-256";
inline constexpr std::string_view DigestFailed = "The SHA-256 digest could not be computed";

}  // namespace korvane::data_messages
