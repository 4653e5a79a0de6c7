/*
 * Turns field definitions and single field values into JSON and back, throwing EDataError for
 * input that does not fit. Definitions are written as text through the stream writer and read back
 * member by member, absent optional members standing for 0 or false. A value's JSON kind follows
 * from its field's type, so the definition must be known before a value can be read. Values going
 * out are coerced to the field first; values coming in have their JSON kind checked, then are
 * coerced or, for blobs, decoded.
 */
#include "platform/data/FieldJson.h"

#include "platform/data/Base64.h"
#include "platform/data/DataError.h"
#include "platform/data/DataMessages.h"
#include "platform/data/FieldValue.h"

#include <limits>
#include <utility>
#include <string>

namespace korvane {

namespace {

// Checked before the coercion, which is more lenient than the wire form: CoerceToField would take
// the text "12" for an integer field, while here the JSON string "12" is refused and the number 12
// passes.
void ExpectKind(const TFieldDef& field, const TJsonValue& json, TJsonValue::TKind kind, std::string_view what) {
  if (json.Kind() != kind) {
    FailField(field, data_messages::ExpectedGot(what, TJsonValue::KindName(json.Kind())));
  }
}

// Absent reads as false because WriteFieldDefs leaves false flags out. A member that is present
// must be a boolean; the number 1 does not count as true.
bool OptionalFlag(const TJsonValue& object, std::string_view name) {
  const TJsonValue* member = object.Find(name);
  if (!member) return false;
  if (!member->IsBoolean()) throw EDataError(data_messages::MemberNotFlag(name));
  return member->AsBoolean();
}

int OptionalSize(const TJsonValue& object) {
  const TJsonValue* member = object.Find("size");
  if (!member) return 0;
  // -1 marks an unusable size: a member that is no number, or a number AsInt64 refuses, ends in
  // the same error as a negative one.
  std::int64_t size = -1;
  if (member->IsNumber()) {
    try {
      size = member->AsInt64();
    } catch (const EJsonError&) {
      size = -1;
    }
  }
  // Tested while still 64 bits wide, before the narrowing cast: 2147483647 passes, 2147483648 is
  // refused instead of wrapping.
  if (size < 0 || size > std::numeric_limits<int>::max()) {
    throw EDataError(std::string(data_messages::SizeNotWhole));
  }
  return static_cast<int>(size);
}

}  // namespace

const TJsonValue& RequiredMember(const TJsonValue& object, std::string_view name) {
  const TJsonValue* member = object.Find(name);
  if (!member) throw EDataError(data_messages::MemberMissing(name));
  return *member;
}

TJsonValue& RequiredMember(TJsonValue& object, std::string_view name) {
  // std::as_const selects the const overload; without it this function would call itself without
  // end. Casting const away is sound because the caller's object is not const.
  return const_cast<TJsonValue&>(RequiredMember(std::as_const(object), name));
}

void WriteFieldDefs(TJsonStreamWriter& out, const std::vector<TFieldDef>& fields) {
  out.BeginArray();
  for (const TFieldDef& field : fields) {
    out.BeginObject();
    out.WrittenKey(R"("name":)");
    TJsonValue::RequireUtf8(field.Name, "String");  // as a string value says it
    out.String(field.Name);
    out.WrittenKey(R"("type":)");
    out.String(FieldTypeName(field.Type));
    // Zero is left out and OptionalSize reads an absent member as 0, so the size survives the
    // round trip.
    if (field.Size != 0) {
      out.WrittenKey(R"("size":)");
      out.Number(std::to_string(field.Size));
    }
    if (field.Key) {
      out.WrittenKey(R"("key":)");
      out.Boolean(true);
    }
    if (field.Required) {
      out.WrittenKey(R"("required":)");
      out.Boolean(true);
    }
    out.EndObject();
  }
  out.EndArray();
}

TJsonValue FieldDefsToJson(const std::vector<TFieldDef>& fields) {
  std::string text;
  {
    // The inner block ends the writer's life before the text is parsed. Going through text keeps
    // one definition of the format, in WriteFieldDefs.
    TJsonStreamWriter out(text);
    WriteFieldDefs(out, fields);
  }
  return TJsonValue::Parse(text);
}

TFieldDef FieldDefFromJson(const TJsonValue& json) {
  if (!json.IsObject()) throw EDataError(std::string(data_messages::FieldDefinitionNotObject));
  // The name is read outside WithContext, since the errors raised inside it are reported under
  // that name.
  const TJsonValue& name = RequiredMember(json, "name");
  if (!name.IsString() || name.AsString().empty()) throw EDataError(std::string(data_messages::NameNotEmpty));
  return WithContext([&] { return data_messages::LowerFieldContext(name.AsString()); },
                     [&] {
                       TFieldDef field;
                       field.Name = name.AsString();
                       const TJsonValue& type = RequiredMember(json, "type");
                       const auto parsed = type.IsString() ? FieldTypeFromName(type.AsString()) : std::nullopt;
                       if (!parsed) throw EDataError(data_messages::UnknownType(type.ToString()));
                       field.Type = *parsed;
                       field.Size = OptionalSize(json);
                       // PadToSize fills values up to this size, so the limit is applied when the
                       // definition is read: 2000 passes, 2001 throws.
                       if (field.Type == TFieldType::FixedString && field.Size > MaxFixedStringSize)
                         throw EDataError(data_messages::FixedStringTooLong(MaxFixedStringSize));
                       field.Key = OptionalFlag(json, "key");
                       field.Required = OptionalFlag(json, "required");
                       return field;
                     });
}

std::vector<TFieldDef> FieldDefsFromJson(const TJsonValue& json) {
  if (!json.IsArray()) throw EDataError(data_messages::MemberMustBeArray("fields"));
  std::vector<TFieldDef> fields;
  fields.reserve(json.Size());
  for (const TJsonValue& item : json.Items()) {
    TFieldDef field = FieldDefFromJson(item);
    // The comparison ignores ASCII letter case, so "Id" after "ID" is a duplicate; a lookup by
    // name could not tell the two apart.
    if (FindField(fields, field.Name)) throw EDataError(data_messages::FieldDefinedTwice(field.Name));
    fields.push_back(std::move(field));
  }
  return fields;
}

TJsonValue ValueToJson(const TFieldDef& field, const TFieldValue& value) { return ValueToJson(field, TFieldValue(value)); }

TJsonValue ValueToJson(const TFieldDef& field, TFieldValue&& value) {
  // After this the value is null or holds the alternative of the field's type, which the std::get
  // calls below rely on.
  TFieldValue held = CoerceToField(field, std::move(value));
  if (IsNull(held)) return TJsonValue::Null();
  switch (field.Type) {
    case TFieldType::Decimal: return TJsonValue::Number(std::get<std::string>(std::move(held)));
    case TFieldType::Integer: return TJsonValue::Integer(std::get<std::int64_t>(held));
    case TFieldType::Float: return TJsonValue::Number(FormatDouble(std::get<double>(held)));
    case TFieldType::DateTime: return TJsonValue::String(std::get<TDateTime>(held).ToWireText());
    case TFieldType::String:
    case TFieldType::FixedString:
    case TFieldType::Memo: return TJsonValue::String(std::get<std::string>(std::move(held)));
    case TFieldType::Blob: return TJsonValue::String(Base64Encode(std::get<std::string>(held)));
  }
  FailField(field, std::string(data_messages::UnknownFieldType));
}

TFieldValue ValueFromJson(const TFieldDef& field, const TJsonValue& json) {
  // Null is accepted for a field of any type, even one marked Required; that flag is not consulted
  // here.
  if (json.IsNull()) return {};
  switch (field.Type) {
    case TFieldType::Decimal:
    case TFieldType::Integer:
    case TFieldType::Float:
      ExpectKind(field, json, TJsonValue::TKind::Number, data_messages::ANumber);
      // The number's text is passed on, not a double, so a decimal such as 12345678901234567890
      // keeps all its digits.
      return CoerceToField(field, json.NumberText());
    case TFieldType::DateTime:
      ExpectKind(field, json, TJsonValue::TKind::String, data_messages::ADateTimeString);
      return CoerceToField(field, json.AsString());
    case TFieldType::String:
    case TFieldType::FixedString:
    case TFieldType::Memo:
      ExpectKind(field, json, TJsonValue::TKind::String, data_messages::AString);
      return CoerceToField(field, json.AsString());
    case TFieldType::Blob: {
      ExpectKind(field, json, TJsonValue::TKind::String, data_messages::ABase64String);
      auto bytes = Base64Decode(json.AsString());
      if (!bytes) FailField(field, std::string(data_messages::NotBase64));
      return *std::move(bytes);
    }
  }
  FailField(field, std::string(data_messages::UnknownFieldType));
}

TFieldValue ValueFromJson(const TFieldDef& field, TJsonValue&& json) {
  const bool text = field.Type == TFieldType::String || field.Type == TFieldType::FixedString ||
                    field.Type == TFieldType::Memo;
  // Nulls, wrong kinds and fields other than text take the copying overload, which holds the
  // checks. std::as_const is needed here too, or the call would come back to this overload.
  if (!text || !json.IsString()) return ValueFromJson(field, std::as_const(json));
  return CoerceToField(field, json.TakeString());
}

}  // namespace korvane
