/*
 * Turns a target text into an engine and a location, and opens the administrator's connection to
 * it. The prefix picks the engine, and the rest is kept as written, login included, because
 * AdminAlias needs it; ServerConnection and Display drop the user and password from a libpq
 * string. OpenErp compares the wanted mode with what is there: on SQLite first by file, then on
 * both engines by a query over the open connection.
 */
#include "tools/korvane-erp/lib/ErpTarget.h"

#include "tools/korvane-erp/lib/ErpError.h"
#include "tools/korvane-erp/lib/ErpMessages.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Query.h"
#include "server/common/ErpLayout.h"

#include <libpq-fe.h>

#include <filesystem>
#include <memory>

namespace korvane::erp {

namespace {

constexpr std::string_view SqlitePrefix = "sqlite3:";
constexpr std::string_view PostgresPrefix = "postgresql:";

// The libpq string without the keys that carry the login.
std::string WithoutLogin(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (options == nullptr) {
    std::string message = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    throw EErpError(MsgInvalidConnInfo(message));
  }
  std::string result;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    const std::string_view key = option->keyword;
    // libpq lists every option it knows and sets a value only for those named in the string, so no
    // defaults slip in: "host=db user=adm" becomes "host='db'".
    if (option->val == nullptr || key == "user" || key == "password") continue;
    std::string value;
    for (const char c : std::string_view(option->val)) {
      // Inside the quotes a quote or backslash needs a backslash before it, so o'neil is written
      // as 'o\'neil'.
      if (c == '\'' || c == '\\') value.push_back('\\');
      value.push_back(c);
    }
    if (!result.empty()) result += ' ';
    result += std::string(key) + "='" + value + "'";
  }
  PQconninfoFree(options);
  return result;
}

// On SQLite the table itself is looked for in the attached talvor_pec database; on PostgreSQL the
// schema alone counts. A count yields one row even when nothing matches, so front() has a row to
// read.
bool HasTable(TDbConnection& connection, const TErpTarget& target) {
  const std::string sql = target.Engine == TDbEngine::Sqlite
                              ? "SELECT count(*) AS n FROM talvor_pec.sqlite_master WHERE name = 'tb_apuracao'"
                              : "SELECT count(*) AS n FROM pg_namespace WHERE nspname = 'talvor_pec'";
  const TDataSet rows = TQuery(sql, {{"n", TFieldType::Integer}}).Open(connection);
  return std::get<std::int64_t>(rows.Rows().front()[0]) > 0;
}

}  // namespace

TErpTarget TErpTarget::Parse(std::string_view text) {
  TErpTarget target;
  if (text.starts_with(SqlitePrefix)) {
    target.Engine = TDbEngine::Sqlite;
    target.Location = std::string(text.substr(SqlitePrefix.size()));
  } else if (text.starts_with(PostgresPrefix)) {
    target.Engine = TDbEngine::PostgreSql;
    target.Location = std::string(text.substr(PostgresPrefix.size()));
  } else {
    // Only the part before the first colon is reported, so "mysql:host=x" is shown as "mysql";
    // without a colon the whole text is shown.
    throw EErpError(MsgUnknownTarget(text.substr(0, text.find(':'))));
  }
  if (target.Location.empty()) throw EErpError(std::string(MsgTargetEmpty));
  return target;
}

std::string TErpTarget::ServerConnection() const {
  // Resolved against the current folder and tidied as text, without following links: "./a/../data"
  // in /srv gives "/srv/data".
  if (Engine == TDbEngine::Sqlite) return std::filesystem::absolute(Location).lexically_normal().string();
  return WithoutLogin(Location);
}

std::string TErpTarget::Display() const {
  return std::string(Engine == TDbEngine::Sqlite ? SqlitePrefix : PostgresPrefix) +
         (Engine == TDbEngine::Sqlite ? Location : WithoutLogin(Location));
}

TDbAlias TErpTarget::AdminAlias() const { return TDbAlias{"ERP", Engine, Location}; }

std::unique_ptr<TDbConnection> OpenErp(const TErpTarget& target, TErpOpen mode, std::string_view sessionUser) {
  const bool sqlite = target.Engine == TDbEngine::Sqlite;
  if (sqlite) {
    // Checked before opening, because Create mode may make the files and their presence would then
    // say nothing.
    const bool exists = std::filesystem::exists(std::filesystem::path(target.Location) / "talvor_pec.db");
    if (mode == TErpOpen::Create && exists) {
      throw EErpError(MsgErpExistsInFolder(target.Display()));
    }
    if (mode == TErpOpen::Existing && !exists) {
      throw EErpError(MsgNoErpInFolder(target.Display()));
    }
  }
  std::unique_ptr<TDbConnection> connection;
  try {
    connection = TDbConnection::OpenAdmin(target.AdminAlias(), ErpLayout(),
                                          mode == TErpOpen::Create ? TSqliteFiles::Create : TSqliteFiles::MustExist);
  } catch (const EDbError& error) {
    throw EErpError(MsgCannotOpen(target.Display(), error.what()));
  }
  if (sqlite) {
    connection->SetSqliteSessionUser(sessionUser);
  } else {
    // Notices such as "already a member of role" are expected when accounts are updated.
    connection->ExecuteScript("SET client_min_messages = warning");
  }
  // This also covers a SQLite file that exists without the table: it passes the check above in
  // Existing mode and is refused here. Freshly created files have no table yet, so Create goes on.
  const bool initialised = HasTable(*connection, target);
  if (mode == TErpOpen::Create && initialised) {
    throw EErpError(MsgErpExistsInDatabase(target.Display()));
  }
  if (mode == TErpOpen::Existing && !initialised) {
    throw EErpError(MsgNoErpInDatabase(target.Display()));
  }
  return connection;
}

}  // namespace korvane::erp
