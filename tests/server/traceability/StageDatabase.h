#pragma once
// A fresh ERP database with the stand-in ERP's tables, on one engine: SQLite in a
// temporary folder, or a new database on the test PostgreSQL server (with orafce on the
// search path, as the ERP's users have it). One suite runs on every engine through it.

#include "platform/db/DbConnection.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace korvane::test {

class TStageDatabase {
public:
  // SQLite; `folder` receives the schema files.
  static std::unique_ptr<TStageDatabase> Sqlite(const std::filesystem::path& folder);
  // PostgreSQL on the server of `adminConnInfo`.
  static std::unique_ptr<TStageDatabase> Postgres(const std::string& adminConnInfo);
  // The same, read through psqlODBC with the PostgreSQL dialect (built and seeded through
  // libpq), logged in as the administrator of `adminConnInfo`.
  static std::unique_ptr<TStageDatabase> PostgresOverOdbc(const std::string& adminConnInfo);

  // The connection the payloads are read through.
  TDbConnection& Connection() { return FReader ? *FReader : *FConnection; }
  // Runs a seed script; <TAB>, <LF> and <CR> in it stand for those characters.
  void RunSeed(const std::filesystem::path& script);

private:
  TStageDatabase() = default;
  void CreateTables(TDbEngine engine);

  std::optional<TPostgresDatabase> FPostgres;
  std::unique_ptr<TDbConnection> FConnection;
  std::unique_ptr<TDbConnection> FReader;  // ODBC, where the payloads are read through it
};

std::string ReadTextFile(const std::filesystem::path& path);

}  // namespace korvane::test
