#include "platform/db/DbConnection.h"

#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"
#include "platform/db/DbPassword.h"
#include "platform/db/EngineAccess.h"
#include "platform/db/PostgresText.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <filesystem>

namespace korvane {

namespace {

namespace fs = std::filesystem;

constexpr int SqliteBusyMilliseconds = 10000;

// Where the Oracle forms read "sysdate" bare (SELECT TRUNC(SYSDATE) FROM DUAL), SQLite
// finds DUAL's column of that name.
constexpr std::string_view SqliteSessionSetup =
    "PRAGMA foreign_keys = ON;"
    "CREATE TEMP VIEW dual AS SELECT 'X' AS dummy, SYSDATE() AS sysdate;";

fs::path SqliteSchemaFile(const TDbAlias& alias, std::string_view schema) {
  return fs::path(alias.Connection) / (std::string(schema) + ".db");
}

void RequireSqliteFiles(const TDbAlias& alias, TSqliteFiles files) {
  const fs::path folder(alias.Connection);
  std::error_code error;
  if (files == TSqliteFiles::Create) {
    fs::create_directories(folder, error);
    if (error) {
      throw EDbError("Cannot create the database folder '" + folder.string() + "' of alias " + alias.Name + ": " +
                     error.message());
    }
    return;
  }
  if (alias.Connection.empty() || !fs::is_directory(folder, error)) {
    throw EDbError("The database folder '" + folder.string() + "' of alias " + alias.Name + " does not exist");
  }
  for (std::string_view schema : TDbConnection::SqliteSchemas) {
    if (!fs::is_regular_file(SqliteSchemaFile(alias, schema), error)) {
      throw EDbError("The database file '" + SqliteSchemaFile(alias, schema).string() + "' of alias " + alias.Name +
                     " does not exist");
    }
  }
}

std::string PostgresConnInfo(const TDbAlias& alias, std::string_view user, std::string_view password) {
  // Unquoted role names are lower case in PostgreSQL; Oracle compares user names without
  // regard to case, so the login does the same.
  return alias.Connection + " user=" + QuoteConnInfoValue(Lower(user)) +
         " password=" + QuoteConnInfoValue(password) + " client_encoding='UTF8'";
}

std::string OdbcBraced(std::string_view value) {
  std::string braced = "{";
  for (char c : value) {
    braced.push_back(c);
    if (c == '}') braced.push_back('}');
  }
  return braced + "}";
}

std::string LoginConnectString(const TDbAlias& alias, std::string_view user, std::string_view password) {
  switch (alias.Engine) {
    case TDbEngine::PostgreSql: return PostgresConnInfo(alias, user, password);
    case TDbEngine::Odbc: {
      std::string text = alias.Connection;
      if (!text.empty() && text.back() != ';') text += ';';
      return text + "UID=" + OdbcBraced(user) + ";PWD=" + OdbcBraced(password) + ";";
    }
    case TDbEngine::Oracle:
      return alias.Connection + " user=" + QuoteConnInfoValue(user) + " password=" + QuoteConnInfoValue(password);
    case TDbEngine::Sqlite: break;
  }
  return "db=:memory:";
}

bool IsAuthenticationFailure(std::string_view message) {
  return message.find("password authentication failed") != std::string_view::npos ||
         message.find("no password supplied") != std::string_view::npos;
}

void OpenSession(soci::session& session, TDbEngine engine, const std::string& connectString) {
  try {
    switch (engine) {
      case TDbEngine::Sqlite: session.open(soci::sqlite3, connectString); break;
      case TDbEngine::PostgreSql: session.open(soci::postgresql, connectString); break;
      // Loaded at run time, so that builds without an Oracle client or ODBC still link.
      case TDbEngine::Odbc: session.open("odbc", connectString); break;
      case TDbEngine::Oracle: session.open("oracle", connectString); break;
    }
  } catch (const soci::soci_error& error) {
    const std::string message = error.get_error_message();
    if (IsAuthenticationFailure(message)) throw ELoginDenied(message);
    throw EDbError(message);
  }
}

// SOCI's backend libraries do not export their classes' type information, which the
// sanitizer's check of a downcast needs; the session's backend is of the engine it was
// opened with.
template <typename TBackend>
__attribute__((no_sanitize("vptr"))) auto NativeConnection(soci::session& session) {
  return static_cast<TBackend*>(session.get_backend())->conn_;
}

std::unique_ptr<TEngineSession> MakeEngine(soci::session& session, TDbEngine engine) {
  switch (engine) {
    case TDbEngine::Sqlite: return MakeSqliteEngine(NativeConnection<soci::sqlite3_session_backend>(session));
    case TDbEngine::PostgreSql: return MakePostgresEngine(NativeConnection<soci::postgresql_session_backend>(session));
    default: return MakeSociEngine(session);
  }
}

// Runs an engine call; an engine-level failure is remembered in `failure` (the first one
// wins) on its way to the caller.
template <typename TFn>
decltype(auto) Watched(std::string& failure, TFn&& call) {
  try {
    return call();
  } catch (const EDbEngineFailure& error) {
    if (failure.empty()) failure = error.what();
    throw;
  }
}

// A running statement whose engine-level failures, met while its rows are read, are
// remembered by its connection.
class TWatchedSource final : public TCursor::TSource {
public:
  TWatchedSource(std::unique_ptr<TCursor::TSource> source, std::string& failure)
      : FSource(std::move(source)), FFailure(failure) {}
  const std::vector<std::string>& ColumnNames() const override { return FSource->ColumnNames(); }
  TFieldType NaturalType(std::size_t column) const override { return FSource->NaturalType(column); }
  bool Step() override { return Watched(FFailure, [&] { return FSource->Step(); }); }
  TFieldValue Raw(std::size_t column) override { return FSource->Raw(column); }

private:
  std::unique_ptr<TCursor::TSource> FSource;
  std::string& FFailure;
};

}  // namespace

struct TDbConnection::TImpl {
  soci::session Session;
  std::unique_ptr<TEngineSession> Engine;
  std::string Failure;  // the first engine-level failure met; empty while there was none

