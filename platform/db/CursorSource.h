#pragma once
// The engine's side of a running statement, read row by row by TCursor (internal).

#include "platform/data/Field.h"
#include "platform/db/Query.h"

#include <string>
#include <vector>

namespace korvane {

class TCursor::TSource {
public:
  virtual ~TSource() = default;
  virtual const std::vector<std::string>& ColumnNames() const = 0;
  // The field type a column reads as when a query lists no fields.
  virtual TFieldType NaturalType(std::size_t column) const = 0;
  // Moves to the next row; false at the end.
  virtual bool Step() = 0;
  // The current row's value as the engine gives it: null, a whole number, a double, or
  // text (bytes for blobs). TCursor turns it into the field's type.
  virtual TFieldValue Raw(std::size_t column) = 0;
};

}  // namespace korvane
