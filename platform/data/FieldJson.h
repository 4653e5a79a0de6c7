#pragma once
// The JSON forms of field definitions and field values shared by the dataset list and
// the delta list (docs/protocol.md).

#include "platform/data/Field.h"
#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"

#include <vector>

namespace korvane {

// The member of that name; throws EDataError "member 'NAME' missing" when absent.
const TJsonValue& RequiredMember(const TJsonValue& object, std::string_view name);
TJsonValue& RequiredMember(TJsonValue& object, std::string_view name);

// [{"name":…,"type":…,"size":n,"key":true,"required":true},…]; size only when non-zero,
// key and required only when true. Written as text by WriteFieldDefs; FieldDefsToJson is
// the same as a value.
void WriteFieldDefs(TJsonStreamWriter& out, const std::vector<TFieldDef>& fields);
TJsonValue FieldDefsToJson(const std::vector<TFieldDef>& fields);
// Throws EDataError for a missing name, an unknown type or a member of the wrong kind.
TFieldDef FieldDefFromJson(const TJsonValue& json);
std::vector<TFieldDef> FieldDefsFromJson(const TJsonValue& json);

// null for NULL; decimals as numbers with their exact digits, integers and floats as
// numbers, date-times as "YYYY-MM-DDTHH:MM:SS.zzz", text as strings, blobs as base64
// strings. The value is first brought into the field's form (CoerceToField).
TJsonValue ValueToJson(const TFieldDef& field, const TFieldValue& value);
// The same, a text moved into the JSON value rather than copied.
TJsonValue ValueToJson(const TFieldDef& field, TFieldValue&& value);
// Throws EDataError naming the field for a JSON value of the wrong kind or a bad
// date-time or base64 text. A fixed string is padded to its size.
TFieldValue ValueFromJson(const TFieldDef& field, const TJsonValue& json);
// The same, a text value moved out of the JSON value rather than copied.
TFieldValue ValueFromJson(const TFieldDef& field, TJsonValue&& json);

}  // namespace korvane
