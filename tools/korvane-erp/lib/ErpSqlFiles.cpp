/*
 * Finds an embedded SQL script by comparing paths one by one, so the path must match exactly,
 * folder included.
 */
#include "tools/korvane-erp/lib/ErpSqlFiles.h"

#include "tools/korvane-erp/lib/ErpError.h"

#include <string>

namespace korvane::erp {

std::string_view ErpSql(std::string_view path) {
  for (const TErpSqlFile& file : ErpSqlFiles()) {
    if (file.Path == path) return file.Text;
  }
  throw EErpError("korvane-erp was built without the SQL script " + std::string(path));
}

}  // namespace korvane::erp
