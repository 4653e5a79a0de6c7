#include "server/traceability/DeltaApplier.h"
#include "platform/common/ErrorClass.h"
#include "server/traceability/CompanyRights.h"

#include "platform/common/Text.h"
#include "platform/data/DataError.h"
#include "platform/data/FieldValue.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Query.h"
#include "server/common/Messages.h"

#include <algorithm>
#include <variant>

namespace korvane {

namespace {

// The class names that head the lines of the error list, most derived first.
constexpr TErrorClass ErrorClasses[] = {
    ErrorClassOf<EAccessDenied>("EAccessDenied"),
    ErrorClassOf<ERowNotFound>("ERowNotFound"),
    ErrorClassOf<EValueAlreadyRecorded>("EValueAlreadyRecorded"),
    ErrorClassOf<EDbError>("EDbError"),
    ErrorClassOf<EDataError>("EDataError"),
};

// PostgreSQL refuses every statement after a failed one until the transaction ends; the
// other engines undo only the failed statement.
bool FailedStatementAbortsTransaction(TSqlDialect dialect) { return dialect == TSqlDialect::PostgreSql; }

constexpr std::string_view RowSavepoint = "kv_delta_row";

TDbParamValue ToParam(const TFieldValue& value) {
  return std::visit([](const auto& v) { return TDbParamValue(v); }, value);
}
TDbParamValue ToParam(TFieldValue&& value) {
  return std::visit([](auto&& v) { return TDbParamValue(std::move(v)); }, std::move(value));
}

TFieldValue FromParam(const TDbParamValue& value) {
  return std::visit([](const auto& v) { return TFieldValue(v); }, value);
}

// The table's field of that name (letter case ignored); a name outside the list is
// refused here, before it could reach any statement.
const TFieldDef& TableField(const TDeltaTable& table, std::string_view name) {
  const std::optional<std::size_t> index = FindField(*table.Fields, name);
  if (!index) throw EDataError(server_messages::NotAColumn(name, table.Table));
  return (*table.Fields)[*index];
}

bool IsListed(const std::vector<std::string_view>& names, std::string_view field) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return SameFieldName(name, field); });
}

bool IsReadOnly(const TDeltaTable& table, std::string_view field) { return IsListed(table.ReadOnly, field); }

struct TColumnValue {
  std::string_view Column;  // the field list's own spelling
  TDbParamValue Value;
};

// The columns a change writes, each value in its field's type. Every name must be a field
// of the table; fields that are no column of their own are carried along but not written.
// The values are moved out of the change: a send log of a hundred megabytes is not copied.
std::vector<TColumnValue> ColumnValues(std::vector<TNamedValue>&& values, const TDeltaTable& table) {
  std::vector<TColumnValue> columns;
  for (TNamedValue& named : values) {
    const TFieldDef& field = TableField(table, named.Field);
    if (IsReadOnly(table, field.Name)) continue;
    columns.push_back({field.Name, ToParam(CoerceToField(field, std::move(named.Value)))});
  }
  if (columns.empty()) throw EDataError(server_messages::ChangeWritesNoColumn(table.Table));
  return columns;
}

// The old names are checked like the new ones, though only the key is used.
void CheckNames(const std::vector<TNamedValue>& values, const TDeltaTable& table) {
  for (const TNamedValue& named : values) TableField(table, named.Field);
}

// The key value the row had when the client read it.
TFieldValue OldKey(const TChange& change, const TDeltaTable& table) {
  const TFieldDef& key = TableField(table, table.KeyColumn);
  const TFieldValue* value = change.OldValue(key.Name);
  if (!value || IsNull(*value)) throw EDataError(server_messages::ChangeWithoutOldKey(key.Name));
  return CoerceToField(key, *value);
}

// The key value a change leaves the row with: the new one when the change writes the key.
TFieldValue NewKey(const TChange& change, const TDeltaTable& table) {
  const TFieldDef& key = TableField(table, table.KeyColumn);
  for (const TNamedValue& named : change.New) {
    if (SameFieldName(named.Field, key.Name)) {
      if (IsNull(named.Value)) throw EDataError(server_messages::ChangeEmptiesKey(key.Name));
      return CoerceToField(key, named.Value);
    }
  }
  if (change.Kind == TChangeKind::Insert) throw EDataError(server_messages::InsertWithoutKey(key.Name));
  return OldKey(change, table);
}

void CheckRow(const TDeltaApplier::TRowCheck& check, const TFieldValue& key) {
  if (check) check(key);
}

