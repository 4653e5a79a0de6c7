#include "platform/db/DbConnection.h"

#include "platform/common/PrivateFile.h"
#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"
#include "platform/db/DbPassword.h"
#include "platform/db/EngineAccess.h"
#include "platform/db/PostgresText.h"

#include <chrono>
#include <filesystem>

namespace korvane {

namespace {

namespace fs = std::filesystem;

// For the folder "data" and the schema "app" this gives data/app.db.
fs::path SqliteSchemaFile(const TDbAlias& alias, std::string_view schema) {
  return fs::path(alias.Connection) / (std::string(schema) + ".db");
}

std::vector<TSqliteAttachment> SqliteSchemaFiles(const TDbAlias& alias, const TDbLayout& layout) {
  std::vector<TSqliteAttachment> files;
  for (const std::string& schema : layout.SqliteSchemas) files.push_back({schema, SqliteSchemaFile(alias, schema)});
  return files;
}

// " (this process runs as USER)", to say whose rights a refusal is about.
std::string AccountNote() {
  const std::string account = ProcessAccountName();
  return account.empty() ? std::string() : db_messages::ProcessAccount(account);
}

// The folder's schema files, attached to a new SQLite connection.
std::vector<TSqliteAttachment> RequireSqliteFiles(const TDbAlias& alias, const TDbLayout& layout,
                                                  TSqliteFiles files) {
  const fs::path folder(alias.Connection);
  std::error_code error;
  if (files == TSqliteFiles::Create) {
    // SQLite would create missing files readable by everyone; one of them holds the
    // password hashes. Files that exist keep the mode they were given.
    std::vector<TSqliteAttachment> attachments = SqliteSchemaFiles(alias, layout);
    try {
      // The folders above it are ordinary ones: the account the server runs as must be able
      // to pass through them.
      if (folder.has_parent_path()) fs::create_directories(folder.parent_path());
      CreatePrivateFolder(folder);
      for (const TSqliteAttachment& file : attachments) {
        if (!fs::exists(file.File, error)) CreatePrivateFile(file.File);
      }
    } catch (const std::exception& failure) {
      throw EDbError(db_messages::SqliteFilesNotCreated(alias.Name, failure.what()));
    }
    return attachments;
  }
  // What keeps the account from a folder or file: missing, or a folder on the way it may
  // not pass (a "does not exist" there would send an administrator looking in vain).
  const auto unreachable = [&](const fs::path& path, std::string_view what) {
    const fs::file_status status = fs::status(path, error);
    const std::string place = db_messages::SqlitePlace(what, path.string(), alias.Name);
    if (error && error != std::errc::no_such_file_or_directory)
      return EDbError(db_messages::PlaceUnreachable(place, error.message(), AccountNote()));
    if (status.type() == fs::file_type::not_found) return EDbError(db_messages::PlaceMissing(place));
    return EDbError(db_messages::PlaceNotOfKind(place, what));
  };
  if (alias.Connection.empty()) throw EDbError(db_messages::SqliteFolderNotSet(alias.Name));
  if (!fs::is_directory(folder, error)) throw unreachable(folder, "folder");
  std::vector<TSqliteAttachment> attachments = SqliteSchemaFiles(alias, layout);
  for (const TSqliteAttachment& file : attachments) {
    if (!fs::is_regular_file(file.File, error)) throw unreachable(file.File, "file");
  }
  return attachments;
}

std::string PostgresConnInfo(const TDbAlias& alias, std::string_view user, std::string_view password) {
  // Unquoted role names are lower case in PostgreSQL; Oracle compares user names without
  // regard to case, so the login does the same. The program's name goes first, so that
  // pg_stat_activity names it unless the alias's own string sets another.
  return "application_name=korvane " + alias.Connection + " user=" + QuoteConnInfoValue(Lower(user)) +
         " password=" + QuoteConnInfoValue(password) + " client_encoding='UTF8'";
}

// A value of an ODBC connection string: as it stands where it cannot be misread, else in
// braces with "}" doubled, as ODBC writes such values. Some drivers (psqlODBC) take braces
// around a user or password literally, so they are used only where needed.
std::string OdbcValue(std::string_view value) {
  const bool plain = value.find_first_of(";{}") == std::string_view::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return std::string(value);
  std::string braced = "{";
  for (char c : value) {
    braced.push_back(c);
    if (c == '}') braced.push_back('}');
  }
  return braced + "}";
}

// The alias's connection string with the login added (server engines).
std::string LoginConnectString(const TDbAlias& alias, std::string_view user, std::string_view password) {
  switch (alias.Engine) {
    case TDbEngine::PostgreSql: return PostgresConnInfo(alias, user, password);
    case TDbEngine::Odbc: {
      std::string text = alias.Connection;
      if (!text.empty() && text.back() != ';') text += ';';
      // PostgreSQL behind the driver folds the name as a direct login does; Oracle
      // compares names without regard to case by itself.
      const std::string name = alias.Dialect() == TSqlDialect::PostgreSql ? Lower(user) : std::string(user);
      return text + "UID=" + OdbcValue(name) + ";PWD=" + OdbcValue(password) + ";";
    }
    case TDbEngine::Oracle:
      return alias.Connection + " user=" + QuoteConnInfoValue(user) + " password=" + QuoteConnInfoValue(password);
    case TDbEngine::Sqlite: break;
  }
  return {};
}

// A server engine's session for the connection string.
std::unique_ptr<TEngineSession> OpenServerEngine(TDbEngine engine, const std::string& connectString) {
  switch (engine) {
    case TDbEngine::PostgreSql: return OpenPostgresEngine(connectString);
    case TDbEngine::Odbc: return OpenOdbcEngine(connectString);
    case TDbEngine::Oracle: return OpenSociEngine("oracle", connectString);
    case TDbEngine::Sqlite: break;
  }
  throw EDbError(std::string(db_messages::SqliteTakesFolder));
}

// Runs an engine call; an engine-level failure is remembered in `failure` (the first one
// wins) on its way to the caller.
template <typename TFn>
decltype(auto) Watched(std::string& failure, TFn&& call) {
  // Only EDbEngineFailure is caught. An ordinary statement error passes by unrecorded, so a syntax
  // error does not cost the pool a connection. The bare throw keeps the exception's own type for
  // the caller.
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
  // Rows may still be fetched from the engine long after the statement was opened, so a failure in
  // mid-read has to be recorded here; the Run around the opening has ended by then.
  bool Step() override { return Watched(FFailure, [&] { return FSource->Step(); }); }
  TFieldValue Raw(std::size_t column) override { return FSource->Raw(column); }

private:
  std::unique_ptr<TCursor::TSource> FSource;
  // Refers to the Failure string inside the connection's TImpl, so a source must not be stepped
  // once its connection is destroyed.
  std::string& FFailure;
};

}  // namespace

// A connection whose engine cannot see a lost session by itself, idle at least this long,
// asks the database before it serves again: the hand-back right after a request's last
// statement costs nothing, a connection taken from the pool later costs one round trip.
constexpr std::chrono::milliseconds IdleBeforeAsking{50};

struct TDbConnection::TImpl {
  std::unique_ptr<TEngineSession> Engine;
  std::string Failure;  // the first engine-level failure met; empty while there was none
  std::optional<TPasswordHash> ProvedLogin;  // SQLite: the stored hash the login's password matched
  // SQLite: the users table's change mark taken just before that hash was last read; while
  // the mark stays the same, so does the hash.
  std::optional<TChangeMark> ProvedMark;
  std::chrono::steady_clock::time_point LastUse = std::chrono::steady_clock::now();