  template <typename TFn>
  decltype(auto) Run(TFn&& call) {
    return Watched(Failure, std::forward<TFn>(call));
  }
  std::unique_ptr<TCursor::TSource> Watch(std::unique_ptr<TCursor::TSource> source) {
    return std::make_unique<TWatchedSource>(std::move(source), Failure);
  }
};

std::unique_ptr<TCursor::TSource> EngineAccess::OpenAll(TDbConnection& connection, std::string_view sql,
                                                        const TDbParams& params) {
  TDbConnection::TImpl& impl = *connection.FImpl;
  return impl.Watch(impl.Run([&] { return impl.Engine->OpenAll(sql, params); }));
}

std::unique_ptr<TCursor::TSource> EngineAccess::OpenStreaming(TDbConnection& connection, std::string_view sql,
                                                              const TDbParams& params) {
  TDbConnection::TImpl& impl = *connection.FImpl;
  return impl.Watch(impl.Run([&] { return impl.Engine->OpenStreaming(sql, params); }));
}

TDbConnection::TDbConnection(TDbAlias alias, std::string user)
    : FAlias(std::move(alias)), FUser(std::move(user)), FImpl(std::make_unique<TImpl>()) {}

TDbConnection::~TDbConnection() {
  if (FImpl) FImpl->Engine.reset();  // the engine borrows the session's handle
}

namespace {

void AttachSqliteSchemas(TDbConnection& connection) {
  connection.ExecuteScript("PRAGMA busy_timeout = " + std::to_string(SqliteBusyMilliseconds));
  for (std::string_view schema : TDbConnection::SqliteSchemas) {
    connection.Execute("ATTACH DATABASE :file AS " + std::string(schema),
                       {{"file", SqliteSchemaFile(connection.Alias(), schema).string()}});
  }
  RegisterOracleFunctions(connection.NativeHandle());
  connection.ExecuteScript(SqliteSessionSetup);
}

void CheckSqliteLogin(TDbConnection& connection, std::string_view password) {
  const auto stored =
      ReadPasswordHash(connection, "SELECT salt, iterations, hash FROM meridel.kv_db_users WHERE username = :username",
                       {{"username", Upper(connection.UserName())}});
  if (!stored || !VerifyDbPassword(password, *stored)) throw ELoginDenied(std::string(db_messages::LogonDenied));
}

}  // namespace

std::unique_ptr<TDbConnection> TDbConnection::Open(const TDbAlias& alias, std::string_view user,
                                                   std::string_view password) {
  std::unique_ptr<TDbConnection> connection(new TDbConnection(alias, std::string(user)));
  if (alias.Engine == TDbEngine::Sqlite) RequireSqliteFiles(alias, TSqliteFiles::MustExist);
  OpenSession(connection->FImpl->Session, alias.Engine, LoginConnectString(alias, user, password));
  connection->FImpl->Engine = MakeEngine(connection->FImpl->Session, alias.Engine);
  if (alias.Engine == TDbEngine::Sqlite) {
    AttachSqliteSchemas(*connection);
    CheckSqliteLogin(*connection, password);
    RegisterSessionUser(connection->NativeHandle(), Upper(connection->UserName()));
  }
  return connection;
}

std::unique_ptr<TDbConnection> TDbConnection::OpenAdmin(const TDbAlias& alias, TSqliteFiles files) {
  std::unique_ptr<TDbConnection> connection(new TDbConnection(alias, {}));
  const bool sqlite = alias.Engine == TDbEngine::Sqlite;
  if (sqlite) RequireSqliteFiles(alias, files);
  OpenSession(connection->FImpl->Session, alias.Engine, sqlite ? "db=:memory:" : alias.Connection);
  connection->FImpl->Engine = MakeEngine(connection->FImpl->Session, alias.Engine);
  if (sqlite) AttachSqliteSchemas(*connection);
  return connection;
}

soci::session& TDbConnection::Session() { return FImpl->Session; }
long long TDbConnection::Execute(std::string_view sql, const TDbParams& params) {
  return FImpl->Run([&] { return FImpl->Engine->Execute(sql, params); });
}
void TDbConnection::ExecuteScript(std::string_view sql) {
  FImpl->Run([&] { FImpl->Engine->ExecuteScript(sql); });
}
void TDbConnection::Begin() { FImpl->Run([&] { FImpl->Engine->Begin(); }); }
void TDbConnection::Commit() { FImpl->Run([&] { FImpl->Engine->Commit(); }); }
void TDbConnection::Rollback() { FImpl->Run([&] { FImpl->Engine->Rollback(); }); }
bool TDbConnection::InTransaction() const { return FImpl->Engine->InTransaction(); }

std::string TDbConnection::HealthProblem() {
  return FImpl->Failure.empty() ? FImpl->Engine->ConnectionLoss() : FImpl->Failure;
}
void* TDbConnection::NativeHandle() const { return FImpl->Engine->NativeHandle(); }

void TDbConnection::SetSqliteSessionUser(std::string_view user) {
  if (FAlias.Engine == TDbEngine::Sqlite) RegisterSessionUser(NativeHandle(), user);
}

void TDbConnection::ResetTransaction() {
  if (InTransaction()) Rollback();
}

}  // namespace korvane
