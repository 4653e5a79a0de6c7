#pragma once
// A change log of one table as it travels to the server: the changed rows with their
// kind, their old key (and old values of changed fields) and their new values.

#include "platform/data/Field.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class TChangeKind { Insert, Update, Delete };

// "insert", "update", "delete", and back (std::nullopt for any other text).
std::string_view ChangeKindName(TChangeKind kind);
std::optional<TChangeKind> ChangeKindFromName(std::string_view name);

struct TNamedValue {
  std::string Field;
  TFieldValue Value;
  friend bool operator==(const TNamedValue&, const TNamedValue&) = default;
};

// One changed row.
//   Insert: New holds every field of the row; Old is empty.
//   Update: Old holds the key fields and the changed fields with their values before the
//           change; New holds the changed fields with their values now.
//   Delete: Old holds the key fields; New is empty.
// Both lists follow the order of the fields.
struct TChange {
  TChangeKind Kind = TChangeKind::Insert;
  std::vector<TNamedValue> Old;
  std::vector<TNamedValue> New;

  // The value of a field in Old or New (name compared without regard to case), or nullptr.
  const TFieldValue* OldValue(std::string_view field) const;
  const TFieldValue* NewValue(std::string_view field) const;
  friend bool operator==(const TChange&, const TChange&) = default;
};

// Fields: the definitions of the fields the changes name, in table order.
struct TDelta {
  std::vector<TFieldDef> Fields;
  std::vector<TChange> Changes;
};

}  // namespace korvane
