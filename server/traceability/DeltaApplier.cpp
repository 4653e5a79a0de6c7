#include "server/traceability/DeltaApplier.h"
#include "platform/common/ErrorClass.h"

#include "platform/data/DataError.h"
#include "platform/data/FieldValue.h"
#include "platform/db/DbErrors.h"

#include <algorithm>
#include <variant>

namespace korvane {

namespace {

// The class names that head the lines of the error list, most derived first.
constexpr TErrorClass ErrorClasses[] = {
    ErrorClassOf<ERowNotFound>("ERowNotFound"),
    ErrorClassOf<EDbError>("EDbError"),
    ErrorClassOf<EDataError>("EDataError"),
};

// PostgreSQL refuses every statement after a failed one until the transaction ends; the
// other engines undo only the failed statement.
bool FailedStatementAbortsTransaction(TDbEngine engine) { return engine == TDbEngine::PostgreSql; }

constexpr std::string_view RowSavepoint = "kv_delta_row";

TDbParamValue ToParam(const TFieldValue& value) {
  return std::visit([](const auto& v) { return TDbParamValue(v); }, value);
}

// The table's field of that name (letter case ignored); a name outside the list is
// refused here, before it could reach any statement.
const TFieldDef& TableField(const TDeltaTable& table, std::string_view name) {
  const std::optional<std::size_t> index = FindField(*table.Fields, name);
  if (!index) throw EDataError("'" + std::string(name) + "' is not a column of " + std::string(table.Table));
  return (*table.Fields)[*index];
}

bool IsReadOnly(const TDeltaTable& table, std::string_view field) {
  return std::any_of(table.ReadOnly.begin(), table.ReadOnly.end(),
                     [&](std::string_view readOnly) { return SameFieldName(readOnly, field); });
}

struct TColumnValue {
  std::string_view Column;  // the field list's own spelling
  TDbParamValue Value;
};

// The columns a change writes, each value in its field's type. Every name must be a field
// of the table; fields that are no column of their own are carried along but not written.
std::vector<TColumnValue> ColumnValues(const std::vector<TNamedValue>& values, const TDeltaTable& table) {
  std::vector<TColumnValue> columns;
  for (const TNamedValue& named : values) {
    const TFieldDef& field = TableField(table, named.Field);
    if (IsReadOnly(table, field.Name)) continue;
    columns.push_back({field.Name, ToParam(CoerceToField(field, named.Value))});
  }
  if (columns.empty()) throw EDataError("The change writes no column of " + std::string(table.Table));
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
  if (!value || IsNull(*value)) throw EDataError("The change has no old value of the key " + key.Name);
  return CoerceToField(key, *value);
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

std::string UpdateSql(const TDeltaTable& table, const std::vector<TColumnValue>& columns) {
  std::string assignments;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    assignments += std::string(i == 0 ? "" : ", ") + std::string(columns[i].Column) + " = :" + ValueParam(i);
  }
  return "UPDATE " + std::string(table.Table) + " SET " + assignments + " WHERE " + std::string(table.KeyColumn) +
         " = :k";
}

std::string DeleteSql(const TDeltaTable& table) {
  return "DELETE FROM " + std::string(table.Table) + " WHERE " + std::string(table.KeyColumn) + " = :k";
}

TDbParams ParamsOf(const std::vector<TColumnValue>& columns) {
  TDbParams params;
  for (std::size_t i = 0; i < columns.size(); ++i) params.push_back({ValueParam(i), columns[i].Value});
  return params;
}

void RequireRow(long long affected, const TDeltaTable& table, const TFieldValue& key) {
  if (affected > 0) return;
  throw ERowNotFound("No row of " + std::string(table.Table) + " has " + std::string(table.KeyColumn) + " = " +
                     ValueToText(key));
}

}  // namespace

void TDeltaApplier::Apply(std::string_view name, const TDelta& delta, const TDeltaTable& table) {
  for (std::size_t i = 0; i < delta.Changes.size(); ++i) {
    try {
      ApplyChange(delta.Changes[i], table);
    } catch (const std::exception& error) {
      FErrors.push_back(std::string(ErrorClassName(error, ErrorClasses)) + " " + std::string(name) + ": change " +
                        std::to_string(i + 1) + ": " + OneLine(error.what()));
    }
  }
}

std::string TDeltaApplier::ErrorText() const {
  std::string text;
  for (const std::string& line : FErrors) text += (text.empty() ? "" : "\n") + line;
  return text;
}

void TDeltaApplier::ApplyChange(const TChange& change, const TDeltaTable& table) {
  switch (change.Kind) {
    case TChangeKind::Insert: {
      const std::vector<TColumnValue> columns = ColumnValues(change.New, table);
      Execute(InsertSql(table, columns), ParamsOf(columns));
      return;
    }
    case TChangeKind::Update: {
      CheckNames(change.Old, table);
      const TFieldValue key = OldKey(change, table);
      const std::vector<TColumnValue> columns = ColumnValues(change.New, table);
      TDbParams params = ParamsOf(columns);
      params.push_back({"k", ToParam(key)});
      RequireRow(Execute(UpdateSql(table, columns), params), table, key);
      return;
    }
    case TChangeKind::Delete: {
      CheckNames(change.Old, table);
      const TFieldValue key = OldKey(change, table);
      RequireRow(Execute(DeleteSql(table), {{"k", ToParam(key)}}), table, key);
      return;
    }
  }
  throw EDataError("Unknown change kind");
}

long long TDeltaApplier::Execute(const std::string& sql, const TDbParams& params) {
  if (!FailedStatementAbortsTransaction(FConnection.Engine())) return FConnection.Execute(sql, params);
  FConnection.Execute("SAVEPOINT " + std::string(RowSavepoint));
  try {
    const long long affected = FConnection.Execute(sql, params);
    FConnection.Execute("RELEASE SAVEPOINT " + std::string(RowSavepoint));
    return affected;
  } catch (const std::exception& error) {
    RollBackToSavepoint(error);
    throw;
  }
}

void TDeltaApplier::RollBackToSavepoint(const std::exception& cause) {
  try {
    FConnection.Execute("ROLLBACK TO SAVEPOINT " + std::string(RowSavepoint));
  } catch (const std::exception& error) {
    throw EDbError(std::string(cause.what()) + "; undoing the statement failed too: " + error.what());
  }
}

}  // namespace korvane