  template <typename TFn>
  decltype(auto) Run(TFn&& call) {
    LastUse = std::chrono::steady_clock::now();
    return Watched(Failure, std::forward<TFn>(call));
  }
  std::unique_ptr<TCursor::TSource> Watch(std::unique_ptr<TCursor::TSource> source) {
    return std::make_unique<TWatchedSource>(std::move(source), Failure);
  }
};

std::unique_ptr<TCursor::TSource> EngineAccess::OpenAll(TDbConnection& connection, std::string_view sql,
                                                        const TDbParams& params) {
  TDbConnection::TImpl& impl = *connection.FImpl;
  // The inner Run records a failure to open; the wrapper then records failures while rows are
  // read. Both write to the same string, so HealthProblem sees either.
  return impl.Watch(impl.Run([&] { return impl.Engine->OpenAll(sql, params); }));
}

std::unique_ptr<TCursor::TSource> EngineAccess::OpenStreaming(TDbConnection& connection, std::string_view sql,
                                                              const TDbParams& params) {
  TDbConnection::TImpl& impl = *connection.FImpl;
  return impl.Watch(impl.Run([&] { return impl.Engine->OpenStreaming(sql, params); }));
}

TDbConnection::TDbConnection(TDbAlias alias, TDbLayout layout, std::string user)
    : FAlias(std::move(alias)), FLayout(std::move(layout)), FUser(std::move(user)), FImpl(std::make_unique<TImpl>()) {}

TDbConnection::~TDbConnection() = default;

namespace {

// The schema of a table named "schema.table"; SQLite's "main" for a bare name.
std::string_view SchemaOfTable(std::string_view table) {
  const auto dot = table.find('.');
  return dot == std::string_view::npos ? std::string_view("main") : table.substr(0, dot);
}

std::optional<TPasswordHash> StoredSqliteLogin(TDbConnection& connection) {
  return ReadPasswordHash(
      connection, "SELECT salt, iterations, hash FROM " + connection.Layout().SqliteUsersTable + " WHERE username = :username",
      {{"username", Upper(connection.UserName())}});
}

// The stored hash that the password matches; throws ELoginDenied when there is none.
TPasswordHash CheckSqliteLogin(TDbConnection& connection, std::string_view password) {
  std::optional<TPasswordHash> stored = StoredSqliteLogin(connection);
  if (!stored || !VerifyDbPassword(password, *stored)) throw ELoginDenied(std::string(db_messages::LogonDenied));
  return *std::move(stored);
}

}  // namespace

std::unique_ptr<TDbConnection> TDbConnection::Open(const TDbAlias& alias, const TDbLayout& layout,
                                                   std::string_view user, std::string_view password) {
  std::unique_ptr<TDbConnection> connection(new TDbConnection(alias, layout, std::string(user)));
  if (alias.Engine != TDbEngine::Sqlite) {
    connection->FImpl->Engine = OpenServerEngine(alias.Engine, LoginConnectString(alias, user, password));
    return connection;
  }
  connection->FImpl->Engine = OpenSqliteEngine(RequireSqliteFiles(alias, layout, TSqliteFiles::MustExist));
  const std::optional<TChangeMark> mark = connection->UsersTableMark();
  connection->FImpl->ProvedLogin = CheckSqliteLogin(*connection, password);
  connection->FImpl->ProvedMark = mark;
  RegisterSessionUser(connection->NativeHandle(), Upper(connection->UserName()));
  return connection;
}

std::unique_ptr<TDbConnection> TDbConnection::OpenAdmin(const TDbAlias& alias, const TDbLayout& layout,
                                                        TSqliteFiles files) {
  // The user stays empty, so UserName() returns an empty string on such a connection.
  std::unique_ptr<TDbConnection> connection(new TDbConnection(alias, layout, {}));
  // Server engines get the alias's string unchanged, and `files` has no effect on them.
  connection->FImpl->Engine = alias.Engine == TDbEngine::Sqlite
                                  ? OpenSqliteEngine(RequireSqliteFiles(alias, layout, files))
                                  : OpenServerEngine(alias.Engine, alias.Connection);
  return connection;
}

long long TDbConnection::Execute(std::string_view sql, const TDbParams& params) {
  return FImpl->Run([&] { return FImpl->Engine->Execute(sql, params); });
}
void TDbConnection::ExecuteScript(std::string_view sql) {
  FImpl->Run([&] { FImpl->Engine->ExecuteScript(sql); });
}
void TDbConnection::Begin() { FImpl->Run([&] { FImpl->Engine->Begin(); }); }
void TDbConnection::BeginWrite() { FImpl->Run([&] { FImpl->Engine->BeginWrite(); }); }
void TDbConnection::Commit() { FImpl->Run([&] { FImpl->Engine->Commit(); }); }
void TDbConnection::Rollback() { FImpl->Run([&] { FImpl->Engine->Rollback(); }); }
bool TDbConnection::InTransaction() const { return FImpl->Engine->InTransaction(); }

std::string TDbConnection::HealthProblem() {
  if (!FImpl->Failure.empty()) return FImpl->Failure;
  std::string loss = FImpl->Engine->ConnectionLoss();
  const bool ask = loss.empty() && !FImpl->Engine->SeesLossWhileIdle() && !InTransaction() &&
                   std::chrono::steady_clock::now() - FImpl->LastUse >= IdleBeforeAsking;
  if (!ask) return loss;
  try {
    Dialect().Ping(*this);
  } catch (const EDbError& error) {
    return error.what();
  }
  return {};
}

std::optional<TChangeMark> TDbConnection::UsersTableMark() {
  return FImpl->Run([&] { return FImpl->Engine->ChangeMark(SchemaOfTable(FLayout.SqliteUsersTable)); });
}

std::optional<std::string> TDbConnection::RecheckLogin() {
  if (!FImpl->ProvedLogin) return std::nullopt;
  // Taken before the hash is read: a change committed in between is then read with the
  // hash, and the next mark differs from this one either way.
  const std::optional<TChangeMark> mark = UsersTableMark();
  if (mark && mark == FImpl->ProvedMark) return std::string();
  const std::optional<TPasswordHash> stored = StoredSqliteLogin(*this);
  if (!stored) return std::string(db_messages::UserGone);
  const TPasswordHash& proved = *FImpl->ProvedLogin;
  const bool same = stored->SaltHex == proved.SaltHex && stored->Iterations == proved.Iterations &&
                    Lower(stored->HashHex) == Lower(proved.HashHex);
  if (!same) return std::string(db_messages::PasswordChanged);
  FImpl->ProvedMark = mark;
  return std::string();
}

void* TDbConnection::NativeHandle() const { return FImpl->Engine->NativeHandle(); }

// The name is registered as given, without the upper-casing that Open applies to a login's name.
void TDbConnection::SetSqliteSessionUser(std::string_view user) {
  if (FAlias.Engine == TDbEngine::Sqlite) RegisterSessionUser(NativeHandle(), user);
}

// Does nothing outside a transaction. The rollback goes through Run, so an engine failure in it
// shows in HealthProblem; ask for health after this call, not before.
void TDbConnection::ResetTransaction() {
  if (InTransaction()) Rollback();
}

}  // namespace korvane
