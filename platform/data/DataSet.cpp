/*
 * Finds fields by name and reads single values, turning an unknown field, a row past the end or a
 * short row into an EDataError.
 */
#include "platform/data/DataSet.h"

#include "platform/data/DataError.h"
#include "platform/data/DataMessages.h"

#include <string>

namespace korvane {

std::optional<std::size_t> TDataSet::FieldIndex(std::string_view name) const { return FindField(FFields, name); }

std::size_t TDataSet::FieldIndexOrThrow(std::string_view name) const {
  if (auto index = FieldIndex(name)) return *index;
  throw EDataError(data_messages::FieldNotFound(name));
}

const TFieldValue& TDataSet::Value(std::size_t row, std::string_view field) const {
  if (row >= FRows.size()) {
    throw EDataError(data_messages::RowOutOfRange(row, FRows.size()));
  }
  const std::size_t index = FieldIndexOrThrow(field);
  // AddRow takes rows of any length, so a valid field index may still lie past the end of this
  // one.
  if (index >= FRows[row].size()) {
    throw EDataError(data_messages::RowWithoutValue(row, field));
  }
  // The reference points into the dataset and is good until its rows change.
  return FRows[row][index];
}

}  // namespace korvane
