#include "tools/korvane-erp/lib/ErpAccounts.h"

#include "platform/data/Digest.h"
#include "platform/data/Hex.h"

#include "tools/korvane-erp/lib/ErpError.h"
#include "tools/korvane-erp/lib/ErpMessages.h"
#include "tools/korvane-erp/lib/ErpSqlFiles.h"
#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"
#include "platform/db/DbPassword.h"
#include "platform/data/FieldValue.h"
#include "platform/db/PostgresText.h"
#include "platform/db/Query.h"

#include <libpq-fe.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace korvane::erp {

namespace {

// Account names go into statements as identifiers, so only plain names pass.
std::string CheckedAccountName(std::string_view name) {
  const bool plain = !name.empty() && name.size() <= 30 && std::isalpha(static_cast<unsigned char>(name[0])) &&
                     std::all_of(name.begin(), name.end(), [](unsigned char c) {
                       return std::isalnum(c) || c == '_' || c == '$';
                     });
  if (!plain) {
    throw EErpError(MsgInvalidAccountName(name));
  }
  return Upper(name);
}

// The cast is valid only for a PostgreSQL connection, so callers must have chosen that engine. The
// handle still belongs to the connection and must not be closed here.
PGconn* PgHandle(TDbConnection& admin) { return static_cast<PGconn*>(admin.NativeHandle()); }

std::string PgLiteral(TDbConnection& admin, std::string_view text) {
  std::unique_ptr<char, decltype(&PQfreemem)> quoted(PQescapeLiteral(PgHandle(admin), text.data(), text.size()),
                                                     &PQfreemem);
  if (!quoted) throw EErpError(MsgCannotQuote(PQerrorMessage(PgHandle(admin))));
  return quoted.get();
}

// The server keeps only this SCRAM verifier; the clear password never travels to it.
std::string PgPasswordVerifier(TDbConnection& admin, const std::string& role, const std::string& password) {
  std::unique_ptr<char, decltype(&PQfreemem)> verifier(
      PQencryptPasswordConn(PgHandle(admin), password.c_str(), role.c_str(), "scram-sha-256"), &PQfreemem);
  if (!verifier) throw EErpError(MsgCannotHash(PQerrorMessage(PgHandle(admin))));
  return verifier.get();
}

// The comparison is case-sensitive, so the role must be passed in the lower-case form used to
// create it. A count yields one row even when nothing matches, which makes front() valid.
bool PgRoleExists(TDbConnection& admin, const std::string& role) {
  TQuery query("SELECT count(*) AS n FROM pg_roles WHERE rolname = :name", {{"n", TFieldType::Integer}});
  query.SetParam("name", role);
  return std::get<std::int64_t>(query.Open(admin).Rows().front()[0]) > 0;
}

// Runs a statement on the server's roles, which every database of the server shares: two
// initialisations at the same time (tests run in parallel) may change the same role row, and
// PostgreSQL then refuses the second with "tuple concurrently updated". Such a statement is
// simply run again.
void ExecuteOnRoles(TDbConnection& admin, const std::string& statement) {
  constexpr int Attempts = 10;
  for (int attempt = 1;; ++attempt) {
    try {
      admin.ExecuteScript(statement);
      return;
    } catch (const EDbError& error) {
      // Other errors are rethrown at once, and so is the conflict on the tenth attempt.
      if (attempt == Attempts || std::string_view(error.what()).find("tuple concurrently updated") == std::string_view::npos)
        throw;
      // The wait grows with each attempt, 20 ms, then 40, up to 180 after the ninth, about 0.9
      // seconds in total.
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
  }
}

// A CREATE ROLE that met another initialisation's CREATE ROLE of the same name: PostgreSQL
// says "already exists" when the other had committed before, and reports the unique index
// of role names when the two ran at the same time.
bool CreatedMeanwhile(const EDbError& error) {
  static constexpr std::string_view Wordings[] = {"already exists", "pg_authid_rolname_index"};
  const std::string_view message = error.what();
  return std::any_of(std::begin(Wordings), std::end(Wordings),
                     [message](std::string_view wording) { return message.find(wording) != std::string_view::npos; });
}

std::string PgRoleOptions(TDbConnection& admin, const std::string& role, std::string_view attributes,
                          const std::optional<std::string>& password) {
  std::string options(attributes);
  if (password) options += " PASSWORD " + PgLiteral(admin, PgPasswordVerifier(admin, role, *password));
  return options;
}

// Creates the role; false when it exists already (also when another initialisation
// created it meanwhile).
bool CreatePgRoleIfMissing(TDbConnection& admin, const std::string& role, std::string_view attributes,
                           const std::optional<std::string>& password) {
  if (PgRoleExists(admin, role)) return false;
  try {
    ExecuteOnRoles(admin, "CREATE ROLE \"" + role + "\" " + PgRoleOptions(admin, role, attributes, password));
    return true;
  } catch (const EDbError& error) {
    if (!CreatedMeanwhile(error)) throw;
    return false;
  }
}

// Creates the role, or brings an existing one (from another database of the same
// server) to these attributes and password.
void EnsurePgRole(TDbConnection& admin, const std::string& role, std::string_view attributes,
                  const std::optional<std::string>& password) {
  if (CreatePgRoleIfMissing(admin, role, attributes, password)) return;
  ExecuteOnRoles(admin, "ALTER ROLE \"" + role + "\" " + PgRoleOptions(admin, role, attributes, password));
}

// ---- the users account another ERP of the server may share -------------------------------

// Another stand-in ERP on the same server whose settings name the users account.
struct TOtherErp {
  std::string Database;
  std::string UsersPassword;
};

std::vector<std::string> OtherDatabases(TDbConnection& admin) {
  const TDataSet rows = TQuery("SELECT datname FROM pg_database WHERE datallowconn AND NOT datistemplate"
                               " AND datname <> current_database() ORDER BY datname",
                               {{"datname", TFieldType::String}})
                            .Open(admin);
  std::vector<std::string> names;
  for (const TRow& row : rows.Rows()) names.push_back(std::get<std::string>(row[0]));
  return names;
}

// The ERPs of the server's other databases (those the administrator may open) that use the account.
std::vector<TOtherErp> ErpsUsingAccount(TDbConnection& admin, const TErpTarget& target, const std::string& account) {
  std::vector<TOtherErp> users;
  for (const std::string& database : OtherDatabases(admin)) {
    std::unique_ptr<TDbConnection> other;
    try {
      other = TDbConnection::OpenAdmin(TDbAlias{"ERP", TDbEngine::PostgreSql,
                                                target.Location + " dbname=" + QuoteConnInfoValue(database)},
                                       admin.Layout());
      const TDataSet rows = TQuery("SELECT name, value FROM meridel.kv_erp_settings"
                                   " WHERE name IN ('UsersAccount', 'UsersPassword')",
                                   {{"name", TFieldType::String}, {"value", TFieldType::String}})
                                .Open(*other);
      std::string user, password;
      for (const TRow& row : rows.Rows()) {
        (ValueToText(row[0]) == "UsersAccount" ? user : password) = ValueToText(row[1]);
      }
      if (EqualsNoCase(user, account)) users.push_back({database, password});
    } catch (const EDbError&) {
      // Not an ERP of ours (no settings table), or closed to the administrator.
    }
  }
  return users;
}

bool OpensAccount(const TErpTarget& target, const TDbLayout& layout, const std::string& account,
                  const std::string& password) {
  try {
    TDbConnection::Open(TDbAlias{"ERP", TDbEngine::PostgreSql, target.ServerConnection()}, layout, account, password);
    return true;
  } catch (const ELoginDenied&) {
    return false;
  }
}

std::string Listed(const std::vector<TOtherErp>& erps) {
  std::string names;
  for (const TOtherErp& erp : erps) names += (names.empty() ? "" : ", ") + erp.Database;
  return names;
}

// Replaces the role's stored hash, with a fresh salt on each call. The digest covers the salt
// followed by the password, so a check must join them in that order.
void StorePgRolePassword(TDbConnection& admin, const std::string& role, const std::string& password) {
  const std::string salt = RandomPassword(16, "0123456789abcdef");
  admin.Execute("DELETE FROM talvor.kv_role_passwords WHERE role_name = :role", {{"role", role}});
  admin.Execute("INSERT INTO talvor.kv_role_passwords (role_name, salt, password_hash) VALUES (:role, :salt, :hash)",
                {{"role", role}, {"salt", salt}, {"hash", Sha256Hex(salt + password)}});
}

bool PgIsMember(TDbConnection& admin, const std::string& member, const std::string& role) {
  TQuery query("SELECT count(*) AS n FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid"
               " JOIN pg_roles u ON u.oid = m.member WHERE r.rolname = :role AND u.rolname = :member",
               {{"n", TFieldType::Integer}});
  query.SetParam("role", role).SetParam("member", member);
  return std::get<std::int64_t>(query.Open(admin).Rows().front()[0]) > 0;
}

// The login may set the role with its password (talvor.kv_set_role), and is no member of
// it: a member could SET ROLE without the password.
void CreatePgLogin(TDbConnection& admin, const TErpSecrets& secrets, const std::string& user,
                   const std::string& password) {
  const std::string login = Lower(user);
  const std::string role = Lower(secrets.RoleName);
  // NOINHERIT means that a membership would not by itself give the login the other role's
  // privileges.
  EnsurePgRole(admin, login, "LOGIN NOINHERIT", password);
  // A membership left from earlier is revoked; the table row written below records the permission
  // instead.
  if (PgIsMember(admin, login, role)) ExecuteOnRoles(admin, "REVOKE " + role + " FROM \"" + login + "\"");
  admin.Execute("DELETE FROM talvor.kv_role_grants WHERE usuario = :login AND role_name = :role",
                {{"login", login}, {"role", role}});
  admin.Execute("INSERT INTO talvor.kv_role_grants (usuario, role_name) VALUES (:login, :role)",
                {{"login", login}, {"role", role}});
  // The setting is stored on the role and applies to its new sessions. "$user" stands for a schema
  // named like the login, searched before public and oracle.
  ExecuteOnRoles(admin, "ALTER ROLE \"" + login + "\" SET search_path = \"$user\", public, oracle");
}

// Makes the tables match the login: the entry is replaced by e-mail and the company list by user,
// so companies no longer listed disappear. An empty list leaves the user with no company rows.
void WriteUsersTableEntry(TDbConnection& admin, const TErpSecrets& secrets, const TErpLogin& login,
                          const std::string& user) {
  admin.Execute("DELETE FROM meridel.usuarios_korvane WHERE email = :email", {{"email", login.Email}});
  // The parameter stays monostate, meaning no value, unless the login has a default company.
  TDbParamValue empresa = std::monostate{};
  if (login.EmpresaDefault) empresa = static_cast<std::int64_t>(*login.EmpresaDefault);
  admin.Execute("INSERT INTO meridel.usuarios_korvane (email, username, \"DATABASE\", empresa_default)"
                " VALUES (:email, :username, :alias, :empresa)",
                {{"email", login.Email}, {"username", user}, {"alias", secrets.Alias}, {"empresa", empresa}});
  admin.Execute("DELETE FROM talvor.usuario_empresa WHERE usuario = :usuario", {{"usuario", user}});
  for (const long long company : login.Companies) {
    admin.Execute("INSERT INTO talvor.usuario_empresa (usuario, codigo_empresa) VALUES (:usuario, :empresa)",
                  {{"usuario", user}, {"empresa", static_cast<std::int64_t>(company)}});
  }
}

}  // namespace

// For example, the local part ana.maria gives KV_ANA_MARIA. Text without '@' is used whole. The
// cut at 27 characters plus the prefix of 3 stays within the 30 that CheckedAccountName accepts,
// but two long addresses with the same beginning get the same name.
std::string DefaultDbUser(std::string_view email) {
  std::string local = Upper(email.substr(0, email.find('@')));
  for (char& c : local) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return "KV_" + local.substr(0, 27);
}

std::optional<std::string> ExistingUsersAccountPassword(TDbConnection& admin, const TErpTarget& target,
                                                        const TErpSecrets& secrets, bool passwordGiven) {
  const std::string account = CheckedAccountName(secrets.UsersAccount);
  if (admin.Engine() != TDbEngine::PostgreSql || !PgRoleExists(admin, Lower(account))) return std::nullopt;
  if (passwordGiven) {
    if (OpensAccount(target, admin.Layout(), account, secrets.UsersPassword)) return secrets.UsersPassword;
    throw EErpError(MsgAccountPasswordWrong(account));
  }
  const std::vector<TOtherErp> erps = ErpsUsingAccount(admin, target, account);
  for (const TOtherErp& erp : erps) {
    if (OpensAccount(target, admin.Layout(), account, erp.UsersPassword)) return erp.UsersPassword;
  }
  throw EErpError(MsgAccountPasswordNotHeld(account, erps.empty() ? std::string() : Listed(erps)));
}

bool CreateRoleAndUsersAccount(TDbConnection& admin, const TErpSecrets& secrets) {
  const std::string role = CheckedAccountName(secrets.RoleName);
  const std::string account = CheckedAccountName(secrets.UsersAccount);
  if (admin.Engine() == TDbEngine::Sqlite) {
    CreateSqliteDbRole(admin, role, secrets.RolePassword);
    CreateSqliteDbUser(admin, account, secrets.UsersPassword);
    return true;
  }
  EnsurePgRole(admin, Lower(role), "NOLOGIN", std::nullopt);
  StorePgRolePassword(admin, Lower(role), secrets.RolePassword);
  const bool created = CreatePgRoleIfMissing(admin, Lower(account), "LOGIN", secrets.UsersPassword);
  admin.ExecuteScript("GRANT USAGE ON SCHEMA meridel TO \"" + Lower(account) + "\"");
  admin.ExecuteScript("GRANT SELECT ON meridel.usuarios_korvane TO \"" + Lower(account) + "\"");
  return created;
}

void GrantRolePrivileges(TDbConnection& admin) {
  if (admin.Engine() == TDbEngine::PostgreSql) admin.ExecuteScript(ErpSql("postgresql/grants.sql"));
}

void CreateLogin(TDbConnection& admin, const TErpSecrets& secrets, const TErpLogin& login) {
  if (login.Email.empty() || login.Email.size() > 50) throw EErpError(std::string(MsgLoginEmailLength));
  if (login.Password.empty()) throw EErpError(std::string(MsgLoginPasswordMissing));
  const std::string user = CheckedAccountName(login.DbUser.empty() ? DefaultDbUser(login.Email) : login.DbUser);
  if (admin.Engine() == TDbEngine::Sqlite) {
    CreateSqliteDbUser(admin, user, login.Password);
    GrantSqliteDbRole(admin, user, Upper(secrets.RoleName));
  } else {
    CreatePgLogin(admin, secrets, user, login.Password);
  }
  WriteUsersTableEntry(admin, secrets, login, user);
}

}  // namespace korvane::erp
