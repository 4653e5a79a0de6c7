#pragma once
// The ERP's SQL scripts (tools/korvane-erp/sql/), embedded in the binary at build time.

#include <string_view>
#include <vector>

namespace korvane::erp {

struct TErpSqlFile {
  std::string_view Path;  // relative to tools/korvane-erp/sql, e.g. "postgresql/schema.sql"
  std::string_view Text;
};

const std::vector<TErpSqlFile>& ErpSqlFiles();
// The text of one script; throws EErpError when there is no such script.
std::string_view ErpSql(std::string_view path);

}  // namespace korvane::erp
