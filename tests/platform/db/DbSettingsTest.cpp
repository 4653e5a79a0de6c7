// config.ini: the database settings read from it.

#include "platform/common/IniFile.h"
#include "platform/db/DbErrors.h"
#include "platform/db/DbSettings.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korvane {
namespace {

// Feeds small ini texts through TIniFile::Parse and TDbSettings::FromIni, then checks the fields
// and what Resolve returns for an alias. Bad entries must already fail in FromIni, while an alias
// that is not configured fails only when Resolve is asked for it; both throw EDbConfigError. The
// last test takes the same text through a file on disk with Load.
constexpr const char* ConfigText =
    "[Server]\nDatabase=TALVOR\n"
    "[Databases]\nTALVOR=sqlite3:/var/lib/korvane/erp\nPG=PostgreSQL:host=127.0.0.1 dbname=erp\n"
    "[UsersConnection]\nAlias=TALVOR\nUser=MERIDEL$APP\nPassword=abc1234\n"
    "[Role]\nName=TALVOR_USER\nPassword=ROLEPW\n"
    "[Pool]\nMaxConnections=4\nReverifySeconds=5\n";

TEST(DbSettings, ReadsEverySection) {
  const TDbSettings settings = TDbSettings::FromIni(TIniFile::Parse(ConfigText));
  EXPECT_EQ(settings.ServerDatabase, "TALVOR");
  EXPECT_EQ(settings.UsersConnection.Alias, "TALVOR");
  EXPECT_EQ(settings.UsersConnection.User, "MERIDEL$APP");
  EXPECT_EQ(settings.UsersConnection.Password, "abc1234");
  EXPECT_EQ(settings.Role.Name, "TALVOR_USER");
  EXPECT_EQ(settings.Role.Password, "ROLEPW");
  EXPECT_EQ(settings.MaxConnections, 4u);
  EXPECT_EQ(settings.Reverify, std::chrono::seconds(5));
  // Without a [Pool] entry the interval is 30 seconds, so the 5 above can only have come from the
  // text.
  EXPECT_EQ(TDbSettings::FromIni(TIniFile::Parse("")).Reverify, std::chrono::seconds(30));
  EXPECT_THROW(TDbSettings::FromIni(TIniFile::Parse("[Pool]\nReverifySeconds=-1\n")), EDbConfigError);
  // Aliases are found whatever their case, and the engine prefix is too: "PostgreSQL:" is accepted
  // here and "postgresql:" further down.
  EXPECT_EQ(settings.Resolve("talvor").Engine, TDbEngine::Sqlite);
  EXPECT_EQ(settings.Resolve("talvor").Connection, "/var/lib/korvane/erp");
  EXPECT_EQ(settings.Resolve("pg").Engine, TDbEngine::PostgreSql);
  EXPECT_EQ(settings.Resolve("pg").Connection, "host=127.0.0.1 dbname=erp");
}

TEST(DbSettings, UnknownAliasFailsWithOraclesTextNamingTheAlias) {
  const TDbSettings settings = TDbSettings::FromIni(TIniFile::Parse(ConfigText));
  // The empty alias must fail rather than fall back to the [Server] database, and TALVOR2 must not
  // match on its first six letters.
  for (const char* alias : {"NOWHERE", "", "TALVOR2"}) {
    try {
      settings.Resolve(alias);
      FAIL() << alias;
    } catch (const EDbConfigError& error) {
      const std::string message = error.what();
      EXPECT_TRUE(message.starts_with(db_messages::UnknownAlias)) << message;
      // The quotes make the check work for the empty alias too: the message must then contain ''.
      EXPECT_NE(message.find("'" + std::string(alias) + "'"), std::string::npos) << message;
    }
  }
}

TEST(DbSettings, RefusesBadEntries) {
  // An unknown engine, a value with no engine prefix and a pool of zero connections.
  for (const char* text : {"[Databases]\nX=mysql:db\n", "[Databases]\nX=/no/engine\n", "[Pool]\nMaxConnections=0\n"}) {
    EXPECT_THROW(TDbSettings::FromIni(TIniFile::Parse(text)), EDbConfigError) << text;
  }
}

// [Dialects] names what an alias is sent; without an entry the engine's own database, and
// Oracle for ODBC (the road to a plant's Oracle).
TEST(DbSettings, EachAliasSpeaksItsDialect) {
  // The entry for BRIDGE is written in lower case with spaces around its equals sign, and must
  // still reach the alias.
  const TDbSettings settings = TDbSettings::FromIni(TIniFile::Parse(
      "[Databases]\nLITE=sqlite3:/erp\nPG=postgresql:dbname=erp\nORA=oracle:service=erp\n"
      "PLANT=odbc:DSN=plant\nBRIDGE=odbc:DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;DATABASE=erp\n"
      "[Dialects]\nbridge = PostgreSQL\nPG=postgresql\n"));
  const std::pair<const char*, TSqlDialect> expected[] = {{"LITE", TSqlDialect::Sqlite},
                                                          {"PG", TSqlDialect::PostgreSql},
                                                          {"ORA", TSqlDialect::Oracle},
                                                          {"PLANT", TSqlDialect::Oracle},
                                                          {"BRIDGE", TSqlDialect::PostgreSql}};
  for (const auto& [alias, dialect] : expected) EXPECT_EQ(settings.Resolve(alias).Dialect(), dialect) << alias;
  // A dialect entry changes only the dialect: the connection still goes through ODBC.
  EXPECT_EQ(settings.Resolve("BRIDGE").Engine, TDbEngine::Odbc);
  // The value keeps its own equals signs and semicolons, so the key ends at the first equals sign
  // and a semicolon starts no comment here.
  EXPECT_EQ(settings.Resolve("BRIDGE").Connection, "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;DATABASE=erp");
}

TEST(DbSettings, RefusesADialectItCannotHonour) {
  // In order: a dialect that does not exist, an entry for an alias missing from [Databases], and
  // two engines given a dialect other than their own.
  const std::pair<const char*, const char*> cases[] = {
      {"[Databases]\nX=odbc:DSN=x\n[Dialects]\nX=mysql\n", "Unknown statement dialect 'mysql'"},
      {"[Databases]\nX=odbc:DSN=x\n[Dialects]\nY=oracle\n", "The alias Y of [Dialects]"},
      {"[Databases]\nX=postgresql:dbname=x\n[Dialects]\nX=oracle\n", "speaks only the postgresql dialect"},
      {"[Databases]\nX=sqlite3:/x\n[Dialects]\nX=postgresql\n", "speaks only the sqlite dialect"},
  };
  for (const auto& [text, message] : cases) {
    try {
      TDbSettings::FromIni(TIniFile::Parse(text));
      ADD_FAILURE() << text;
    } catch (const EDbConfigError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

TEST(DbSettings, LoadsConfigIniFromAPathAndToleratesAMissingFile) {
  test::TTempDir dir;
  // The temporary stream closes at the end of this statement, so the text is on disk before Load
  // opens the file.
  std::ofstream(dir.Path() / "config.ini") << ConfigText;
  EXPECT_EQ(TDbSettings::Load(dir.Path() / "config.ini").ServerDatabase, "TALVOR");
  const TDbSettings empty = TDbSettings::Load(dir.Path() / "missing.ini");
  EXPECT_TRUE(empty.Aliases().empty());
  EXPECT_EQ(empty.MaxConnections, TDbSettings::DefaultMaxConnections);
}

}  // namespace
}  // namespace korvane