// A message on one line of the error list.
std::string OneLine(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

std::string ValueParam(std::size_t index) { return "v" + std::to_string(index + 1); }

std::string InsertSql(const TDeltaTable& table, const std::vector<TColumnValue>& columns) {
  std::string names;
  std::string values;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string_view separator = i == 0 ? "" : ", ";
    names += std::string(separator) + std::string(columns[i].Column);
    values += std::string(separator) + ":" + ValueParam(i);
  }
  return "INSERT INTO " + std::string(table.Table) + " (" + names + ") VALUES (" + values + ")";
}

// The positions in `columns` of the write-once columns the change writes.
std::vector<std::size_t> WriteOnceWrites(const TDeltaTable& table, const std::vector<TColumnValue>& columns) {
  std::vector<std::size_t> writes;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (IsListed(table.WriteOnce, columns[i].Column)) writes.push_back(i);
  }
  return writes;
}

// Each write-once column written must be NULL or blank (TRIM gives '' or, on Oracle, NULL)
// or hold the value written already.
std::string UpdateSql(const TDeltaTable& table, const std::vector<TColumnValue>& columns,
                      const std::vector<std::size_t>& writeOnce) {
  std::string assignments;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    assignments += std::string(i == 0 ? "" : ", ") + std::string(columns[i].Column) + " = :" + ValueParam(i);
  }
  std::string guards;
  for (const std::size_t i : writeOnce) {
    const std::string column(columns[i].Column);
    guards += " AND (NULLIF(TRIM(" + column + "), '') IS NULL OR " + column + " = :" + ValueParam(i) + ")";
  }
  return "UPDATE " + std::string(table.Table) + " SET " + assignments + " WHERE " + std::string(table.KeyColumn) +
         " = :k" + guards;
}

// Reads back the write-once columns of the row an update left alone.
std::string WriteOnceReadSql(const TDeltaTable& table, const std::vector<TColumnValue>& columns,
                             const std::vector<std::size_t>& writeOnce) {
  std::string names;
  for (const std::size_t i : writeOnce) names += std::string(names.empty() ? "" : ", ") + std::string(columns[i].Column);
  return "SELECT " + names + " FROM " + std::string(table.Table) + " WHERE " + std::string(table.KeyColumn) + " = :k";
}

std::string DeleteSql(const TDeltaTable& table) {
  return "DELETE FROM " + std::string(table.Table) + " WHERE " + std::string(table.KeyColumn) + " = :k";
}

// The columns' values as the statement's parameters, moved out of the columns (a send log
// of a hundred megabytes is not held twice) but for those at the positions `kept`.
TDbParams TakeParams(std::vector<TColumnValue>& columns, const std::vector<std::size_t>& kept = {}) {
  TDbParams params;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const bool keep = std::find(kept.begin(), kept.end(), i) != kept.end();
    params.push_back({ValueParam(i), keep ? columns[i].Value : std::move(columns[i].Value)});
  }
  return params;
}

std::string RowName(const TDeltaTable& table, const TFieldValue& key) {
  return server_messages::RowName(table.Table, table.KeyColumn, ValueToText(key));
}

void RequireRow(long long affected, const TDeltaTable& table, const TFieldValue& key) {
  if (affected > 0) return;
  throw ERowNotFound(server_messages::NoSuchRow(table.Table, table.KeyColumn, ValueToText(key)));
}

// Why an update guarded by its write-once columns changed no row, from the row as it is now
// (`current`: one value per write-once write, none when the row is gone).
[[noreturn]] void FailUnchangedRow(const TDeltaTable& table, const TFieldValue& key,
                                   const std::vector<TColumnValue>& columns, const std::vector<std::size_t>& writeOnce,
                                   const std::optional<TRow>& current) {
  RequireRow(current ? 1 : 0, table, key);
  for (std::size_t n = 0; n < writeOnce.size(); ++n) {
    const TColumnValue& written = columns[writeOnce[n]];
    const std::string held = ValueToText((*current)[n]);
    const std::string wanted = ValueToText(FromParam(written.Value));
    if (!Trim(held).empty() && held != wanted) {
      throw EValueAlreadyRecorded(
          server_messages::ValueAlreadyRecorded(written.Column, RowName(table, key), held, wanted));
    }
  }
  throw EValueAlreadyRecorded(server_messages::IdentifiersChanged(RowName(table, key)));
}

}  // namespace

