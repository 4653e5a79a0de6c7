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
  // SQLite: the system account the server runs as, given the ERP's folder and database
  // files (with its primary group) so that it can open them; korvane-erp.ini stays with the
  // one who ran init.
  std::string Owner;
};

// Creates the ERP and returns its settings (also stored for `config`). Throws EErpError.
TErpSecrets InitErp(const TErpTarget& target, const TErpInitOptions& options);

// Gives the SQLite ERP's folder and database files to the account (see
// TErpInitOptions::Owner). Throws EErpError.
void GiveSqliteErp(const std::filesystem::path& folder, const std::string& owner);

// Gives the SQLite ERP's folder and database files to the group (see TErpInitOptions::Group).
// Throws EErpError.
void ShareSqliteErp(const std::filesystem::path& folder, const std::string& group);

// The name under which the SQLite procedure body is stored, as the database layer calls it.
inline constexpr std::string_view ApuracaoProcedure = "talvor_pec.pkg_korvane_apuracao.apuracao";

}  // namespace korvane::erp
