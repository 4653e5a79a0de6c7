#include "tools/korvane-erp/lib/ErpInit.h"

#include "tools/korvane-erp/lib/ErpAccounts.h"
#include "tools/korvane-erp/lib/ErpError.h"
#include "tools/korvane-erp/lib/ErpMessages.h"
#include "tools/korvane-erp/lib/ErpSqlFiles.h"
#include "platform/db/DbErrors.h"
#include "platform/common/PrivateFile.h"
#include "platform/db/DbPassword.h"
#include "server/common/ErpLayout.h"

#include <algorithm>

namespace korvane::erp {

namespace {

bool AllOf(std::string_view text, std::string_view alphabet) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return alphabet.find(c) != std::string_view::npos; });
}

// The server's role statement on Oracle takes the password as a plain word, and the
// users-connection password has a fixed form: refuse what the plant's Oracle would.
TErpSecrets SecretsFor(const TErpInitOptions& options) {
  TErpSecrets secrets;
  secrets.Alias = options.Alias;
  secrets.UsersAccount = options.UsersAccount;
  secrets.UsersPassword = options.UsersPassword.value_or(RandomUsersPassword());
  secrets.RolePassword = options.RolePassword.value_or(RandomRolePassword());
  if (secrets.UsersPassword.size() < MinPasswordLength || secrets.UsersPassword.size() > 128 ||
      !AllOf(secrets.UsersPassword, LowerDigits)) {
    throw EErpError(std::string(MsgUsersPasswordForm));
  }
  // Oracle takes at most 30 characters in a role password.
  if (secrets.RolePassword.size() < MinPasswordLength || secrets.RolePassword.size() > 30 ||
      !AllOf(secrets.RolePassword, UpperDigits)) {
    throw EErpError(std::string(MsgRolePasswordForm));
  }
  if (secrets.Alias.empty() || secrets.Alias.find_first_of("=;[] \t") != std::string::npos) {
    throw EErpError(std::string(MsgAliasForm));
  }
  return secrets;
}

// Write-ahead logging: one sync per commit instead of three, which the send's many small
// transactions feel; every transaction of the system stays within one schema file. The
// mode is kept in the files, outside any transaction.
void UseWriteAheadLog(TDbConnection& admin) {
  for (const std::string& schema : admin.Layout().SqliteSchemas) {
    admin.ExecuteScript("PRAGMA " + schema + ".journal_mode = WAL");
  }
}

void CreateSqliteObjects(TDbConnection& admin) {
  admin.ExecuteScript(ErpSql("sqlite/schema.sql"));
  CreateSqliteLoginTables(admin);
  const std::string_view name = ApuracaoProcedure.substr(ApuracaoProcedure.find('.') + 1);
  admin.Execute("INSERT INTO talvor_pec.kv_procedures (name, body) VALUES (:name, :body)",
                {{"name", std::string(name)}, {"body", std::string(ErpSql("sqlite/apuracao.sql"))}});
}

void CreatePostgresObjects(TDbConnection& admin) {
  admin.ExecuteScript("CREATE EXTENSION IF NOT EXISTS orafce");
  admin.ExecuteScript(ErpSql("postgresql/schema.sql"));
  admin.ExecuteScript(ErpSql("postgresql/procedures.sql"));
}

}  // namespace

namespace {

// The folder, then each database file of the ERP that exists.
template <typename TGive>
void ForEachErpPath(const std::filesystem::path& folder, TGive give) {
  give(folder);
  for (const std::string& schema : ErpLayout().SqliteSchemas) {
    for (const char* suffix : {".db", ".db-wal", ".db-shm"}) {
      const std::filesystem::path file = folder / (schema + suffix);
      if (std::filesystem::exists(file)) give(file);
    }
  }
}

}  // namespace

void ShareSqliteErp(const std::filesystem::path& folder, const std::string& group) {
  try {
    ForEachErpPath(folder, [&](const std::filesystem::path& path) { ShareWithGroup(path, group); });
  } catch (const std::exception& error) {
    throw EErpError(MsgCannotShare(group, error.what()));
  }
}

void GiveSqliteErp(const std::filesystem::path& folder, const std::string& owner) {
  try {
    ForEachErpPath(folder, [&](const std::filesystem::path& path) { GiveToUser(path, owner); });
  } catch (const std::exception& error) {
    throw EErpError(MsgCannotGive(owner, error.what()));
  }
}

TErpSecrets InitErp(const TErpTarget& target, const TErpInitOptions& options) {
  TErpSecrets secrets = SecretsFor(options);
  if ((!options.Group.empty() || !options.Owner.empty()) && target.Engine != TDbEngine::Sqlite) {
    throw EErpError(std::string(MsgGroupOwnerSqliteOnly));
  }
  auto admin = OpenErp(target, TErpOpen::Create);
  const bool passwordGiven = options.UsersPassword.has_value();
  try {
    // An account another ERP of the server uses keeps its password: this ERP takes it, or
    // nothing is created.
    const std::optional<std::string> shared = ExistingUsersAccountPassword(*admin, target, secrets, passwordGiven);
    if (shared) secrets.UsersPassword = *shared;
    if (target.Engine == TDbEngine::Sqlite) UseWriteAheadLog(*admin);
    admin->Begin();
    if (target.Engine == TDbEngine::Sqlite) CreateSqliteObjects(*admin);
    else CreatePostgresObjects(*admin);
    StoreSecrets(*admin, target, secrets);
    admin->Commit();
    // Roles are shared by every database of a PostgreSQL server: made outside the
    // schema's transaction. When another initialisation created the users account
    // meanwhile, its password is this ERP's too.
    if (!CreateRoleAndUsersAccount(*admin, secrets) && !shared) {
      secrets.UsersPassword = ExistingUsersAccountPassword(*admin, target, secrets, passwordGiven).value();
      StoreSecrets(*admin, target, secrets);
    }
    GrantRolePrivileges(*admin);
  } catch (const EDbError& error) {
    admin->ResetTransaction();
    throw EErpError(MsgCannotInitialise(target.Display(), error.what()));
  }
  admin.reset();
  if (!options.Owner.empty()) GiveSqliteErp(target.Location, options.Owner);
  if (!options.Group.empty()) ShareSqliteErp(target.Location, options.Group);
  return secrets;
}

}  // namespace korvane::erp