void TDeltaApplier::Apply(std::string_view name, TDelta delta, const TDeltaTable& table, const TRowCheck& check) {
  for (std::size_t i = 0; i < delta.Changes.size(); ++i) {
    if (HasErrors() && FAfterFailure == TAfterFailure::Stop) return;
    try {
      ApplyChange(delta.Changes[i], table, check);
    } catch (const std::exception& error) {
      FErrors.push_back(
          server_messages::ChangeFailed(ErrorClassName(error, ErrorClasses), name, i + 1, OneLine(error.what())));
    }
  }
}

std::string TDeltaApplier::ErrorText() const {
  std::string text;
  for (const std::string& line : FErrors) text += (text.empty() ? "" : "\n") + line;
  return text;
}

void TDeltaApplier::ApplyChange(TChange& change, const TDeltaTable& table, const TRowCheck& check) {
  switch (change.Kind) {
    case TChangeKind::Insert: {
      const std::optional<TFieldValue> key = check ? std::optional(NewKey(change, table)) : std::nullopt;
      std::vector<TColumnValue> columns = ColumnValues(std::move(change.New), table);
      const std::string sql = InsertSql(table, columns);
      Execute(sql, TakeParams(columns));
      if (key) check(*key);
      return;
    }
    case TChangeKind::Update:
      ApplyUpdate(change, table, check);
      return;
    case TChangeKind::Delete: {
      CheckNames(change.Old, table);
      const TFieldValue key = OldKey(change, table);
      CheckRow(check, key);
      RequireRow(Execute(DeleteSql(table), {{"k", ToParam(key)}}), table, key);
      return;
    }
  }
  throw EDataError(std::string(server_messages::UnknownChangeKind));
}

template <class TStatement>
auto TDeltaApplier::UnderSavepoint(TStatement&& statement) {
  if (FAfterFailure == TAfterFailure::Stop || !FailedStatementAbortsTransaction(FConnection.SqlDialect()))
    return statement();
  FConnection.Execute("SAVEPOINT " + std::string(RowSavepoint));
  try {
    auto result = statement();
    FConnection.Execute("RELEASE SAVEPOINT " + std::string(RowSavepoint));
    return result;
  } catch (const std::exception& error) {
    RollBackToSavepoint(error);
    throw;
  }
}

long long TDeltaApplier::Execute(const std::string& sql, const TDbParams& params) {
  return UnderSavepoint([&] { return FConnection.Execute(sql, params); });
}

void TDeltaApplier::ApplyUpdate(TChange& change, const TDeltaTable& table, const TRowCheck& check) {
  CheckNames(change.Old, table);
  const TFieldValue key = OldKey(change, table);
  // Read before the new values move into the statement.
  const std::optional<TFieldValue> newKey = check ? std::optional(NewKey(change, table)) : std::nullopt;
  // Nothing reads the old values after this: a long old text (the send log a later send
  // replaces) is not held while the statement runs.
  std::vector<TNamedValue>().swap(change.Old);
  std::vector<TColumnValue> columns = ColumnValues(std::move(change.New), table);
  const std::vector<std::size_t> writeOnce = WriteOnceWrites(table, columns);
  CheckRow(check, key);
  TDbParams params = TakeParams(columns, writeOnce);  // a refusal names the write-once values
  params.push_back({"k", ToParam(key)});
  const long long affected = Execute(UpdateSql(table, columns, writeOnce), params);
  if (affected > 0 || writeOnce.empty()) {
    RequireRow(affected, table, key);
    // The row may have moved to another package or company.
    if (newKey) check(*newKey);
    return;
  }
  std::vector<TFieldDef> fields;
  for (const std::size_t i : writeOnce) fields.push_back(TableField(table, columns[i].Column));
  TQuery read(WriteOnceReadSql(table, columns, writeOnce), std::move(fields));
  read.SetParam("k", ToParam(key));
  const TDataSet rows = UnderSavepoint([&] { return read.Open(FConnection); });
  FailUnchangedRow(table, key, columns, writeOnce,
                   rows.RowCount() == 0 ? std::nullopt : std::optional<TRow>(rows.Rows().front()));
}

void TDeltaApplier::RollBackToSavepoint(const std::exception& cause) {
  try {
    FConnection.Execute("ROLLBACK TO SAVEPOINT " + std::string(RowSavepoint));
  } catch (const std::exception& error) {
    throw EDbError(server_messages::UndoFailedToo(cause.what(), error.what()));
  }
}

}  // namespace korvane
