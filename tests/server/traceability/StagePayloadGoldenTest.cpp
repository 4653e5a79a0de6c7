// Stage payloads against case files (golden/*.test), on every engine (PostgreSQL once through
// libpq, once through psqlODBC). A case file names
// its seed scripts and lists calls with the exact payload text each must give:
//
//   seed edge-package.sql
//   call EscalaAbate 1          <- remote method and IdTbApuracao
//   ----
//   [{"campo_livre":…},         <- expected text; its lines are joined without separator
//   {"campo_livre":…}]             (compact JSON has no line breaks of its own)
//                               <- a blank line ends the block
//   call Processados 3
//   ----
//   error: Processados: the row with id_pk 710, field 'TIPO_OP_PROCESSADO': 'ABC' is not a valid integer value
//
// Lines starting with '#' are comments.

#include "server/traceability/payload/StagePayloads.h"

#include "platform/db/DbErrors.h"
#include "server/common/ErpLayout.h"
#include "server/traceability/payload/PayloadBuilder.h"
#include "tests/server/traceability/SaoPauloTime.h"
#include "tests/server/traceability/StageDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace korvane {
namespace {

using test::TStageDatabase;

std::filesystem::path GoldenDir() { return test::SourceDir() / "tests" / "server" / "traceability" / "golden"; }

struct TCall {
  int Line = 0;
  std::string Method;
  double IdTbApuracao = 0;
  std::string Expected;
};

struct TCaseFile {
  std::vector<std::string> Seeds;
  std::vector<TCall> Calls;
};

constexpr std::string_view ErrorPrefix = "error: ";

TCaseFile ParseCaseFile(const std::filesystem::path& path) {
  TCaseFile file;
  std::istringstream lines(test::ReadTextFile(path));
  std::string line;
  int number = 0;
  TCall* open = nullptr;  // the call whose expected text is being read
  bool inExpected = false;
  while (std::getline(lines, line)) {
    ++number;
    if (inExpected) {
      if (line.empty()) inExpected = false, open = nullptr;
      else open->Expected += line;
      continue;
    }
    if (line.empty() || line.starts_with('#')) continue;
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "seed") {
      file.Seeds.emplace_back();
      words >> file.Seeds.back();
    } else if (command == "call") {
      open = &file.Calls.emplace_back();
      open->Line = number;
      words >> open->Method >> open->IdTbApuracao;
    } else if (command == "----" && open != nullptr) {
      inExpected = true;
    } else {
      throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": cannot read \"" + line + "\"");
    }
  }
  return file;
}

