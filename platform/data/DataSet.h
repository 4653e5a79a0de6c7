#pragma once
// A dataset: a fixed field list and the rows read for it.

#include "platform/data/Field.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TDataSet {
public:
  TDataSet() = default;
  explicit TDataSet(std::vector<TFieldDef> fields) : FFields(std::move(fields)) {}

  const std::vector<TFieldDef>& Fields() const { return FFields; }
  // Index of the field of that name (letter case ignored), or std::nullopt.
  std::optional<std::size_t> FieldIndex(std::string_view name) const;
  // As FieldIndex, but throws std::runtime_error "Field 'NAME' not found" when absent.
  std::size_t FieldIndexOrThrow(std::string_view name) const;

  const std::vector<TRow>& Rows() const { return FRows; }
  std::vector<TRow>& Rows() { return FRows; }
  void AddRow(TRow row) { FRows.push_back(std::move(row)); }
  std::size_t RowCount() const { return FRows.size(); }

  // The value of a field in a row, by field name.
  const TFieldValue& Value(std::size_t row, std::string_view field) const;

private:
  std::vector<TFieldDef> FFields;
  std::vector<TRow> FRows;
};

}  // namespace korvane
