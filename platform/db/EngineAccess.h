#pragma once
// The engine behind a TDbConnection: how statements run and rows come back on SQLite
// (sqlite3 API), PostgreSQL (libpq) and through SOCI's generic layer (ODBC, Oracle)
// (internal).

#include "platform/db/CursorSource.h"
#include "platform/db/DbConnection.h"

#include <memory>
#include <string>
#include <string_view>

namespace soci {
class session;
}

namespace korvane {

class TEngineSession {
public:
  virtual ~TEngineSession() = default;
  virtual long long Execute(std::string_view sql, const TDbParams& params) = 0;
  virtual void ExecuteScript(std::string_view sql) = 0;
  // The whole result at once, or rows fetched as they are read.
  virtual std::unique_ptr<TCursor::TSource> OpenAll(std::string_view sql, const TDbParams& params) = 0;
  virtual std::unique_ptr<TCursor::TSource> OpenStreaming(std::string_view sql, const TDbParams& params) = 0;
  virtual void Begin() { ExecuteScript("BEGIN"); }
  virtual void Commit() { ExecuteScript("COMMIT"); }
  virtual void Rollback() { ExecuteScript("ROLLBACK"); }
  virtual bool InTransaction() const = 0;
  // Why the engine can no longer serve the session (the server closed it, or said it
  // would); empty while it can. Reads what arrived while the connection sat idle, without
  // waiting.
  virtual std::string ConnectionLoss() = 0;
  virtual void* NativeHandle() const = 0;
};

std::unique_ptr<TEngineSession> MakeSqliteEngine(void* sqliteHandle);
std::unique_ptr<TEngineSession> MakePostgresEngine(void* pgConn);
std::unique_ptr<TEngineSession> MakeSociEngine(soci::session& session);

// Registers NVL, TRUNC, TO_CHAR, TO_DATE and SYSDATE on a SQLite connection.
void RegisterOracleFunctions(void* sqliteHandle);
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
