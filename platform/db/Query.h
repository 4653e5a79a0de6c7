#pragma once
// A query: one fixed statement with named parameters and a fixed field list, read into a
// TDataSet by column name (letter case ignored; the first column of a name wins). Values
// keep the database's exact digits and milliseconds; as on Oracle, an empty text is NULL
// (in any field but a blob), and a date-time text with more than three fraction digits is
// rounded to the millisecond, as a TIMESTAMP(3) column stores it.

#include "platform/data/DataSet.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbParams.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TCursor;

class TQuery {
public:
  explicit TQuery(std::string sql, std::vector<TFieldDef> fields = {});

  const std::string& Sql() const { return FSql; }
  const std::vector<TFieldDef>& Fields() const { return FFields; }
  const TDbParams& Params() const { return FParams; }

  // Binds a value to ":name" (replaces an earlier value of that name).
  TQuery& SetParam(std::string_view name, TDbParamValue value);
  void ClearParams() { FParams.clear(); }

  // Runs the statement and reads every row for the field list. Throws EFieldNotFound
  // ("Field 'NAME' not found") when the result lacks a listed field, EDbError with the
  // database's message otherwise.
  TDataSet Open(TDbConnection& connection) const;
  // Runs the statement and reads the rows one at a time.
  TCursor OpenCursor(TDbConnection& connection) const;
  // Runs a statement without results; returns rows affected.
  long long Execute(TDbConnection& connection) const;

private:
  std::string FSql;
  std::vector<TFieldDef> FFields;
  TDbParams FParams;
};

// Rows of a running query, one at a time, without holding the whole result.
class TCursor {
public:
  class TSource;  // the engine's side of a running statement (CursorSource.h)
  // Reads `fields` from the source's columns by name; an empty list reads every column
  // with the type its engine reports. Throws EFieldNotFound for a missing column.
  TCursor(std::unique_ptr<TSource> source, std::vector<TFieldDef> fields);
  TCursor(TCursor&&) noexcept;
  TCursor& operator=(TCursor&&) noexcept;
  ~TCursor();

  const std::vector<TFieldDef>& Fields() const;
  // Reads the next row into `row` (one value per field); false at the end. Throws
  // EFieldTypeError when a value does not fit its field's type.
  bool Next(TRow& row);
  // The type the engine gives the column behind a field (its declared type on SQLite).
  TFieldType SourceType(std::size_t field) const;
  // The value of a field in the row Next last reached, as the engine gives it: for naming
  // the row after another of its values failed to convert.
  TFieldValue SourceValue(std::size_t field);

private:
  std::unique_ptr<TSource> FSource;
  std::vector<TFieldDef> FFields;
  std::vector<std::size_t> FColumns;  // the source column of each field
};

}  // namespace korvane
