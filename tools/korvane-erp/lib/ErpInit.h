#pragma once
// korvane-erp init: schemas, tables, sequences, the package procedure, the role and the
// users-connection account of a new ERP.

#include "tools/korvane-erp/lib/ErpSecrets.h"

#include <filesystem>
#include <optional>
#include <string>

namespace korvane::erp {

struct TErpInitOptions {
  std::string Alias = "TALVOR";
  std::string UsersAccount = "MERIDEL$APP";
  std::optional<std::string> UsersPassword;  // generated when absent
  std::optional<std::string> RolePassword;   // generated when absent
  // SQLite: the system group the server runs as. The ERP's folder and database files are
  // then readable and writable by that group (0660, the folder 02770); without it by
  // their owner only (0600, 0700). The settings file korvane-erp.ini stays the owner's.
  std::string Group;
};

// Creates the ERP and returns its settings (also stored for `config`). Throws EErpError.
TErpSecrets InitErp(const TErpTarget& target, const TErpInitOptions& options);

// Gives the SQLite ERP's folder and database files to the group (see TErpInitOptions::Group).
// Throws EErpError.
void ShareSqliteErp(const std::filesystem::path& folder, const std::string& group);

// The name under which the SQLite procedure body is stored, as the database layer calls it.
inline constexpr std::string_view ApuracaoProcedure = "talvor_pec.pkg_korvane_apuracao.apuracao";

}  // namespace korvane::erp
