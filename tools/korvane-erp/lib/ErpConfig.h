#pragma once
// korvane-erp config and show: the server's config.ini for an ERP, and a summary of
// what the ERP holds (never a password).

#include "tools/korvane-erp/lib/ErpTarget.h"

#include <filesystem>
#include <ostream>

namespace korvane::erp {

struct TServerConfigOptions {
  // Not empty: the server reaches the (PostgreSQL) ERP through ODBC with this connection
  // string, without user and password, and the PostgreSQL dialect.
  std::string OdbcConnection;
};

// Writes config.ini (readable by its owner only: it holds the two passwords).
void WriteServerConfig(const TErpTarget& target, const std::filesystem::path& file,
                       const TServerConfigOptions& options = {});

void ShowErp(const TErpTarget& target, std::ostream& out);

}  // namespace korvane::erp
