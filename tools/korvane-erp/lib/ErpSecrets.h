#pragma once
// The settings an ERP's server needs and that only init knows: the connect alias, the
// users-connection account and the role with their passwords. init stores them where only
// the administrator reads them back: on PostgreSQL the table meridel.kv_erp_settings
// (no privileges for anyone else), on SQLite the file korvane-erp.ini in the ERP's
// folder (owner read/write only).

#include "tools/korvane-erp/lib/ErpTarget.h"

#include <string>

namespace korvane::erp {

struct TErpSecrets {
  std::string Alias = "TALVOR";
  std::string UsersAccount = "MERIDEL$APP";
  std::string UsersPassword;  // 7 lower-case letters and digits
  std::string RoleName = "TALVOR_USER";
  std::string RolePassword;   // 29 upper-case letters and digits
};

void StoreSecrets(TDbConnection& admin, const TErpTarget& target, const TErpSecrets& secrets);
// Throws EErpError when the ERP holds no settings.
TErpSecrets LoadSecrets(TDbConnection& admin, const TErpTarget& target);

// Random passwords from the operating system's generator.
std::string RandomPassword(std::size_t length, std::string_view alphabet);
std::string RandomUsersPassword();  // 7 of a-z0-9
std::string RandomRolePassword();   // 29 of A-Z0-9
std::string RandomLoginPassword();  // 12 of a-zA-Z0-9

inline constexpr std::string_view LowerDigits = "abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view UpperDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace korvane::erp
