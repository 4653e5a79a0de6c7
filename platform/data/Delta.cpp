/*
 * Translates change kinds to and from their wire names through one shared table, and finds a
 * change's old or new value by scanning its list in order.
 */
#include "platform/data/Delta.h"

#include <array>
#include <utility>

namespace korvane {

namespace {

constexpr std::array<std::pair<TChangeKind, std::string_view>, 3> KKindNames{{
    {TChangeKind::Insert, "insert"},
    {TChangeKind::Update, "update"},
    {TChangeKind::Delete, "delete"},
}};

// The pointer leads into the given vector and is invalid once that vector changes; of two equal
// names the first wins.
const TFieldValue* FindNamed(const std::vector<TNamedValue>& values, std::string_view field) {
  for (const TNamedValue& value : values) {
    if (SameFieldName(value.Field, field)) return &value.Value;
  }
  return nullptr;
}

}  // namespace

std::string_view ChangeKindName(TChangeKind kind) {
  for (const auto& [k, name] : KKindNames) {
    if (k == kind) return name;
  }
  // Reached only by a kind without a row in the table.
  return "unknown";
}

std::optional<TChangeKind> ChangeKindFromName(std::string_view name) {
  for (const auto& [kind, kindName] : KKindNames) {
    if (kindName == name) return kind;
  }
  return std::nullopt;
}

const TFieldValue* TChange::OldValue(std::string_view field) const { return FindNamed(Old, field); }
const TFieldValue* TChange::NewValue(std::string_view field) const { return FindNamed(New, field); }

}  // namespace korvane
