/*
 * Turns the sections of config.ini into a checked TDbSettings. The aliases are read first, then
 * the dialect entries are laid over them, then the login, role, server and pool values are filled
 * in. Names of engines and dialects are translated through two small tables, used in both
 * directions. A value that fails a check throws, so a caller of FromIni gets either complete
 * settings or none.
 */
#include "platform/db/DbSettings.h"

#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvane {

namespace {

// The order matters for printing: DbEngineName returns the first match, so Sqlite is shown as
// "sqlite3", while "sqlite" is still accepted as input.
constexpr std::array<std::pair<std::string_view, TDbEngine>, 5> EngineNames{{
    {"sqlite3", TDbEngine::Sqlite},
    {"postgresql", TDbEngine::PostgreSql},
    {"oracle", TDbEngine::Oracle},
    {"odbc", TDbEngine::Odbc},
    {"sqlite", TDbEngine::Sqlite},
}};

constexpr std::array<std::pair<std::string_view, TSqlDialect>, 3> DialectNames{{
    {"oracle", TSqlDialect::Oracle},
    {"postgresql", TSqlDialect::PostgreSql},
    {"sqlite", TSqlDialect::Sqlite},
}};

// Only ODBC reaches more than one kind of database; every other engine speaks its own.
bool EngineSpeaks(TDbEngine engine, TSqlDialect dialect) {
  // For example, odbc with sqlite passes, but oracle with postgresql is refused because Oracle's
  // default dialect is the only one it may have.
  return engine == TDbEngine::Odbc || DefaultDialect(engine) == dialect;
}

void ApplyDialectEntries(const TIniFile& ini, TDbSettings& settings) {
  for (const std::string& name : ini.Keys("Dialects")) {
    const auto found = std::find_if(settings.Aliases().begin(), settings.Aliases().end(),
                                    [&](const TDbAlias& alias) { return EqualsNoCase(alias.Name, name); });
    // A dialect for an alias that [Databases] does not define is an error, so a misspelt name does
    // not go unnoticed.
    if (found == settings.Aliases().end()) {
      throw EDbConfigError(db_messages::DialectAliasUnknown(name));
    }
    // Works on a copy, so the stored entry changes only after the dialect has passed its checks.
    TDbAlias alias = *found;
    alias.ChosenDialect = ParseSqlDialect(Trim(ini.ReadString("Dialects", name)));
    if (!EngineSpeaks(alias.Engine, *alias.ChosenDialect)) {
      throw EDbConfigError(db_messages::DialectNotSpoken(alias.Name, DbEngineName(alias.Engine),
                                                         SqlDialectName(DefaultDialect(alias.Engine)),
                                                         SqlDialectName(*alias.ChosenDialect)));
    }
    // The copy keeps the name that was just found, so this replaces that entry and adds none.
    settings.AddAlias(std::move(alias));
  }
}

TDbAlias ParseAliasEntry(const std::string& name, const std::string& entry) {
  // Only the first colon separates, so the connection may hold more of them: "sqlite3: C:\data"
  // gives the engine "sqlite3" and the connection "C:\data".
  const std::size_t colon = entry.find(':');
  if (colon == std::string::npos) {
    throw EDbConfigError(db_messages::AliasWithoutEngine(name, entry));
  }
  return TDbAlias{name, ParseDbEngine(Trim(std::string_view(entry).substr(0, colon))),
                  std::string(Trim(std::string_view(entry).substr(colon + 1)))};
}

}  // namespace

TDbEngine ParseDbEngine(std::string_view name) {
  for (const auto& [text, engine] : EngineNames) {
    if (EqualsNoCase(text, name)) return engine;
  }
  throw EDbConfigError(db_messages::UnknownEngine(name));
}

std::string_view DbEngineName(TDbEngine engine) {
  for (const auto& [text, value] : EngineNames) {
    if (value == engine) return text;
  }
  return "unknown";
}

TSqlDialect ParseSqlDialect(std::string_view name) {
  for (const auto& [text, dialect] : DialectNames) {
    if (EqualsNoCase(text, name)) return dialect;
  }
  throw EDbConfigError(db_messages::UnknownDialect(name));
}

std::string_view SqlDialectName(TSqlDialect dialect) {
  for (const auto& [text, value] : DialectNames) {
    if (value == dialect) return text;
  }
  return "unknown";
}

TSqlDialect DefaultDialect(TDbEngine engine) {
  switch (engine) {
    case TDbEngine::PostgreSql: return TSqlDialect::PostgreSql;
    case TDbEngine::Sqlite: return TSqlDialect::Sqlite;
    case TDbEngine::Oracle:
    case TDbEngine::Odbc: break;
  }
  // ODBC does not tell which database lies behind the driver; Oracle is assumed unless a
  // [Dialects] entry says otherwise.
  return TSqlDialect::Oracle;
}

TDbSettings TDbSettings::Load(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return TDbSettings{};
  return FromIni(TIniFile::Load(path));
}

TDbSettings TDbSettings::FromIni(const TIniFile& ini) {
  TDbSettings settings;
  for (const std::string& name : ini.Keys("Databases")) {
    settings.AddAlias(ParseAliasEntry(name, ini.ReadString("Databases", name)));
  }
  // Has to follow the loop above, since each dialect entry must find its alias already added.
  ApplyDialectEntries(ini, settings);
  settings.UsersConnection = {ini.ReadString("UsersConnection", "Alias"),
                              ini.ReadString("UsersConnection", "User"),
                              ini.ReadString("UsersConnection", "Password")};
  settings.Role = {ini.ReadString("Role", "Name"), ini.ReadString("Role", "Password")};
  settings.ServerDatabase = ini.ReadString("Server", "Database");
  const long long maxConnections =
      ini.ReadInteger("Pool", "MaxConnections", static_cast<long long>(DefaultMaxConnections));
  // Tested while still signed: cast to size_t first, -1 would become an enormous bound and pass.
  if (maxConnections < 1) {
    throw EDbConfigError(db_messages::PoolTooSmall(maxConnections));
  }
  settings.MaxConnections = static_cast<std::size_t>(maxConnections);
  const long long reverify = ini.ReadInteger("Pool", "ReverifySeconds", DefaultReverify.count());
  // Zero is allowed here, unlike for the connection count, and means that the password is proved
  // every time.
  if (reverify < 0) {
    throw EDbConfigError(db_messages::ReverifyNegative(reverify));
  }
  settings.Reverify = std::chrono::seconds(reverify);
  return settings;
}

const TDbAlias& TDbSettings::Resolve(std::string_view alias) const {
  const std::string_view wanted = Trim(alias);
  const auto found = std::find_if(FAliases.begin(), FAliases.end(), [&](const TDbAlias& entry) {
    return EqualsNoCase(entry.Name, wanted);
  });
  // An empty name is refused even if an entry with an empty name should exist. The message carries
  // the alias as the caller gave it, before trimming.
  if (found == FAliases.end() || wanted.empty()) {
    throw EDbConfigError(db_messages::AliasNotResolved(alias));
  }
  return *found;
}

void TDbSettings::AddAlias(TDbAlias alias) {
  const auto found = std::find_if(FAliases.begin(), FAliases.end(), [&](const TDbAlias& entry) {
    return EqualsNoCase(entry.Name, alias.Name);
  });
  // Replacing in place keeps the entry's position in Aliases(); of two entries whose names differ
  // only in letter case, the later one stays.
  if (found != FAliases.end()) {
    *found = std::move(alias);
  } else {
    FAliases.push_back(std::move(alias));
  }
}

}  // namespace korvane
