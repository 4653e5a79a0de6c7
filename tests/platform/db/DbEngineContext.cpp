/*
 * Prepares the database that the engine tests run against, with a user, a password-protected role
 * and the settings that lead to it. SQLite gets files in a temporary directory; PostgreSQL gets a
 * database and two roles on a server, reached through libpq or ODBC. Login opens connections as
 * the tested user, while Admin opens them for the set-up work, which differs by engine behind
 * common methods. Without a PostgreSQL server the context is built but not Available, and its
 * other methods must not be used.
 */
#include "DbEngineContext.h"

#include "platform/common/Text.h"

#include "support/TestSupport.h"
#include "platform/db/DbPassword.h"
#include "platform/db/Query.h"

#include <libpq-fe.h>

#include <regex>

namespace korvane::test {

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text; otherwise turning ' into '' would find its own
  // result forever. The text to replace must not be empty, because that matches everywhere.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// ---- SQLite --------------------------------------------------------------------------

class TSqliteContext final : public TDbEngineContext {
public:
  TSqliteContext() {
    FUser = "KV_APP";
    FRole = {"KV_ROLE", "ROLEPASSWORD123"};
    // The alias has to exist before the administrator's connection can be resolved from it.
    FSettings.AddAlias({FAliasName, TDbEngine::Sqlite, FDir.Path().string()});
    // Opened directly and not through Admin(), because only this first opening asks for the files
    // to be created.
    auto admin = TDbConnection::OpenAdmin(FSettings.Resolve(FAliasName), Layout(), TSqliteFiles::Create);
    // The login tables come first, since the user and role are rows in them; the grant comes last
    // because it names both.
    CreateSqliteLoginTables(*admin);
    CreateSqliteDbUser(*admin, FUser, FPassword);
    CreateSqliteDbRole(*admin, FRole.Name, FRole.Password);
    GrantSqliteDbRole(*admin, FUser, FRole.Name);
    // SQLite has neither sequences nor stored procedures, so rows in these two tables take their
    // place.
    admin->ExecuteScript(
        "CREATE TABLE plant_ops.kv_sequences (name TEXT PRIMARY KEY, last_value INTEGER NOT NULL,"
        " increment_by INTEGER NOT NULL DEFAULT 1);"
        "CREATE TABLE plant_ops.kv_procedures (name TEXT PRIMARY KEY, body TEXT NOT NULL);");
  }
  bool Available() const override { return true; }
  TDbEngine Engine() const override { return TDbEngine::Sqlite; }
  // A text column keeps the digits of a decimal as written, where SQLite's numeric storage could
  // round them.
  std::string ExactNumberType() const override { return "TEXT"; }
  std::string DateTimeType() const override { return "TEXT"; }

  void CreateSequence(const std::string& schema, const std::string& name) override {
    // The schema is part of the SQL text because an identifier cannot be bound. It must hold a
    // kv_sequences table, which the constructor creates in plant_ops only.
    Admin()->Execute("INSERT INTO " + schema + ".kv_sequences (name, last_value) VALUES (:name, 0)", {{"name", name}});
  }
  void CreateProcedure(const std::string& qualifiedName, const std::string& body) override {
    // Split at the first dot: plant_ops.pkg.proc is stored in plant_ops under the name pkg.proc.
    const std::size_t dot = qualifiedName.find('.');
    Admin()->Execute("INSERT INTO " + qualifiedName.substr(0, dot) + ".kv_procedures (name, body) VALUES (:name, :body)",
                     {{"name", qualifiedName.substr(dot + 1)},
                      {"body", Replace(Replace(body, "{p_codigo_empresa}", ":p_codigo_empresa"), "{p_data}", ":p_data")}});
  }
  void ChangePassword(const std::string& password) override {
    FPassword = password;
    // Creating the user again replaces the stored hash. FPassword changes with it, so Login goes
    // on working.
    CreateSqliteDbUser(*Admin(), FUser, FPassword);
  }
  void RevokeLogin() override {
    Admin()->Execute("DELETE FROM " + Layout().SqliteUsersTable + " WHERE username = :user", {{"user", korvane::Upper(FUser)}});
  }
  int ServerSessions() const override { return 0; }
  // No value means that waiting sessions cannot be counted here, which is different from a count
  // of 0.
  std::optional<int> SessionsWaitingForALock() const override { return std::nullopt; }

private:
  // Built before the constructor's body, which puts its path into the alias.
  TTempDir FDir{"korvane-db"};
};

// ---- PostgreSQL ----------------------------------------------------------------------

// The libpq string of a database without its user and password: what an alias holds.
std::string WithoutLogin(const std::string& connInfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connInfo.c_str(), &error);
  if (options == nullptr) {
    // The message belongs to libpq and has to be copied before it is freed; it may be null when
    // memory ran out.
    std::string message = error ? error : "bad connection string";
    PQfreemem(error);
    throw std::runtime_error(message);
  }
  std::string result;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    const std::string keyword = option->keyword;
    // Options that were not given have a null value and are skipped along with the login. What
    // remains reads like host='db' port='5432'.
    if (option->val == nullptr || keyword == "user" || keyword == "password") continue;
    result += keyword + "='" + option->val + "' ";
  }
  PQconninfoFree(options);
  return result;
}

