#pragma once
// korvane-erp init: schemas, tables, sequences, the package procedure, the role and the
// users-connection account of a new ERP.

#include "tools/korvane-erp/lib/ErpSecrets.h"

#include <optional>
#include <string>

namespace korvane::erp {

struct TErpInitOptions {
  std::string Alias = "TALVOR";
  std::string UsersAccount = "MERIDEL$APP";
  std::optional<std::string> UsersPassword;  // generated when absent
  std::optional<std::string> RolePassword;   // generated when absent
};

// Creates the ERP and returns its settings (also stored for `config`). Throws EErpError.
TErpSecrets InitErp(const TErpTarget& target, const TErpInitOptions& options);

// The name under which the SQLite procedure body is stored, as the database layer calls it.
inline constexpr std::string_view ApuracaoProcedure = "talvor_pec.pkg_korvane_apuracao.apuracao";

}  // namespace korvane::erp
