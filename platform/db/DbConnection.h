#pragma once
// One logged-in database connection opened for (alias, user, password): SQLite through
// its own API, PostgreSQL through libpq, ODBC through the driver manager, Oracle through
// SOCI; with the alias's dialect and, on SQLite, the schema files attached, the
// Oracle-style functions registered and the login checked against the layout's users table.

#include "platform/db/DbLayout.h"
#include "platform/db/DbParams.h"
#include "platform/db/DbSettings.h"
#include "platform/db/Dialect.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct TChangeMark;

// How SQLite schema files are found when opening an alias.
enum class TSqliteFiles {
  MustExist,  // a missing folder or file is an error (logins)
  Create,     // missing folder and files are created, readable by their owner only (building the database)
};

class TDbConnection {
public:
  // Logs in as `user` on the alias of a database laid out as `layout` says. PostgreSQL:
  // the alias's libpq string plus user (folded to lower case, as unquoted names are) and
  // password; SQLite: the layout's schema files are attached and the login is checked
  // against its users table. Throws ELoginDenied (ORA-01017 text on SQLite) or EDbError
  // with the engine's message.
  static std::unique_ptr<TDbConnection> Open(const TDbAlias& alias, const TDbLayout& layout, std::string_view user,
                                             std::string_view password);

  // Opens the alias for building or maintaining the database, without a login check:
  // PostgreSQL/ODBC use the connection string as it stands (it names its own user);
  // SQLite attaches the layout's schema files (creating them when asked) and skips the
  // users-table check.
  static std::unique_ptr<TDbConnection> OpenAdmin(const TDbAlias& alias, const TDbLayout& layout,
                                                  TSqliteFiles files = TSqliteFiles::MustExist);

  ~TDbConnection();
  TDbConnection(const TDbConnection&) = delete;
  TDbConnection& operator=(const TDbConnection&) = delete;

  // What carries the statements, and the SQL they are written in ([Dialects]).
  TDbEngine Engine() const { return FAlias.Engine; }
  TSqlDialect SqlDialect() const { return FAlias.Dialect(); }
  const TDialect& Dialect() const { return DialectFor(SqlDialect()); }
  const TDbAlias& Alias() const { return FAlias; }
  const TDbLayout& Layout() const { return FLayout; }
  const std::string& UserName() const { return FUser; }

  // Runs one statement without results, with named parameters; returns rows affected.
  long long Execute(std::string_view sql, const TDbParams& params = {});
  // Runs a script of statements separated by ';' (no parameters).
  void ExecuteScript(std::string_view sql);

  void Begin();
  // Begins a transaction that is to write. SQLite takes its write lock at once, waiting for
  // another writer up to the busy time-out, where a plain transaction that has read first
  // would be refused at once ("database is locked") at its first write; the other engines
  // lock what a statement writes as it writes it, and begin as Begin does.
  void BeginWrite();
  void Commit();
  void Rollback();
  bool InTransaction() const;
  // Why the connection must not serve another statement: the first engine-level failure
  // (EDbEngineFailure) that passed through it, or the engine's word that its session is
  // gone (on PostgreSQL what the server sent while the connection sat idle is read first,
  // without waiting). Empty while the connection is healthy; ordinary statement errors
  // (syntax, constraints, missing objects) leave it healthy. Where the engine cannot see a
  // lost session by itself (ODBC), a connection idle for a moment runs the dialect's ping.
  std::string HealthProblem();
  bool IsHealthy() { return HealthProblem().empty(); }
  // Whether the login that opened the connection would still be let in, for reusing it:
  // on SQLite the user's stored password hash must be the one the password was checked
  // against (empty when it is; why not otherwise). It is read again unless the users
  // table's file shows no change since it was last read: no commit of another connection
  // or process, no row written by this one. The server engines check a password only
  // while logging in, so std::nullopt: only a new login can tell.
  std::optional<std::string> RecheckLogin();
  // Rolls back an open or failed transaction; used before a connection is reused.
  void ResetTransaction();

  // The role statement and the language block of the dialect, for the after-login steps.
  void SetRole(const TDbRole& role) { Dialect().SetRole(*this, role); }
  void SetLanguageParameters() { Dialect().SetLanguageParameters(*this); }
  std::int64_t NextSequenceValue(std::string_view sequence) {
    return Dialect().NextSequenceValue(*this, sequence);
  }
  void CallProcedure(std::string_view procedure, const TDbParams& params) {
    Dialect().CallProcedure(*this, procedure, params);
  }

  // The native handle (sqlite3* or PGconn*; nothing through ODBC or SOCI), for the statement layer.
  void* NativeHandle() const;
  // The user name that kv_session_user() reports on a SQLite connection opened with
  // OpenAdmin (a login connection reports its own login); nothing on other engines.
  void SetSqliteSessionUser(std::string_view user);

private:
  friend struct EngineAccess;
  struct TImpl;
  // The change mark of the schema that holds the layout's SQLite users table.
  std::optional<TChangeMark> UsersTableMark();
  TDbConnection(TDbAlias alias, TDbLayout layout, std::string user);
  TDbAlias FAlias;
  TDbLayout FLayout;
  std::string FUser;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace korvane