void RunAdmin(const std::string& connInfo, const std::string& sql) {
  PGconn* connection = PQconnectdb(connInfo.c_str());
  // After a failed connect PQexec returns null, and PQresultStatus reads null as a fatal error, so
  // one check covers connection and statement.
  PGresult* result = PQexec(connection, sql.c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
  // Copied now because PQfinish frees the text; the throw waits until both libpq objects are
  // released.
  const std::string message = PQerrorMessage(connection);
  PQclear(result);
  PQfinish(connection);
  if (!ok) throw std::runtime_error(message);
}

class TPostgresContext final : public TDbEngineContext {
public:
  // Through psqlODBC when `odbc` (the administrator's connection stays on libpq).
  explicit TPostgresContext(bool odbc) : FOdbc(odbc) {
    const auto admin = PostgresAdminConnInfo();
    // Leaves FDatabase and FAdminConnInfo empty, which makes Available false and gives the
    // destructor nothing to drop.
    if (!admin) return;
    FAdminConnInfo = *admin;
    // Roles belong to the whole server and not to one database, so fixed names would collide with
    // another run.
    FUser = UniqueName("kv_app");
    FRole = {UniqueName("kv_role"), "ROLEPASSWORD123"};
    RunAdmin(FAdminConnInfo, "CREATE ROLE " + FUser + " LOGIN PASSWORD '" + Replace(FPassword, "'", "''") + "'");
    RunAdmin(FAdminConnInfo, "CREATE ROLE " + FRole.Name + " NOLOGIN");
    FDatabase = std::make_unique<TPostgresDatabase>(FAdminConnInfo);
    // The setting takes effect when a session starts, so it is made before the user's first login.
    // The oracle schema is where orafce puts its functions.
    RunAdmin(FAdminConnInfo, "ALTER ROLE " + FUser + " IN DATABASE " + FDatabase->Name() + " SET search_path = public, oracle");
    if (odbc) {
      const auto connection = PostgresOdbcConnection(FDatabase->ConnInfo());
      if (!connection) throw std::runtime_error("psqlODBC is not installed");
      // The dialect is given because ODBC alone does not tell which database is behind it.
      FSettings.AddAlias({FAliasName, TDbEngine::Odbc, *connection, TSqlDialect::PostgreSql});
    } else {
      // The login is taken out so that the alias cannot lend the administrator's identity to a
      // test that logs in as another user.
      FSettings.AddAlias({FAliasName, TDbEngine::PostgreSql, WithoutLogin(FDatabase->ConnInfo())});
    }
    FSettings.AddAlias({"KVADMIN", TDbEngine::PostgreSql, FDatabase->ConnInfo()});
    // The two role functions run with their owner's rights, so they grant to and revoke from
    // session_user, the user who logged in; current_user would be the owner. Role names are
    // lowered because the roles were created unquoted and PostgreSQL stores such names in lower
    // case.
    Admin()->ExecuteScript(
        "CREATE EXTENSION IF NOT EXISTS orafce;"
        "CREATE SCHEMA plant; CREATE SCHEMA plant_ops;"
        "GRANT USAGE, CREATE ON SCHEMA plant, plant_ops, public TO " + FUser + ";"
        "GRANT USAGE, CREATE ON SCHEMA plant, plant_ops TO " + FRole.Name + ";"
        "CREATE TABLE plant.kv_role_passwords (role text PRIMARY KEY, password text NOT NULL);"
        "INSERT INTO plant.kv_role_passwords VALUES ('" + FRole.Name + "', '" + FRole.Password + "');"
        "CREATE FUNCTION " + Layout().PostgresRoleFunction + "(p_name text, p_password text) RETURNS void"
        " LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN"
        "  IF NOT EXISTS (SELECT 1 FROM plant.kv_role_passwords WHERE role = lower(p_name) AND password = p_password) THEN"
        "    RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''%''', upper(p_name);"
        "  END IF;"
        "  EXECUTE format('GRANT %I TO %I', lower(p_name), session_user);"
        " END $$;"
        "GRANT EXECUTE ON FUNCTION " + Layout().PostgresRoleFunction + "(text, text) TO " + FUser + ";"
        "CREATE FUNCTION " + Layout().PostgresRoleEndFunction + "(p_name text) RETURNS void"
        " LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN"
        "  EXECUTE format('REVOKE %I FROM %I', lower(p_name), session_user);"
        " END $$;"
        "GRANT EXECUTE ON FUNCTION " + Layout().PostgresRoleEndFunction + "(text) TO PUBLIC;"
        "CREATE PROCEDURE " + Layout().LanguageProcedure + "() LANGUAGE plpgsql AS $$ BEGIN"
        "  PERFORM set_config('DateStyle', 'ISO, DMY', false); END $$;");
  }
  ~TPostgresContext() override {
    if (FAdminConnInfo.empty()) return;
    // The database goes first: PostgreSQL refuses to drop a role that still owns objects or holds
    // privileges in one.
    FDatabase.reset();
    RunAdmin(FAdminConnInfo, "DROP ROLE IF EXISTS " + FUser);
    RunAdmin(FAdminConnInfo, "DROP ROLE IF EXISTS " + FRole.Name);
  }

  bool Available() const override { return FDatabase != nullptr; }
  TDbEngine Engine() const override { return FOdbc ? TDbEngine::Odbc : TDbEngine::PostgreSql; }
  std::string ExactNumberType() const override { return "numeric"; }
  std::string DateTimeType() const override { return "timestamp(3)"; }

  void CreateSequence(const std::string& schema, const std::string& name) override {
    AdminScript("CREATE SEQUENCE " + schema + "." + name + "; GRANT USAGE ON SEQUENCE " + schema + "." + name + " TO " + FUser);
  }
  void CreateProcedure(const std::string& qualifiedName, const std::string& body) override {
    // Split at the last dot, which becomes an underscore: plant_ops.pkg.proc is created as
    // plant_ops.pkg_proc, because PostgreSQL has no packages.
    const std::size_t last = qualifiedName.rfind('.');
    const std::string name = qualifiedName.substr(0, last) + "_" + qualifiedName.substr(last + 1);
    AdminScript("CREATE PROCEDURE " + name + "(p_codigo_empresa numeric, p_data timestamp) LANGUAGE sql AS $$" +
                Replace(Replace(body, "{p_codigo_empresa}", "p_codigo_empresa"), "{p_data}", "p_data") + "$$;" +
                "GRANT EXECUTE ON PROCEDURE " + name + " TO " + FUser);
  }
  void ChangePassword(const std::string& password) override {
    FPassword = password;
    // Affects new logins only; sessions already open carry on. NOLOGIN below works the same way.
    RunAdmin(FAdminConnInfo, "ALTER ROLE " + FUser + " PASSWORD '" + Replace(FPassword, "'", "''") + "'");
  }
  void RevokeLogin() override { RunAdmin(FAdminConnInfo, "ALTER ROLE " + FUser + " NOLOGIN"); }
  int ServerSessions() const override {
    // The administrator's connection belongs to another user, so it does not raise the count it
    // takes.
    auto admin = Admin();
    TQuery count("SELECT count(*) AS n FROM pg_stat_activity WHERE usename = :user", {{"n", TFieldType::Integer}});
    count.SetParam("user", FUser);
    return static_cast<int>(std::get<std::int64_t>(count.Open(*admin).Rows().front()[0]));
  }
  std::optional<int> SessionsWaitingForALock() const override {
    auto admin = Admin();
    // A row lock is waited for as its holder's transaction id, which pg_locks shows with no
    // database: the sessions of this database waiting for any lock are counted instead.
    const TQuery count("SELECT count(*) AS n FROM pg_stat_activity WHERE datname = current_database() "
                       "AND wait_event_type = 'Lock'",
                       {{"n", TFieldType::Integer}});
    return static_cast<int>(std::get<std::int64_t>(count.Open(*admin).Rows().front()[0]));
  }

private:
  void AdminScript(const std::string& sql) { Admin()->ExecuteScript(sql); }
  bool FOdbc;
  std::string FAdminConnInfo;
  // Null when there is no server to use.
  std::unique_ptr<TPostgresDatabase> FDatabase;
};

}  // namespace

std::unique_ptr<TDbEngineContext> TDbEngineContext::Make(TEngine engine) {
  if (engine == TEngine::Sqlite) return std::make_unique<TSqliteContext>();
  return std::make_unique<TPostgresContext>(engine == TEngine::Odbc);
}

std::unique_ptr<TDbConnection> TDbEngineContext::Admin() const {
  // SQLite's administrator opens the same alias as the user, while PostgreSQL needs the KVADMIN
  // alias, whose string keeps the administrator's login. Each call opens a new connection, which
  // the caller owns.
  const bool sqlite = Engine() == TDbEngine::Sqlite;
  return TDbConnection::OpenAdmin(FSettings.Resolve(sqlite ? FAliasName : "KVADMIN"), Layout());
}

std::unique_ptr<TDbConnection> TDbEngineContext::Login() const {
  return TDbConnection::Open(FSettings.Resolve(FAliasName), Layout(), FUser, FPassword);
}

}  // namespace korvane::test
