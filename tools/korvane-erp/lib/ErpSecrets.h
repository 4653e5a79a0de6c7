#pragma once
// The settings an ERP's server needs and that only init knows: the connect alias, the
// users-connection account and the role with their passwords. init stores them where only
// the administrator reads them back: on PostgreSQL the table meridel.kv_erp_settings
// (no privileges for anyone else), on SQLite the file korvane-erp.ini in the ERP's
// folder (owner read/write only).

#include "tools/korvane-erp/lib/ErpTarget.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::erp {

struct TErpSecrets {
  std::string Alias = "TALVOR";
  std::string UsersAccount = "MERIDEL$APP";
  std::string UsersPassword;  // at least 20 lower-case letters and digits
  std::string RoleName = "TALVOR_USER";
  std::string RolePassword;   // 20 to 30 upper-case letters and digits
};

void StoreSecrets(TDbConnection& admin, const TErpTarget& target, const TErpSecrets& secrets);
// Throws EErpError when the ERP holds no settings.
TErpSecrets LoadSecrets(TDbConnection& admin, const TErpTarget& target);

// Where a password given to korvane-erp comes from: the command line (which every local
// user sees in the process list), a file (its first line; keep it readable by its owner
// only) or an environment variable.
struct TSecretSources {
  std::string_view Option;                 // the command-line option, for messages: "--users-password"
  std::optional<std::string> Value;        // given on the command line
  std::optional<std::filesystem::path> File;
  std::string_view EnvironmentVariable;    // read when neither of the two is given
};
// The password of the source given; std::nullopt when none is. Throws EErpError when both
// the option and its file are given, or the file cannot be read or holds no password.
[[nodiscard]] std::optional<std::string> ReadSecret(const TSecretSources& sources);

// Random passwords from the operating system's generator.
std::string RandomPassword(std::size_t length, std::string_view alphabet);
std::string RandomUsersPassword();  // 24 of a-z0-9
std::string RandomRolePassword();   // 29 of A-Z0-9
std::string RandomLoginPassword();  // 20 of a-zA-Z0-9 without look-alikes

// The shortest password korvane-erp generates or accepts for the accounts it creates.
inline constexpr std::size_t MinPasswordLength = 20;

inline constexpr std::string_view LowerDigits = "abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view UpperDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace korvane::erp
