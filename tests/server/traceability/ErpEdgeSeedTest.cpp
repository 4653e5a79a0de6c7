// The six stages over the stand-in ERP's own edge seed (korvane-erp seed --edge), whose
// packages the ERP's procedure builds: what each day of that seed holds must come out as
// a payload or as the matching error, on SQLite.

#include "tools/korvane-erp/lib/ErpInit.h"
#include "tools/korvane-erp/lib/ErpSeed.h"
#include "platform/db/Query.h"
#include "server/traceability/payload/PayloadBuilder.h"
#include "server/traceability/payload/StagePayloads.h"
#include "tests/server/traceability/SaoPauloTime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace korvane {
namespace {

// Builds a fresh SQLite ERP for each test, fills it with the edge seed and runs the stage
// definitions against it directly, without a server. SetUp has to initialise the ERP before
// seeding it, and opens the shared connection last. A test then goes from a date to a package key
// through Package, and from the key to one text per stage through Outcomes, where a failure is
// kept as text beginning "error: ".
class ErpEdgeSeedTest : public ::testing::Test {
protected:
  void SetUp() override {
    FTarget = erp::TErpTarget::Parse("sqlite3:" + (FFolder.Path() / "erp").string());
    erp::TErpInitOptions init;
    init.UsersPassword = "kvtestuserspassword0000020";
    init.RolePassword = "KORVANETESTROLEPASSWORD000029";
    erp::InitErp(FTarget, init);
    erp::TSeedOptions seed;
    seed.Kind = erp::TSeedKind::Edge;
    erp::SeedErp(FTarget, seed);
    FConnection = erp::OpenErp(FTarget, erp::TErpOpen::Existing);
  }

  // The package of the edge company on a day of the seed.
  double Package(int year, int month, int day) {
    const TDataSet packages =
        TQuery("SELECT id_tb_apuracao, data_apuracao FROM talvor_pec.tb_apuracao WHERE codigo_empresa = :empresa",
               {{"id_tb_apuracao", TFieldType::Float}, {"data_apuracao", TFieldType::DateTime}})
            .SetParam("empresa", static_cast<double>(erp::EdgeCompany))
            .Open(*FConnection);
    for (const TRow& row : packages.Rows()) {
      // The time of day is dropped before comparing, so a package collected at any hour of the day
      // matches.
      if (std::get<TDateTime>(row[1]).DateOnly() == TDateTime::FromParts(year, month, day)) return std::get<double>(row[0]);
    }
    // ADD_FAILURE marks the test failed but does not stop it, so the caller goes on with key 0.
    ADD_FAILURE() << "no edge package on " << year << "-" << month << "-" << day;
    return 0;
  }

  // Each stage's payload text, or "error: " and the message.
  std::map<std::string, std::string> Outcomes(double package) {
    std::map<std::string, std::string> outcomes;
    for (const TStageDefinition* stage : AllStages()) {
      // Caught per stage, so one stage's error is recorded and the remaining stages still run.
      try {
        outcomes[std::string(stage->Method)] = PayloadText(*FConnection, *stage, package);
      } catch (const std::exception& error) {
        outcomes[std::string(stage->Method)] = std::string("error: ") + error.what();
      }
    }
    return outcomes;
  }

  // Members are destroyed in reverse order: the connection goes before the folder holding its
  // database, and the zone goes last.
  test::TSaoPauloTime FZone;
  test::TTempDir FFolder{"korvane-edge"};
  erp::TErpTarget FTarget;
  std::unique_ptr<TDbConnection> FConnection;
};

bool IsError(const std::string& outcome, std::string_view part) {
  return outcome.starts_with("error: ") && outcome.find(part) != std::string::npos;
}

TEST_F(ErpEdgeSeedTest, EveryDayGivesItsPayloadsOrItsError) {
  for (const auto& [method, outcome] : Outcomes(Package(2018, 11, 3))) {
    EXPECT_TRUE(outcome.starts_with("[{\"campo_livre\":{\"id_pk\":")) << method << ": " << outcome;
  }

  const std::string gap = "daylight-saving gap";
  // In São Paulo the clocks went from 00:00 to 01:00 on 4 November 2018, so that day's midnight
  // does not exist as a local time.
  const auto gapDay = Outcomes(Package(2018, 11, 4));
  for (const char* method : {"EscalaAbate", "AnimaisAbate", "Processados", "Caixas"}) {
    EXPECT_TRUE(IsError(gapDay.at(method), gap)) << method << ": " << gapDay.at(method);
  }
  // The same package must still build in these stages: the gap fails a stage, not the whole
  // package.
  for (const char* method : {"Desossas", "Movimentacoes"}) {
    EXPECT_FALSE(gapDay.at(method).starts_with("error: ")) << method << ": " << gapDay.at(method);
  }

  EXPECT_TRUE(IsError(Outcomes(Package(2018, 11, 5)).at("Processados"),
                      "field 'TIPO_OP_PROCESSADO': 'ABC' is not a valid integer value"));

  // A stage with nothing to send gives an empty array, not an error.
  for (const auto& [method, outcome] : Outcomes(Package(2018, 11, 6))) EXPECT_EQ(outcome, "[]") << method;
}

}  // namespace
}  // namespace korvane
