/*
 * Builds a test database from the engine's schema script and seeds it. Each factory opens
 * FConnection first, since CreateTables and RunSeed both run their scripts on it. The ODBC variant
 * builds the PostgreSQL database the ordinary way, then adds FReader as a second session for
 * reading.
 */
#include "tests/server/traceability/StageDatabase.h"

#include "server/common/ErpLayout.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvane::test {

namespace {

// The stand-in ERP's DDL for an engine (tools/korvane-erp/sql/<engine>/schema.sql).
std::filesystem::path SchemaScript(TDbEngine engine) {
  const char* folder = engine == TDbEngine::PostgreSql ? "postgresql" : "sqlite";
  return SourceDir() / "tools" / "korvane-erp" / "sql" / folder / "schema.sql";
}

void ReplaceAll(std::string& text, std::string_view token, std::string_view by) {
  // The search resumes behind the inserted text, so a replacement is never scanned again: in
  // "a<TAB>b" the token is found at 1 and the next search starts at 2. The token must not be
  // empty.
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size())) {
    text.replace(at, token.size(), by);
  }
}

}  // namespace

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Cannot read " + path.string());
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::unique_ptr<TStageDatabase> TStageDatabase::Sqlite(const std::filesystem::path& folder) {
  std::unique_ptr<TStageDatabase> database(new TStageDatabase);
  const TDbAlias alias{"STAGES", TDbEngine::Sqlite, folder.string()};
  database->FConnection = TDbConnection::OpenAdmin(alias, ErpLayout(), TSqliteFiles::Create);
  database->CreateTables(TDbEngine::Sqlite);
  return database;
}

std::unique_ptr<TStageDatabase> TStageDatabase::Postgres(const std::string& adminConnInfo) {
  std::unique_ptr<TStageDatabase> database(new TStageDatabase);
  // Comes first because the alias needs its ConnInfo(). FPostgres is also declared before both
  // connections, so it is destroyed after them.
  database->FPostgres.emplace(adminConnInfo);
  const TDbAlias alias{"STAGES", TDbEngine::PostgreSql, database->FPostgres->ConnInfo()};
  database->FConnection = TDbConnection::OpenAdmin(alias, ErpLayout());
  // The search path belongs to the session and must be set before the schema script runs in it.
  database->FConnection->ExecuteScript("CREATE EXTENSION IF NOT EXISTS orafce; SET search_path TO public, oracle;");
  database->CreateTables(TDbEngine::PostgreSql);
  return database;
}

std::unique_ptr<TStageDatabase> TStageDatabase::PostgresOverOdbc(const std::string& adminConnInfo) {
  std::unique_ptr<TStageDatabase> database = Postgres(adminConnInfo);
  const std::string& connInfo = database->FPostgres->ConnInfo();
  const std::optional<std::string> odbc = PostgresOdbcConnection(connInfo);
  if (!odbc) throw std::runtime_error("psqlODBC is not installed");
  // UID is appended directly, so the text from PostgresOdbcConnection must end with its own
  // semicolon.
  TDbAlias alias{"STAGES", TDbEngine::Odbc,
                 *odbc + "UID=" + ConnInfoKeyword(connInfo, "user") + ";PWD=" + ConnInfoKeyword(connInfo, "password") + ";",
                 TSqlDialect::PostgreSql};
  database->FReader = TDbConnection::OpenAdmin(alias, ErpLayout());
  // A new session does not inherit FConnection's search path, so it is set again here.
  database->FReader->ExecuteScript("SET search_path TO public, oracle");
  return database;
}

void TStageDatabase::CreateTables(TDbEngine engine) { FConnection->ExecuteScript(ReadTextFile(SchemaScript(engine))); }

void TStageDatabase::RunSeed(const std::filesystem::path& script) {
  std::string sql = ReadTextFile(script);
  ReplaceAll(sql, "<TAB>", "\t");
  ReplaceAll(sql, "<LF>", "\n");
  ReplaceAll(sql, "<CR>", "\r");
  FConnection->ExecuteScript(sql);
}

}  // namespace korvane::test
