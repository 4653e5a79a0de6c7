#pragma once
// A stage payload described as data: the stage's queries and, for each key of its
// objects, where the value comes from and which value kind writes it. One builder
// (PayloadBuilder.h) walks any such description.

#include "server/traceability/payload/PayloadValues.h"

#include <span>
#include <string_view>

namespace korvane {

enum class TEntryShape {
  IdBlock,          // "campo_livre": {"id_pk": Column as integer}
  Value,            // Column of the current row, as Kind
  ParentValue,      // Column of the parent row (the master row of a child element), as Kind
  Object,           // an object built from the current row with Sub
  RowList,          // a list built from the current row (see TListElement)
  ChildList,        // a list with the elements of every row of child query Child
  FirstChildValue,  // Column of the first row of child query Child, NULL when it has none
  EmptyList,        // always []
};

// What each row of a list contributes: one object built with Sub, or one element per
// entry of Sub (the entries' keys are then unused).
enum class TListElement { Object, Values };

struct TLayoutEntry {
  std::string_view Key;
  TEntryShape Shape = TEntryShape::Value;
  std::string_view Column;
  TValueKind Kind = TValueKind::Text;
  std::span<const TLayoutEntry> Sub;
  int Child = -1;
  TListElement Element = TListElement::Values;
};

using TLayout = std::span<const TLayoutEntry>;

namespace layout {

// Entries are built field by field: a designated initializer that leaves members to their
// defaults would need every member spelled out.
constexpr TLayoutEntry Entry(std::string_view key, TEntryShape shape) {
  TLayoutEntry entry;
  entry.Key = key;
  entry.Shape = shape;
  return entry;
}
constexpr TLayoutEntry ColumnEntry(std::string_view key, TEntryShape shape, std::string_view column,
                                   TValueKind kind) {
  TLayoutEntry entry = Entry(key, shape);
  entry.Column = column;
  entry.Kind = kind;
  return entry;
}
constexpr TLayoutEntry ListEntry(std::string_view key, TEntryShape shape, TLayout sub, TListElement element,
                                 int child = -1) {
  TLayoutEntry entry = Entry(key, shape);
  entry.Sub = sub;
  entry.Element = element;
  entry.Child = child;
  return entry;
}

constexpr TLayoutEntry IdBlock(std::string_view column) {
  return ColumnEntry("campo_livre", TEntryShape::IdBlock, column, TValueKind::Integer);
}
constexpr TLayoutEntry Value(std::string_view key, std::string_view column, TValueKind kind) {
  return ColumnEntry(key, TEntryShape::Value, column, kind);
}
// An element of a list of values.
constexpr TLayoutEntry Element(std::string_view column, TValueKind kind) { return Value({}, column, kind); }
constexpr TLayoutEntry ParentValue(std::string_view key, std::string_view column, TValueKind kind) {
  return ColumnEntry(key, TEntryShape::ParentValue, column, kind);
}
constexpr TLayoutEntry Object(std::string_view key, TLayout sub) {
  return ListEntry(key, TEntryShape::Object, sub, TListElement::Object);
}
// A list of the values of Sub, taken from the current row.
constexpr TLayoutEntry RowValues(std::string_view key, TLayout sub) {
  return ListEntry(key, TEntryShape::RowList, sub, TListElement::Values);
}
// A list of exactly one object, built from the current row.
constexpr TLayoutEntry RowObject(std::string_view key, TLayout sub) {
  return ListEntry(key, TEntryShape::RowList, sub, TListElement::Object);
}
constexpr TLayoutEntry ChildValues(std::string_view key, int child, TLayout sub) {
  return ListEntry(key, TEntryShape::ChildList, sub, TListElement::Values, child);
}
constexpr TLayoutEntry ChildObjects(std::string_view key, int child, TLayout sub) {
  return ListEntry(key, TEntryShape::ChildList, sub, TListElement::Object, child);
}
constexpr TLayoutEntry FirstChildValue(std::string_view key, int child, std::string_view column, TValueKind kind) {
  TLayoutEntry entry = ColumnEntry(key, TEntryShape::FirstChildValue, column, kind);
  entry.Child = child;
  return entry;
}
constexpr TLayoutEntry EmptyList(std::string_view key) { return Entry(key, TEntryShape::EmptyList); }

}  // namespace layout

// An Oracle fragment of a statement and what PostgreSQL and SQLite run in its place to
// give the same rows.
struct TSqlVariant {
  std::string_view Oracle;
  std::string_view Portable;
};

struct TStageQuery {
  std::string_view Name;  // the query's name, for messages
  std::string_view Sql;   // the Oracle text; :idtbapuracao is the package key
  std::span<const TSqlVariant> Variants = {};
  // The master's own key, or the child column holding that key. Rows come in ascending
  // order of it (children by it and then by their own key), so that children are matched
  // to their master row in one pass.
  std::string_view LinkColumn;
};

struct TStageDefinition {
  std::string_view Method;  // "EscalaAbate"
  TStageQuery Master;
  std::span<const TStageQuery> Children;  // indexed by TLayoutEntry::Child
  TLayout Layout;
};

}  // namespace korvane
