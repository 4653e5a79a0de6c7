#pragma once
// Field definitions and field values shared by datasets, queries, memory tables and
// their wire forms.

#include "platform/time/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvane {

enum class TFieldType {
  Decimal,      // exact decimal, value held as its digits text ("245.50", "-3", "12345678901234567890")
  Integer,      // signed 64-bit whole number
  Float,        // double
  DateTime,     // TDateTime
  String,       // text of at most Size characters
  FixedString,  // text of exactly Size characters, blank-padded on the right
  Memo,         // long text
  Blob,         // bytes, held in a std::string
};

// The longest fixed-length text a field may declare (the ERP database's longest CHAR
// column): every value read into such a field is padded to it, so a field read from
// outside may not make one short value take gigabytes.
constexpr int MaxFixedStringSize = 2000;

struct TFieldDef {
  std::string Name;  // as the query names it; lookups by name ignore letter case
  TFieldType Type = TFieldType::String;
  int Size = 0;  // characters for String/FixedString, digits for Decimal; 0 when not relevant
  bool Key = false;
  bool Required = false;
};

// A field's value: null, or the alternative that matches the field's type
// (Decimal, String, FixedString, Memo, Blob → std::string; Integer → int64; Float → double;
// DateTime → TDateTime).
using TFieldValue = std::variant<std::monostate, std::int64_t, double, std::string, TDateTime>;

inline bool IsNull(const TFieldValue& value) { return std::holds_alternative<std::monostate>(value); }

using TRow = std::vector<TFieldValue>;

// The type's name on the wire: "decimal", "integer", "float", "datetime", "string",
// "fixedstring", "memo", "blob".
std::string_view FieldTypeName(TFieldType type);
// The type of a wire name (exact, lower case), or std::nullopt.
std::optional<TFieldType> FieldTypeFromName(std::string_view name);

// Field names compare without regard to ASCII letter case.
bool SameFieldName(std::string_view a, std::string_view b);
// Index of the field of that name in a field list, or std::nullopt.
std::optional<std::size_t> FindField(const std::vector<TFieldDef>& fields, std::string_view name);

}  // namespace korvane
