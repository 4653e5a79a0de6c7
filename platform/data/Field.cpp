/*
 * Maps field types to and from wire names through one table, and defines how field names are
 * matched when a field list is searched.
 */
#include "platform/data/Field.h"

#include "platform/common/Text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvane {

namespace {

// A new type needs a row here and a larger count; without one it is named "unknown", which
// FieldTypeFromName does not accept.
constexpr std::array<std::pair<TFieldType, std::string_view>, 8> KTypeNames{{
    {TFieldType::Decimal, "decimal"},
    {TFieldType::Integer, "integer"},
    {TFieldType::Float, "float"},
    {TFieldType::DateTime, "datetime"},
    {TFieldType::String, "string"},
    {TFieldType::FixedString, "fixedstring"},
    {TFieldType::Memo, "memo"},
    {TFieldType::Blob, "blob"},
}};

}  // namespace

std::string_view FieldTypeName(TFieldType type) {
  for (const auto& [t, name] : KTypeNames) {
    if (t == type) return name;
  }
  return "unknown";
}

std::optional<TFieldType> FieldTypeFromName(std::string_view name) {
  for (const auto& [t, typeName] : KTypeNames) {
    if (typeName == name) return t;
  }
  return std::nullopt;
}

bool SameFieldName(std::string_view a, std::string_view b) { return EqualsNoCase(a, b); }

// Scans in order, so the first of several equal names wins.
std::optional<std::size_t> FindField(const std::vector<TFieldDef>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (SameFieldName(fields[i].Name, name)) return i;
  }
  return std::nullopt;
}

}  // namespace korvane
