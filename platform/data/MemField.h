#pragma once
// One field of a memory table's current row, as TMemTable::FieldByName hands it out.
// Valid while the table lives; it always reads the row that is current at the time.

#include "platform/data/Field.h"

#include <cstdint>
#include <string>

namespace korvane {

class TMemTable;

class TMemField {
public:
  TMemField(TMemTable& table, std::size_t index) : FTable(&table), FIndex(index) {}

  const TFieldDef& Def() const;
  const TFieldValue& Value() const;
  bool IsNull() const;
  // Readers as ValueToText, ValueToDouble, ValueToInt64 and ValueToDateTime.
  std::string AsString() const;
  double AsFloat() const;
  std::int64_t AsInteger() const;
  TDateTime AsDateTime() const;

  // Throws EDataError unless the table is in Edit or Insert state.
  void SetValue(TFieldValue value);
  void Clear();

private:
  TMemTable* FTable;
  std::size_t FIndex;
};

}  // namespace korvane
