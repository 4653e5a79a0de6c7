// One PostgreSQL ERP served twice, once through libpq and once through psqlODBC with the
// PostgreSQL dialect: every reply a send reads (the catalogue and the six stage payloads of
// every pending package) must be the same bytes, before and after a date is processed
// through the ODBC server.

#include "KorvaneTestSupport.h"

#include "tools/korvane-erp/lib/ErpConfig.h"

namespace korvane::test {
namespace {

constexpr const char* CompanyMethods[] = {"PacotesPendentes", "PacotesEnviados", "PacotesIndicadores"};
constexpr const char* PackageMethods[] = {"PendenteDetalhes", "PacotePendente", "Inconsistencias", "LogEnvio",
                                          "EscalaAbate",      "AnimaisAbate",   "Desossas",        "Processados",
                                          "Caixas",           "Movimentacoes"};

class OdbcAgreementTest : public ::testing::Test {
protected:
  void SetUp() override {
    KORVANE_REQUIRE_POSTGRES(conninfo);
    FErp = std::make_unique<TServerErp>(TEngine::Postgres, Seed(), conninfo);
    // The same ERP, reached through the driver: a second config.ini beside the first.
    KORVANE_REQUIRE_ODBC(odbc, FErp->Target().Location);
    const std::filesystem::path odbcConfig = FErp->ConfigFile().parent_path() / "odbc" / "config.ini";
    std::filesystem::create_directories(odbcConfig.parent_path());
    erp::WriteServerConfig(FErp->Target(), odbcConfig, {odbc});
    FLibpq = std::make_unique<TTestServer>(FErp->ConfigFile(), FErp->Login());
    FOdbc = std::make_unique<TTestServer>(odbcConfig, FErp->Login());
  }

  static erp::TSeedOptions Seed() {
    erp::TSeedOptions seed;
    seed.Kind = erp::TSeedKind::Demo;
    seed.Days = 12;
    return seed;
  }

  // Asks both servers and compares status, reason and body; returns the libpq reply.
  TServerReply Both(const std::string& method, const std::vector<std::string>& args) {
    const TServerReply libpq = FLibpq->Call(method, args);
    const TServerReply odbc = FOdbc->Call(method, args);
    const std::string call = method + "/" + (args.empty() ? "" : args.front());
    EXPECT_EQ(libpq.Status, 200) << call << ": " << libpq.Body;
    EXPECT_EQ(odbc.Status, libpq.Status) << call;
    EXPECT_EQ(odbc.Reason, libpq.Reason) << call;
    EXPECT_TRUE(odbc.Body == libpq.Body) << call << " differs:\nlibpq: " << libpq.Body.substr(0, 2000)
                                         << "\nODBC:  " << odbc.Body.substr(0, 2000);
    ++FCompared;
    FLargest = std::max(FLargest, libpq.Body.size());
    return libpq;
  }

  // Every company reply and every package reply of the company's pending packages.
  void CompareCompany(const std::string& company) {
    for (const char* method : CompanyMethods) Both(method, {company});
    const TServerReply pending = Both("PacotesPendentes", {company});
    for (const TJsonValue& id : Column(DataSetOf(pending, "tPacotesPendentes"), 0)) {
      for (const char* method : PackageMethods) Both(method, {id.NumberText()});
    }
  }

  std::unique_ptr<TServerErp> FErp;
  std::unique_ptr<TTestServer> FLibpq;
  std::unique_ptr<TTestServer> FOdbc;
  int FCompared = 0;
  std::size_t FLargest = 0;  // the longest reply compared
};

TEST_F(OdbcAgreementTest, EveryReplyOfASendIsTheSameBytes) {
  // One shipment's invoice XML of several megabytes, with characters of every UTF-8 length.
  std::string xml;
  while (xml.size() < 4 * 1024 * 1024) xml += "<xProd>Acém resfriado ✓ 🐂</xProd>";
  FErp->Admin()->Execute("UPDATE talvor_pec.tb_ap_movi_pedido SET nf_xml = :xml WHERE id_tb_ap_movi_pedido ="
                         " (SELECT min(m.id_tb_ap_movi_pedido) FROM talvor_pec.tb_ap_movi_pedido m"
                         " JOIN talvor_pec.tb_apuracao a ON a.id_tb_apuracao = m.id_tb_apuracao"
                         " WHERE a.codigo_empresa = 1 AND a.enviado IS NULL AND m.id_integracao_movimentacao IS NULL)",
                         {{"xml", xml}});
  CompareCompany("1");
  CompareCompany("2");
  EXPECT_GT(FCompared, 50);
  EXPECT_GT(FLargest, xml.size());

  // A date processed through the ODBC server reads the same through both.
  const TServerReply processed = FOdbc->Call("ProcessarData", {"1", DateArg(2024, 3, 12, 14, 30)});
  ASSERT_EQ(processed.Status, 200) << processed.Body;
  EXPECT_EQ(processed.Result(), TJsonValue::Parse(R"({"status":200,"mensagem":"Apuração realizada com sucesso."})"));
  const std::string package = PackageId(*FErp, 1, 2024, 3, 12);
  ASSERT_FALSE(package.empty());
  for (const char* method : PackageMethods) Both(method, {package});
}

}  // namespace
}  // namespace korvane::test
