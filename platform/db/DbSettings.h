#pragma once
// The database settings of config.ini: connect aliases resolved to an engine and its
// connection string (as a tnsnames file would) and the statement dialect each speaks, the
// users-connection login, the role and the pool bound.

#include "platform/common/IniFile.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class TDbEngine { Oracle, PostgreSql, Sqlite, Odbc };

// "oracle", "postgresql", "sqlite3", "odbc" (letter case ignored); throws EDbConfigError.
TDbEngine ParseDbEngine(std::string_view name);
std::string_view DbEngineName(TDbEngine engine);

// The SQL an alias is sent: the database behind it, whatever carries the statements
// there (an ODBC driver may reach any of them).
enum class TSqlDialect { Oracle, PostgreSql, Sqlite };

// "oracle", "postgresql", "sqlite" (letter case ignored); throws EDbConfigError.
TSqlDialect ParseSqlDialect(std::string_view name);
std::string_view SqlDialectName(TSqlDialect dialect);
// The dialect of an engine without a [Dialects] entry: its own database, Oracle for ODBC.
TSqlDialect DefaultDialect(TDbEngine engine);

// One [Databases] entry: alias=engine:connection, and its [Dialects] entry alias=dialect.
struct TDbAlias {
  std::string Name;
  TDbEngine Engine = TDbEngine::Sqlite;
  // PostgreSQL/ODBC/Oracle: the connection string without user and password;
  // SQLite: the folder holding the four schema files.
  std::string Connection;
  // The [Dialects] entry; without one the engine's default.
  std::optional<TSqlDialect> ChosenDialect = std::nullopt;

  TSqlDialect Dialect() const { return ChosenDialect.value_or(DefaultDialect(Engine)); }
};

struct TDbLogin {
  std::string Alias;
  std::string User;
  std::string Password;
};

struct TDbRole {
  std::string Name;
  std::string Password;
};

class TDbSettings {
public:
  static constexpr std::size_t DefaultMaxConnections = 16;
  static constexpr std::chrono::seconds DefaultReverify{30};

  // Reads config.ini from the working directory, or the given file. A missing file gives
  // empty settings (every alias then fails to resolve); an unreadable one throws EIniError,
  // a malformed one EDbConfigError (EIniError for a count that is no whole number).
  static TDbSettings Load(const std::filesystem::path& path = "config.ini");
  static TDbSettings FromIni(const TIniFile& ini);

  // The alias's entry (letter case ignored); throws EDbConfigError with ORA-12154's text
  // naming the alias when there is none.
  const TDbAlias& Resolve(std::string_view alias) const;
  void AddAlias(TDbAlias alias);  // replaces an entry of the same name
  const std::vector<TDbAlias>& Aliases() const { return FAliases; }

  TDbLogin UsersConnection;    // [UsersConnection] Alias, User, Password
  TDbRole Role;                // [Role] Name, Password
  std::string ServerDatabase;  // [Server] Database
  std::size_t MaxConnections = DefaultMaxConnections;  // [Pool] MaxConnections
  // [Pool] ReverifySeconds: how long a pooled connection of a server engine is reused
  // after its password was proved; then a new login proves it again (0: every time).
  std::chrono::seconds Reverify = DefaultReverify;

private:
  std::vector<TDbAlias> FAliases;
};

}  // namespace korvane
