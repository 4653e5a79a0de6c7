/*
 * Finds an embedded script by exact comparison of its path, going through the list in order, and
 * throws when none matches.
 */
#include "tools/korvane-erp/lib/ErpSqlFiles.h"

#include "tools/korvane-erp/lib/ErpError.h"
#include "tools/korvane-erp/lib/ErpMessages.h"

#include <string>

namespace korvane::erp {

std::string_view ErpSql(std::string_view path) {
  for (const TErpSqlFile& file : ErpSqlFiles()) {
    if (file.Path == path) return file.Text;
  }
  throw EErpError(MsgScriptMissing(path));
}

}  // namespace korvane::erp
