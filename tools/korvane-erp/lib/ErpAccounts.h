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

// The role (with its password) and the users-connection account. On PostgreSQL every
// database of the server shares its accounts, and another stand-in ERP there may use the
// users account: an account that exists already is never changed (see
// ExistingUsersAccountPassword), only granted this database's users table. True when the
// users account was created now.
bool CreateRoleAndUsersAccount(TDbConnection& admin, const TErpSecrets& secrets);

// PostgreSQL: the password that opens the users account when the server has it already
// (the one given with passwordGiven, else one that another stand-in ERP on the server keeps
// in its settings), std::nullopt when the server has no such account yet. Throws
// EErpError, saying what to do, when the account exists and no password known opens it.
std::optional<std::string> ExistingUsersAccountPassword(TDbConnection& admin, const TErpTarget& target,
                                                        const TErpSecrets& secrets, bool passwordGiven);
// Grants the role's privileges on this database's objects (PostgreSQL).
void GrantRolePrivileges(TDbConnection& admin);
// Creates or updates the login's database user and its users-table entry.
void CreateLogin(TDbConnection& admin, const TErpSecrets& secrets, const TErpLogin& login);

}  // namespace korvane::erp
