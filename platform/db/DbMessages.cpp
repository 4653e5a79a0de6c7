#include "platform/db/DbMessages.h"

#include <fmt/format.h>

namespace korvane::db_messages {

std::string RolePasswordInvalid(std::string_view role) {
  return fmt::format("ORA-01979: missing or invalid password for role '{}'", role);
}
std::string RoleNotGranted(std::string_view role) {
  return fmt::format("ORA-01924: role '{}' not granted or does not exist", role);
}

std::string PoolExhausted(std::size_t connections) {
  return fmt::format("All {} database connections are in use; try again later", connections);
}
std::string RollbackFailed(std::string_view error) {
  return fmt::format("rolling back what its last holder left open failed: {}", error);
}
std::string LoginNotRechecked(std::string_view error) {
  return fmt::format("its login could not be checked again: {}", error);
}
std::string PasswordProvedLongAgo(long long seconds) {
  return fmt::format("its password was proved {} s ago or more ([Pool] ReverifySeconds); a new login proves it again",
                     seconds);
}
std::string MissingSociBackend(std::string_view backend, std::string_view reason) {
  return fmt::format(
      "The {0}: engine needs SOCI's {0} backend (libsoci_{0}), which this machine lacks ({1}). Reach Oracle through "
      "its ODBC driver instead: Oracle Instant Client with its ODBC package, and an alias odbc:DRIVER={{Oracle 21 "
      "ODBC driver}};DBQ=host:1521/service in [Databases] of config.ini (see docs/databases.md)",
      backend, reason);
}
std::string SqliteNotOpened(std::string_view reason) { return fmt::format("Cannot open a SQLite database: {}", reason); }

std::string SqliteFilesNotCreated(std::string_view alias, std::string_view reason) {
  return fmt::format("Cannot create the database files of alias {}: {}", alias, reason);
}
std::string SqliteFolderNotSet(std::string_view alias) {
  return fmt::format("The database folder of alias {} is not set", alias);
}
std::string SqlitePlace(std::string_view what, std::string_view path, std::string_view alias) {
  return fmt::format("The database {} '{}' of alias {}", what, path, alias);
}
std::string PlaceUnreachable(std::string_view place, std::string_view reason, std::string_view account) {
  return fmt::format("{} cannot be reached: {}{}", place, reason, account);
}
std::string PlaceMissing(std::string_view place) { return fmt::format("{} does not exist", place); }
std::string PlaceNotOfKind(std::string_view place, std::string_view what) {
  return fmt::format("{} is not a {}", place, what);
}
std::string ProcessAccount(std::string_view account) { return fmt::format(" (this process runs as {})", account); }

std::string SqliteOnly(std::string_view what) { return fmt::format("{} applies to SQLite databases only", what); }

std::string NoParameterValue(std::string_view name) { return fmt::format("No value for parameter :{}", name); }
std::string InvalidParameterName(std::string_view name) { return fmt::format("Invalid parameter name '{}'", name); }
std::string NotAPlainName(std::string_view what, std::string_view text) {
  return fmt::format("Invalid {} '{}': expected a plain name, optionally qualified by its schema", what, text);
}
std::string FieldNotFound(std::string_view field) { return fmt::format("Field '{}' not found", field); }
std::string DateTimeNotKept(std::string_view column, std::string_view reason) {
  return fmt::format("Column {} holds a date-time this system cannot keep: {}", column, reason);
}
std::string ParameterNotBound(std::string_view name, std::string_view reason) {
  return fmt::format("Cannot bind parameter :{}: {}", name, reason);
}

std::string DialectAliasUnknown(std::string_view alias) {
  return fmt::format("The alias {} of [Dialects] in config.ini has no entry in [Databases]", alias);
}
std::string DialectNotSpoken(std::string_view alias, std::string_view engine, std::string_view spoken,
                             std::string_view chosen) {
  return fmt::format("The alias {} uses the {} engine, which speaks only the {} dialect, not {} ([Dialects] in "
                     "config.ini)",
                     alias, engine, spoken, chosen);
}
std::string AliasWithoutEngine(std::string_view alias, std::string_view entry) {
  return fmt::format("Database alias {} in config.ini has no engine: '{}' (expected engine:connection)", alias, entry);
}
std::string UnknownEngine(std::string_view name) {
  return fmt::format("Unknown database engine '{}' (expected sqlite3, postgresql, oracle or odbc)", name);
}
std::string UnknownDialect(std::string_view name) {
  return fmt::format("Unknown statement dialect '{}' in [Dialects] of config.ini (expected oracle, postgresql or "
                     "sqlite)",
                     name);
}
std::string PoolTooSmall(long long connections) {
  return fmt::format("Setting [Pool] MaxConnections must be at least 1, not {}", connections);
}
std::string ReverifyNegative(long long seconds) {
  return fmt::format("Setting [Pool] ReverifySeconds must not be negative, not {}", seconds);
}
std::string AliasNotResolved(std::string_view alias) { return fmt::format("{} (alias '{}')", UnknownAlias, alias); }

}  // namespace korvane::db_messages
