#pragma once
// The engine behind a TDbConnection: how statements run and rows come back on SQLite
// (sqlite3 API), PostgreSQL (libpq), ODBC (the driver manager's API) and Oracle (SOCI's
// oracle backend) (internal).

#include "platform/db/CursorSource.h"
#include "platform/db/DbConnection.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Where an engine tells whether a schema may have changed: equal marks of one connection,
// taken outside a transaction, mean that nothing changed in the schema between them.
struct TChangeMark {
  std::int64_t Committed = 0;   // moves with every commit to the schema by another connection or process
  std::int64_t OwnChanges = 0;  // moves with every row this connection wrote, in any schema
  bool operator==(const TChangeMark&) const = default;
};

class TEngineSession {
public:
  virtual ~TEngineSession() = default;
  virtual long long Execute(std::string_view sql, const TDbParams& params) = 0;
  virtual void ExecuteScript(std::string_view sql) = 0;
  // The whole result at once, or rows fetched as they are read.
  virtual std::unique_ptr<TCursor::TSource> OpenAll(std::string_view sql, const TDbParams& params) = 0;
  virtual std::unique_ptr<TCursor::TSource> OpenStreaming(std::string_view sql, const TDbParams& params) = 0;
  virtual void Begin() { ExecuteScript("BEGIN"); }
  virtual void BeginWrite() { Begin(); }
  virtual void Commit() { ExecuteScript("COMMIT"); }
  virtual void Rollback() { ExecuteScript("ROLLBACK"); }
  virtual bool InTransaction() const = 0;
  // Why the engine can no longer serve the session (the server closed it, or said it
  // would); empty while it can. Reads what arrived while the connection sat idle, without
  // waiting.
  virtual std::string ConnectionLoss() = 0;
  // False where the engine learns of a session the server ended only from the next
  // statement (ODBC drivers): the connection then asks the database before reuse.
  virtual bool SeesLossWhileIdle() const { return true; }
  virtual void* NativeHandle() const = 0;
  // The schema's change mark, read now; std::nullopt where the engine keeps none.
  virtual std::optional<TChangeMark> ChangeMark(std::string_view /*schema*/) { return std::nullopt; }
};

// A database file attached to a SQLite connection under a schema name.
struct TSqliteAttachment {
  std::string Schema;
  std::filesystem::path File;
};

// An in-memory SQLite database with the files attached (created when missing), the busy
// time-out set, foreign keys on, the Oracle-style functions registered and DUAL in place.
std::unique_ptr<TEngineSession> OpenSqliteEngine(const std::vector<TSqliteAttachment>& files);
// A libpq connection; throws ELoginDenied when the server refuses the login, EDbError when
// it cannot be reached.
std::unique_ptr<TEngineSession> OpenPostgresEngine(const std::string& connInfo);
// An ODBC connection for the connection string (DRIVER=… or DSN=…, the login included);
// throws ELoginDenied when the database refuses the login, EDbError otherwise.
std::unique_ptr<TEngineSession> OpenOdbcEngine(const std::string& connectString);
// A session of SOCI's backend of that name ("oracle"), loaded at run time so that builds
// without an Oracle client still link; a missing backend fails with a message that points
// to the ODBC road.
std::unique_ptr<TEngineSession> OpenSociEngine(const std::string& backend, const std::string& connectString);

// True when a failed connection's message is the server refusing the user or password, or
// a login taken away (PostgreSQL's words, also when reached through ODBC).
bool IsLoginRefusal(std::string_view message);

// kv_session_user(): the login's user name, as Oracle's USER gives it.
void RegisterSessionUser(void* sqliteHandle, std::string_view user);

// The statement layer's way to the engine; the connection remembers an engine-level
// failure of the statement, from its start to its last row.
struct EngineAccess {
  static std::unique_ptr<TCursor::TSource> OpenAll(TDbConnection& connection, std::string_view sql,
                                                   const TDbParams& params);
  static std::unique_ptr<TCursor::TSource> OpenStreaming(TDbConnection& connection, std::string_view sql,
                                                         const TDbParams& params);
};

}  // namespace korvane
