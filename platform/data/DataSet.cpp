/*
 * Looks up fields by name and values by row number and field name; a lookup that fails raises
 * EDataError naming the row or field.
 */
#include "platform/data/DataSet.h"

#include "platform/data/DataError.h"

#include <string>

namespace korvane {

std::optional<std::size_t> TDataSet::FieldIndex(std::string_view name) const { return FindField(FFields, name); }

std::size_t TDataSet::FieldIndexOrThrow(std::string_view name) const {
  if (auto index = FieldIndex(name)) return *index;
  throw EDataError("Field '" + std::string(name) + "' not found");
}

const TFieldValue& TDataSet::Value(std::size_t row, std::string_view field) const {
  if (row >= FRows.size()) {
    throw EDataError("Row " + std::to_string(row) + " out of range: the dataset has " +
                     std::to_string(FRows.size()) + " rows");
  }
  const std::size_t index = FieldIndexOrThrow(field);
  // AddRow does not compare a row's length with the field list, so a row can be too short for a
  // field that exists.
  if (index >= FRows[row].size()) {
    throw EDataError("Row " + std::to_string(row) + " has no value for field '" + std::string(field) + "'");
  }
  return FRows[row][index];
}

}  // namespace korvane
