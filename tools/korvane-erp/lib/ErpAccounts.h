#pragma once
// Database accounts of the ERP: the role TALVOR_USER with its password, the
// users-connection account, and the logins of the plant's staff with their entries in
// meridel.usuarios_korvane.

#include "tools/korvane-erp/lib/ErpSecrets.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane::erp {

struct TErpLogin {
  std::string Email;
  std::string DbUser;  // letters, digits, '_' and '$'; stored upper case, as Oracle does
  std::string Password;
  std::optional<long long> EmpresaDefault;
  std::vector<long long> Companies;  // what talvor.empresas_permitidas shows this user
};

// The database user for an e-mail address when none is given: KV_ and the address's
// local part in upper case, other characters as '_'.
std::string DefaultDbUser(std::string_view email);

// The role (with its password) and the users-connection account; run again with new
// passwords it changes them, so two ERPs on one PostgreSQL server can both be initialised.
void CreateRoleAndUsersAccount(TDbConnection& admin, const TErpSecrets& secrets);
// Grants the role's privileges on this database's objects (PostgreSQL).
void GrantRolePrivileges(TDbConnection& admin);
// Creates or updates the login's database user and its users-table entry.
void CreateLogin(TDbConnection& admin, const TErpSecrets& secrets, const TErpLogin& login);

}  // namespace korvane::erp
