/*
 * Runs a stored statement on a connection and turns the engine's raw columns into typed field
 * values. TQuery holds the text, the fields and the parameters; to read rows it gets a source from
 * EngineAccess and wraps it in a TCursor. The cursor ties each field to a source column once, at
 * construction, and Next then steps the source and converts the fields one by one. Open is a loop
 * over such a cursor that gathers the rows in a TDataSet.
 */
#include "platform/db/Query.h"

#include "platform/common/Text.h"
#include "platform/data/DataError.h"
#include "platform/data/FieldValue.h"
#include "platform/db/CursorSource.h"
#include "platform/db/DbErrors.h"
#include "platform/db/EngineAccess.h"

#include <algorithm>

namespace korvane {

namespace {

std::size_t ColumnOf(const std::vector<std::string>& columns, const std::string& field) {
  const auto found = std::find_if(columns.begin(), columns.end(),
                                  [&](const std::string& column) { return EqualsNoCase(column, field); });
  if (found == columns.end()) throw EFieldNotFound(db_messages::FieldNotFound(field));
  return static_cast<std::size_t>(found - columns.begin());
}

bool IsNumeric(TFieldType type) {
  return type == TFieldType::Integer || type == TFieldType::Decimal || type == TFieldType::Float;
}

// What CoerceToField cannot know about engines: a bare date ("2024-03-05", PostgreSQL's
// date) is midnight of that day, a stored moment keeps milliseconds as TIMESTAMP(3) does,
// PostgreSQL booleans arrive as "t"/"f", and an empty text (which PostgreSQL keeps in text
// columns and SQLite in any column) is Oracle's NULL.
std::optional<TFieldValue> EngineTextValue(const TFieldDef& field, const std::string& text) {
  // A set optional holding TFieldValue{} says the value is NULL; nullopt says that no special case
  // applies and Convert goes on with the raw text.
  if (text.empty() && field.Type != TFieldType::Blob) return TFieldValue{};
  if (field.Type == TFieldType::DateTime) {
    // The bare date is tried first, and a text that neither parser accepts falls through to
    // CoerceToField as it came.
    if (auto date = TDateTime::ParseIsoDate(text)) return TFieldValue(*date);
    if (auto moment = TDateTime::ParseStoredText(text)) return TFieldValue(*moment);
  }
  if (IsNumeric(field.Type) && (text == "t" || text == "f")) return TFieldValue(std::int64_t{text == "t" ? 1 : 0});
  return std::nullopt;
}

TFieldValue Convert(const TFieldDef& field, TFieldValue raw) {
  try {
    if (const auto* text = std::get_if<std::string>(&raw)) {
      if (auto value = EngineTextValue(field, *text)) return CoerceToField(field, std::move(*value));
    }
    return CoerceToField(field, std::move(raw));
  } catch (const EDataError& error) {
    throw EFieldTypeError(error.what());
  }
}

}  // namespace

TCursor::TCursor(std::unique_ptr<TSource> source, std::vector<TFieldDef> fields)
    : FSource(std::move(source)), FFields(std::move(fields)) {
  const std::vector<std::string>& columns = FSource->ColumnNames();
  if (FFields.empty()) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      FFields.push_back(TFieldDef{columns[i], FSource->NaturalType(i)});
    }
  }
  FColumns.reserve(FFields.size());
  // A listed field without a column throws here, before Next can be called, and Next can then
  // index the source without looking names up again.
  for (const TFieldDef& field : FFields) FColumns.push_back(ColumnOf(columns, field.Name));
}

// The moves and the destructor are defaulted here and not in the header, where TSource is only
// declared: unique_ptr needs the complete type to destroy it.
TCursor::TCursor(TCursor&&) noexcept = default;
TCursor& TCursor::operator=(TCursor&&) noexcept = default;
TCursor::~TCursor() = default;

const std::vector<TFieldDef>& TCursor::Fields() const { return FFields; }

bool TCursor::Next(TRow& row) {
  if (!FSource->Step()) return false;
  // Needed on each call, since the caller may have moved the last row away, as Open does. If
  // Convert throws below, the row is left partly filled, but the source has not moved on and
  // SourceValue can still read from it.
  row.resize(FFields.size());
  for (std::size_t i = 0; i < FFields.size(); ++i) row[i] = Convert(FFields[i], FSource->Raw(FColumns[i]));
  return true;
}

TFieldType TCursor::SourceType(std::size_t field) const { return FSource->NaturalType(FColumns.at(field)); }

TFieldValue TCursor::SourceValue(std::size_t field) { return FSource->Raw(FColumns.at(field)); }

TQuery::TQuery(std::string sql, std::vector<TFieldDef> fields) : FSql(std::move(sql)), FFields(std::move(fields)) {}

TQuery& TQuery::SetParam(std::string_view name, TDbParamValue value) {
  if (TDbParam* found = FindParam(FParams, name)) {
    found->Value = std::move(value);
  } else {
    FParams.push_back({std::string(name), std::move(value)});
  }
  return *this;
}

TDataSet TQuery::Open(TDbConnection& connection) const {
  TCursor cursor(EngineAccess::OpenAll(connection, FSql, FParams), FFields);
  // Takes the cursor's list and not FFields: when FFields is empty, the cursor has built its own
  // from the result's columns.
  TDataSet dataSet(cursor.Fields());
  TRow row;
  while (cursor.Next(row)) dataSet.AddRow(std::move(row));  // Next refills a moved-from row
  return dataSet;
}

TCursor TQuery::OpenCursor(TDbConnection& connection) const {
  return TCursor(EngineAccess::OpenStreaming(connection, FSql, FParams), FFields);
}

long long TQuery::Execute(TDbConnection& connection) const { return connection.Execute(FSql, FParams); }

}  // namespace korvane