std::vector<std::string> CaseFileNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(GoldenDir())) {
    if (entry.path().extension() == ".test") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The payload text of a call, or "error: " and the error's message.
std::string Outcome(TDbConnection& connection, const TCall& call) {
  const TStageDefinition* stage = FindStage(call.Method);
  if (stage == nullptr) return "no stage method " + call.Method;
  try {
    return PayloadText(connection, *stage, call.IdTbApuracao);
  } catch (const std::exception& error) {
    return std::string(ErrorPrefix) + error.what();
  }
}

enum class TEngineUnderTest { Sqlite, Postgres, Odbc };

std::unique_ptr<TStageDatabase> OpenDatabase(TEngineUnderTest engine, const test::TTempDir& folder,
                                             const std::string& pgConnInfo) {
  switch (engine) {
    case TEngineUnderTest::Sqlite: return TStageDatabase::Sqlite(folder.Path());
    case TEngineUnderTest::Postgres: return TStageDatabase::Postgres(pgConnInfo);
    case TEngineUnderTest::Odbc: break;
  }
  return TStageDatabase::PostgresOverOdbc(pgConnInfo);
}

std::string EnginePrefix(TEngineUnderTest engine) {
  constexpr const char* Prefixes[] = {"Sqlite_", "Postgres_", "Odbc_"};
  return Prefixes[static_cast<int>(engine)];
}

class StagePayloadGoldenTest : public ::testing::TestWithParam<std::tuple<TEngineUnderTest, std::string>> {
protected:
  test::TSaoPauloTime FZone;
  test::TTempDir FFolder{"korvane-stages"};
};

TEST_P(StagePayloadGoldenTest, GivesTheExactText) {
  const auto& [engine, name] = GetParam();
  std::string pgConnInfo;
  if (engine != TEngineUnderTest::Sqlite) {
    KORVANE_REQUIRE_POSTGRES(conninfo);
    pgConnInfo = conninfo;
  }
  if (engine == TEngineUnderTest::Odbc) {
    KORVANE_REQUIRE_ODBC(odbc, pgConnInfo);
  }
  const std::filesystem::path path = GoldenDir() / (name + ".test");
  const TCaseFile file = ParseCaseFile(path);
  const std::unique_ptr<TStageDatabase> database = OpenDatabase(engine, FFolder, pgConnInfo);
  for (const std::string& seed : file.Seeds) database->RunSeed(GoldenDir() / seed);
  for (const TCall& call : file.Calls) {
    SCOPED_TRACE(path.filename().string() + ":" + std::to_string(call.Line));
    EXPECT_EQ(Outcome(database->Connection(), call), call.Expected);
  }
}

INSTANTIATE_TEST_SUITE_P(CaseFiles, StagePayloadGoldenTest,
                         ::testing::Combine(::testing::Values(TEngineUnderTest::Sqlite, TEngineUnderTest::Postgres,
                                                              TEngineUnderTest::Odbc),
                                            ::testing::ValuesIn(CaseFileNames())),
                         [](const auto& testInfo) {
                           std::string name = std::get<1>(testInfo.param);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return EnginePrefix(std::get<0>(testInfo.param)) + name;
                         });

// SQLite keeps whatever text a column is given; the payload reads it as Oracle would have
// stored it: an empty text in a date or number column is NULL, a finer fraction of a second
// is rounded to the millisecond (TIMESTAMP(3)), and text that is not UTF-8 names its row.
TEST(StagePayloadTest, SqliteTextReadsAsOracleStoresIt) {
  test::TSaoPauloTime zone;
  test::TTempDir folder("korvane-stages");
  const std::unique_ptr<TStageDatabase> database = TStageDatabase::Sqlite(folder.Path());
  database->RunSeed(GoldenDir() / "edge-package.sql");
  TDbConnection& db = database->Connection();
  db.Execute("UPDATE talvor_pec.tb_ap_prod_proces SET dt_producao = '', nr_op_processado = '',"
             " dt_hora_transmissao = '2024-03-05 14:07:09.1235' WHERE id_tb_ap_prod_proces = 700");
  db.Execute("UPDATE talvor_pec.tb_ap_prod_proces_entrada SET peso_liquido = '', dt_hora_pesagem = '2024-03-05 23:59:59.9996'"
             " WHERE id_tb_ap_prod_proces_entrada = 800");
  const std::string payload = PayloadText(db, ProcessadosStage, 1);
  for (const char* part : {R"("nr_op_processado":0,)", R"("dt_producao":"1899-12-30")",
                           R"("dt_hora_transmissao":"2024-03-05T17:07:09.124Z")", R"("peso_liquido":0.00,"peso_bruto":1.25)",
                           R"("dt_hora_pesagem":"2024-03-06T03:00:00.000Z")"}) {
    EXPECT_NE(payload.find(part), std::string::npos) << part << " in " << payload;
  }

  db.Execute("UPDATE talvor_pec.tb_ap_prod_proces_entrada SET sku = CAST(X'53C3' AS TEXT)"
             " WHERE id_tb_ap_prod_proces_entrada = 800");
  try {
    PayloadText(db, ProcessadosStage, 1);
    FAIL() << "text that is not UTF-8 was sent";
  } catch (const EPayloadValueError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Processados: the row with id_pk 700, in its list entrada_processados the row with id_pk 800, "
              "field 'SKU': String is not valid UTF-8 (byte 1)");
  }

  db.Execute("UPDATE talvor_pec.tb_ap_prod_proces SET dt_producao = 'amanhã' WHERE id_tb_ap_prod_proces = 700");
  try {
    PayloadText(db, ProcessadosStage, 1);
    FAIL() << "a date that is none was sent";
  } catch (const EPayloadValueError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Processados: the row with id_pk 700 of tProcessados, Field 'DT_PRODUCAO'"))
        << error.what();
  }
}

// A database fault ends the call with the database's own message.
TEST(StagePayloadTest, ReportsTheDatabasesMessage) {
  test::TTempDir folder("korvane-stages");
  const TDbAlias alias{"EMPTY", TDbEngine::Sqlite, folder.Path().string()};
  const std::unique_ptr<TDbConnection> connection = TDbConnection::OpenAdmin(alias, ErpLayout(), TSqliteFiles::Create);
  try {
    PayloadText(*connection, EscalaAbateStage, 1);
    FAIL() << "no error without the ERP's tables";
  } catch (const EDbError& error) {
    EXPECT_NE(std::string(error.what()).find("no such table"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace korvane

