/*
 * Groups rows by table and column list and sends each group through its own batch, which Insert
 * creates for the first row and reuses for later ones. On SQLite a row is written as soon as it is
 * added. On PostgreSQL rows wait until 100 have gathered or Flush is called, so the caller must
 * end with Flush; destruction sends nothing. Groups fill independently, so rows of different
 * tables can reach PostgreSQL in another order than they were inserted.
 */
#include "tools/korvane-erp/lib/ErpSourceWriter.h"

#include "tools/korvane-erp/lib/ErpError.h"
#include "tools/korvane-erp/lib/ErpMessages.h"
#include "platform/db/Query.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>

namespace korvane::erp {

TRecord& TRecord::Set(std::string_view column, TSeedValue value) {
  auto found = std::find_if(FValues.begin(), FValues.end(), [&](const auto& entry) { return entry.first == column; });
  // A replaced value keeps its column's place, so the order of the first Set calls decides the
  // column list.
  if (found != FValues.end()) found->second = std::move(value);
  else FValues.emplace_back(std::string(column), std::move(value));
  return *this;
}

// The rows of one table and column set, waiting to be sent.
class TSourceWriter::TBatch {
public:
  virtual ~TBatch() = default;
  virtual void Add(const TRecord& record) = 0;
  virtual void Flush() = 0;
};

namespace {

// Values are bound by position, so order counts: the same columns set in another order give
// another list, and Insert then uses a separate batch.
std::string ColumnList(const TRecord& record) {
  std::string list;
  for (const auto& [column, value] : record.Values()) list += (list.empty() ? "" : ", ") + column;
  return list;
}

// SQLite: one prepared single-row statement, stepped per row.
class TSqliteBatch final : public TSourceWriter::TBatch {
public:
  TSqliteBatch(sqlite3* db, const std::string& table, const TRecord& record) : FDb(db) {
    std::string marks;
    for (std::size_t i = 0; i < record.Values().size(); ++i) marks += i == 0 ? "?" : ", ?";
    const std::string sql = "INSERT INTO " + table + " (" + ColumnList(record) + ") VALUES (" + marks + ")";
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &FStatement, nullptr) != SQLITE_OK) Fail(sql);
  }
  ~TSqliteBatch() override { sqlite3_finalize(FStatement); }

