#pragma once
// Bulk insertion of the plant's source rows (talvor_pec.src_*) and reference rows: one
// prepared statement per table and column set, many rows per round trip on PostgreSQL.
// The caller holds the transaction.

#include "platform/db/DbConnection.h"
#include "platform/time/DateTime.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::erp {

using TSeedValue = std::optional<std::string>;

// One row: column names (fixed text of the seed code, never outside input) and values as
// text; NULL as std::nullopt. A later Set of the same column replaces the value.
class TRecord {
public:
  TRecord& Set(std::string_view column, TSeedValue value);
  TRecord& Text(std::string_view column, std::string value) { return Set(column, std::move(value)); }
  TRecord& Int(std::string_view column, std::int64_t value) { return Set(column, std::to_string(value)); }
  TRecord& Time(std::string_view column, const TDateTime& value) { return Set(column, value.ToSqlText()); }
  const std::vector<std::pair<std::string, TSeedValue>>& Values() const { return FValues; }

private:
  std::vector<std::pair<std::string, TSeedValue>> FValues;
};

class TSourceWriter {
public:
  explicit TSourceWriter(TDbConnection& connection);
  ~TSourceWriter();
  TSourceWriter(const TSourceWriter&) = delete;
  TSourceWriter& operator=(const TSourceWriter&) = delete;

  // Inserts into schema.table (both plain names from the seed code).
  void Insert(const std::string& table, const TRecord& record);
  // The next free id_src of a source table, counted on from its largest id.
  std::int64_t NextSourceId(const std::string& table);
  // Sends rows still buffered.
  void Flush();

  class TBatch;

private:
  TDbConnection& FConnection;
  std::map<std::string, std::unique_ptr<TBatch>> FBatches;  // by table and column list
  std::map<std::string, std::int64_t> FNextIds;
};

}  // namespace korvane::erp