  void Add(const TRecord& record) override {
    int index = 1;
    for (const auto& [column, value] : record.Values()) {
      // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy, so the record
      // need not outlive Add.
      if (value) sqlite3_bind_text(FStatement, index, value->c_str(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
      else sqlite3_bind_null(FStatement, index);
      ++index;
    }
    const int rc = sqlite3_step(FStatement);
    // Reset comes before the check so that the statement can be bound again; old bindings survive
    // a reset, but each row binds every parameter anew.
    sqlite3_reset(FStatement);
    if (rc != SQLITE_DONE) Fail("insert");
  }
  void Flush() override {}

private:
  [[noreturn]] void Fail(const std::string& what) { throw EErpError(MsgCannotWriteSource(what, sqlite3_errmsg(FDb))); }
  sqlite3* FDb;
  sqlite3_stmt* FStatement = nullptr;
};

// PostgreSQL: rows gathered and sent as multi-row INSERTs, a prepared one for full batches.
class TPostgresBatch final : public TSourceWriter::TBatch {
public:
  static constexpr std::size_t RowsPerBatch = 100;

  TPostgresBatch(PGconn* connection, std::string table, const TRecord& record, std::string name)
      : FConnection(connection), FTable(std::move(table)), FColumns(ColumnList(record)),
        FWidth(record.Values().size()), FName(std::move(name)) {}

  void Add(const TRecord& record) override {
    for (const auto& [column, value] : record.Values()) FValues.push_back(value);
    // Values lie flat, row after row: with 5 columns the batch is full at 500 values.
    if (FValues.size() == RowsPerBatch * FWidth) Send();
  }
  void Flush() override {
    if (!FValues.empty()) Send();
  }

private:
  // Numbers the parameters across all rows: 2 rows of columns a and b give VALUES ($1, $2), ($3,
  // $4).
  std::string InsertFor(std::size_t rows) const {
    std::string sql = "INSERT INTO " + FTable + " (" + FColumns + ") VALUES ";
    std::size_t parameter = 1;
    for (std::size_t row = 0; row < rows; ++row) {
      sql += row == 0 ? "(" : ", (";
      for (std::size_t column = 0; column < FWidth; ++column) {
        sql += (column == 0 ? "$" : ", $") + std::to_string(parameter++);
      }
      sql += ")";
    }
    return sql;
  }

  void Send() {
    const std::size_t rows = FValues.size() / FWidth;
    std::vector<const char*> values;
    values.reserve(FValues.size());
    for (const TSeedValue& value : FValues) values.push_back(value ? value->c_str() : nullptr);
    const int count = static_cast<int>(values.size());
    PGresult* result = nullptr;
    // The statement text depends on the row count, so only the full size is prepared, on first
    // use; a smaller remainder from Flush goes as a one-off statement.
    if (rows == RowsPerBatch) {
      if (!FPrepared) {
        Check(PQprepare(FConnection, FName.c_str(), InsertFor(rows).c_str(), count, nullptr));
        FPrepared = true;
      }
      result = PQexecPrepared(FConnection, FName.c_str(), count, values.data(), nullptr, nullptr, 0);
    } else {
      result = PQexecParams(FConnection, InsertFor(rows).c_str(), count, nullptr, values.data(), nullptr, nullptr, 0);
    }
    Check(result);
    FValues.clear();
  }

  void Check(PGresult* result) {
    // A null result also counts as failure here. The error text belongs to the connection, so it
    // can still be read after PQclear.
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) throw EErpError(MsgCannotWriteRows(FTable, PQerrorMessage(FConnection)));
  }

  PGconn* FConnection;
  std::string FTable;
  std::string FColumns;
  std::size_t FWidth;
  std::string FName;
  bool FPrepared = false;
  std::vector<TSeedValue> FValues;
};

}  // namespace

TSourceWriter::TSourceWriter(TDbConnection& connection) : FConnection(connection) {}
// Defined here because destroying the map needs the complete TBatch, which the header only
// declares.
TSourceWriter::~TSourceWriter() = default;

void TSourceWriter::Insert(const std::string& table, const TRecord& record) {
  const std::string key = table + "(" + ColumnList(record) + ")";
  auto& batch = FBatches[key];
  if (!batch) {
    if (FConnection.Engine() == TDbEngine::Sqlite) {
      batch = std::make_unique<TSqliteBatch>(static_cast<sqlite3*>(FConnection.NativeHandle()), table, record);
    } else {
      // The map already holds the new entry, so the first name is kv_seed_1; entries are never
      // removed, so names do not repeat within a writer.
      batch = std::make_unique<TPostgresBatch>(static_cast<PGconn*>(FConnection.NativeHandle()), table, record,
                                               "kv_seed_" + std::to_string(FBatches.size()));
    }
  }
  batch->Add(record);
}

// Asks the table once, then counts in memory, so rows still buffered do not matter: a largest id
// of 41 gives 42, then 43, and an empty table starts at 1.
std::int64_t TSourceWriter::NextSourceId(const std::string& table) {
  auto found = FNextIds.find(table);
  if (found == FNextIds.end()) {
    const TDataSet rows =
        TQuery("SELECT COALESCE(MAX(id_src), 0) AS n FROM " + table, {{"n", TFieldType::Integer}}).Open(FConnection);
    found = FNextIds.emplace(table, std::get<std::int64_t>(rows.Rows().front()[0]) + 1).first;
  }
  return found->second++;
}

void TSourceWriter::Flush() {
  for (auto& [key, batch] : FBatches) batch->Flush();
}

}  // namespace korvane::erp
