// The package catalogue over HTTP on the demo seed (12 days ending 15/03/2024, per
// company: 04 and 05/03 sent, 06/03 sent with errors, 07 to 10/03 pending, 11 to 15/03
// not processed), on SQLite and PostgreSQL.

#include "KorvaneTestSupport.h"

#include "platform/common/Text.h"
#include "server/traceability/ServerMethods.Korvane.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <chrono>

namespace korvane::test {
namespace {

class CatalogueTest : public TServerTest {
protected:
  // Company 99 is one of the login's companies, without any package.
  void SetUp() override {
    TServerTest::SetUp();
    if (!IsSkipped()) GrantCompany(Erp(), Erp().Login().DbUser, 99);
  }
  TJsonValue Open(const std::string& method, const std::string& arg, const std::string& key) {
    const TServerReply reply = Server().Call(method, {arg});
    EXPECT_EQ(reply.Status, 200) << method << ": " << reply.Body;
    return DataSetOf(reply, key);
  }
  std::string Package(int day, long long company = 1) { return PackageId(Erp(), company, 2024, 3, day); }
  void Execute(const std::string& sql) { Erp().Admin()->Execute(sql); }
};

std::vector<std::string> Texts(const std::vector<TJsonValue>& values) {
  std::vector<std::string> texts;
  for (const TJsonValue& value : values) texts.push_back(value.IsNull() ? "<null>" : value.IsString() ? value.AsString() : value.NumberText());
  return texts;
}

// The dataset methods of TKorvane: each answers a dataset list for one number (the
// catalogue, the indicator panel and the package edits' row readers).
std::vector<std::string> DataSetMethods() {
  const TRemoteClass korvane = KorvaneRemoteClass(nullptr);
  std::vector<std::string> methods;
  for (const TRemoteMethod* method : korvane.Methods()) {
    if (method->Result == TResultKind::DataSetList && method->Params == std::vector{TParamKind::Double})
      methods.push_back(method->Name);
  }
  return methods;
}

const std::filesystem::path FieldListsFile =
    SourceDir() / "tests" / "server" / "traceability" / "golden" / "catalogue-fields.txt";

constexpr const char* FieldListsHeader =
    "# The field lists of the dataset methods of TKorvane, as the server answers them: per\n"
    "# method its name and its dataset's name, then one field a line. Written by\n"
    "# CatalogueTest.FieldListsOfEveryDataset; do not edit by hand.\n";

// The field list of every dataset method as the server answers it, against the golden
// file byte for byte. After a deliberate change of a field list, write the file anew from
// the server's answers and review its diff:
//   KORVANE_WRITE_GOLDEN=1 build/asan/tests/test_server_traceability --gtest_filter='*FieldListsOfEveryDataset/SQLite'
TEST_P(CatalogueTest, FieldListsOfEveryDataset) {
  std::string text = FieldListsHeader;
  for (const std::string& method : DataSetMethods()) {
    SCOPED_TRACE(method);
    const TServerReply reply = Server().Call(method, {"1"});
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    const TJsonValue list = reply.Result();
    ASSERT_EQ(list.Size(), 1u) << reply.Body;
    const auto& [name, dataSet] = list.Members().front();
    text += "\n" + method + " " + name + "\n";
    for (const TJsonValue& field : dataSet.Get("fields").Items()) text += field.ToString() + "\n";
  }
  if (std::getenv("KORVANE_WRITE_GOLDEN")) std::ofstream(FieldListsFile, std::ios::binary) << text;
  EXPECT_EQ(text, ReadFile(FieldListsFile)) << "the field lists differ from " << FieldListsFile;
}

TEST_P(CatalogueTest, PendingAndSentListsNewestFirst) {
  const TJsonValue pending = Open("PacotesPendentes", "1", "tPacotesPendentes");
  EXPECT_EQ(Texts(Column(pending, 0)), (std::vector<std::string>{Package(10), Package(9), Package(8), Package(7), Package(6)}));
  EXPECT_EQ(Texts(Column(pending, 5)).front(), "Coletado em 10/03/2024 00:00:00");
  EXPECT_EQ(Texts(Column(pending, 6)).front(), "Reprocessado: não");

  const TJsonValue sent = Open("PacotesEnviados", "1", "tPacotesEnviados");
  EXPECT_EQ(Texts(Column(sent, 0)), (std::vector<std::string>{Package(5), Package(4)}));
  const std::string sentAt = Column(sent, 2).front().AsString();  // YYYY-MM-DDTHH:MM:SS.zzz
  const std::string expected = "Enviado em " + sentAt.substr(8, 2) + "/" + sentAt.substr(5, 2) + "/" +
                               sentAt.substr(0, 4) + " " + sentAt.substr(11, 8);
  EXPECT_EQ(Column(sent, 6).front().AsString(), expected);

  Execute("UPDATE talvor_pec.tb_apuracao SET data_reapuracao = data_apuracao WHERE id_tb_apuracao = " + Package(5));
  EXPECT_EQ(Texts(Column(Open("PacotesEnviados", "1", "tPacotesEnviados"), 7)),
            (std::vector<std::string>{"Reprocessado: sim", "Reprocessado: não"}));

  EXPECT_EQ(Open("PacotesPendentes", "99", "tPacotesPendentes").Get("rows").Size(), 0u);
  EXPECT_EQ(Open("PacotesEnviados", "99", "tPacotesEnviados").Get("rows").Size(), 0u);
}

// ENVIOSCOMERRO counts only ENVIADO = 0 with a stage flag 0: NULLs never count.
TEST_P(CatalogueTest, Indicators) {
  struct TCase {
    std::string Change;
    std::string Company;
    std::vector<std::string> Row;  // ULTIMOENVIO, BANCODEDADOS, ENVIOSPENDENTES, ENVIOSCOMERRO
  } cases[] = {
      {"", "1", {"2024-03-06T00:00:00.000", "Banco: TALVOR", "5", "1"}},
      {"", "99", {"1899-12-30T00:00:00.000", "Banco: TALVOR", "0", "0"}},
      {"UPDATE talvor_pec.tb_apuracao SET integracao_caixas = 0 WHERE id_tb_apuracao = " + Package(7),
       "1", {"2024-03-06T00:00:00.000", "Banco: TALVOR", "5", "1"}},
      {"UPDATE talvor_pec.tb_apuracao SET enviado = 0 WHERE id_tb_apuracao = " + Package(7),
       "1", {"2024-03-06T00:00:00.000", "Banco: TALVOR", "5", "2"}},
      {"UPDATE talvor_pec.tb_apuracao SET data_envio = data_apuracao WHERE id_tb_apuracao = " + Package(9),
       "1", {"2024-03-09T00:00:00.000", "Banco: TALVOR", "5", "2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change.empty() ? "company " + c.Company : c.Change);
    if (!c.Change.empty()) Execute(c.Change);
    const TJsonValue dataSet = Open("PacotesIndicadores", c.Company, "tPacotesIndicadores");
    ASSERT_EQ(dataSet.Get("rows").Size(), 1u);
    EXPECT_EQ(Texts(dataSet.Get("rows").Items().front().Items()), c.Row);
  }
}

// The server keeps what a call read of its caller's companies for [Pool] ReverifySeconds:
// a company granted while it runs counts at the next call without that keeping (0), and
// within that time otherwise.
TEST_P(CatalogueTest, ACompanyGrantedWhileTheServerRunsCountsWithinReverifySeconds) {
  for (const int seconds : {0, 1}) {
    SCOPED_TRACE("ReverifySeconds=" + std::to_string(seconds));
    std::string config = ReadFile(Erp().ConfigFile());
    config = std::regex_replace(config, std::regex("\\[Pool\\]\\n(ReverifySeconds=[0-9]+\\n)?"),
                                "[Pool]\nReverifySeconds=" + std::to_string(seconds) + "\n");
    std::ofstream(Erp().ConfigFile(), std::ios::binary | std::ios::trunc) << config;
    StopServer();
    StartServer();
    const std::string company = std::to_string(97 - seconds);
    const TServerReply refused = Server().Call("PacotesIndicadores", {company});
    ASSERT_EQ(refused.Status, 500) << refused.Body;
    EXPECT_NE(refused.Body.find("Acesso negado"), std::string::npos) << refused.Body;
    GrantCompany(Erp(), Erp().Login().DbUser, 97 - seconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds == 0 ? 0 : 10);
    TServerReply reply = Server().Call("PacotesIndicadores", {company});
    while (reply.Status != 200 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply = Server().Call("PacotesIndicadores", {company});
    }
    EXPECT_EQ(reply.Status, 200) << reply.Body;
  }
}

TEST_P(CatalogueTest, DetailTotals) {
  const std::string sent = Package(5);
  const TJsonValue sentRow = Open("EnviadoDetalhes", sent, "tEnviadoDetalhes").Get("rows").Items().at(0);
  EXPECT_EQ(sentRow.Items().at(0).AsString(), "2024-03-05T00:00:00.000");
  EXPECT_FALSE(sentRow.Items().at(2).IsNull());
  for (std::size_t i = 3; i < 9; ++i) {
    const std::string total = sentRow.Items().at(i).AsString();
    const auto slash = total.find('/');
    ASSERT_NE(slash, std::string::npos) << total;
    EXPECT_EQ(total.substr(0, slash), total.substr(slash + 1)) << "accepted: every row counts, column " << i;
    EXPECT_NE(total.substr(slash + 1), "0") << "the demo package has rows in every stage, column " << i;
  }

  const TJsonValue pendingRow = Open("PendenteDetalhes", Package(8), "tPendenteDetalhes").Get("rows").Items().at(0);
  for (std::size_t i = 2; i < 8; ++i) {
    const std::string total = pendingRow.Items().at(i).AsString();
    EXPECT_TRUE(total.starts_with("0/") && total != "0/0") << total << " column " << i;
  }

  for (const auto& [method, key, first] : {std::tuple{"PendenteDetalhes", "tPendenteDetalhes", 2},
                                           std::tuple{"EnviadoDetalhes", "tEnviadoDetalhes", 3}}) {
    SCOPED_TRACE(method);
    const TJsonValue rows = Open(method, "987654321", key).Get("rows");
    ASSERT_EQ(rows.Size(), 1u);
    const auto& values = rows.Items().front().Items();
    for (int i = 0; i < first; ++i) EXPECT_TRUE(values.at(static_cast<std::size_t>(i)).IsNull());
    for (std::size_t i = static_cast<std::size_t>(first); i < values.size(); ++i) EXPECT_EQ(values[i].AsString(), "0/0");
  }
}

// The value of a field of the one row of a dataset.
std::string OnlyRowValue(const TJsonValue& dataSet, const std::string& field) {
  const auto& fields = dataSet.Get("fields").Items();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].Get("name").AsString() == field) return dataSet.Get("rows").Items().at(0).Items().at(i).AsString();
  }
  ADD_FAILURE() << "no field " << field;
  return {};
}

// A row counts as accepted exactly when its stage's payload leaves it out: the payload
// sends the rows whose identifier is NULL or '' again, and a blank-only identifier counts
// as accepted, on every engine.
TEST_P(CatalogueTest, RowTotalsCountWhatThePayloadLeavesOut) {
  const std::string package = "990001";
  Execute("INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao)"
          " VALUES (" + package + ", 1, '2023-01-02 00:00:00.000')");
  Execute("INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao)"
          " VALUES (" + package + ", " + package + ")");
  const std::string ids[] = {"NULL", "''", "'  '", "'abc'"};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    const std::string key = std::to_string(990001 + i);
    Execute("INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, id_integracao_processo)"
            " VALUES (" + key + ", " + package + ", " + ids[i] + ")");
    Execute("INSERT INTO talvor_pec.tb_ap_prod_caixas (id_tb_ap_prod_caixas, id_tb_ap_prod, id_integracao_caixas)"
            " VALUES (" + key + ", " + package + ", " + ids[i] + ")");
    Execute("INSERT INTO talvor_pec.tb_ap_movi_pedido (id_tb_ap_movi_pedido, id_tb_apuracao, id_integracao_movimentacao)"
            " VALUES (" + key + ", " + package + ", " + ids[i] + ")");
  }

  const TJsonValue pending = Open("PendenteDetalhes", package, "tPendenteDetalhes");
  const TJsonValue sent = Open("EnviadoDetalhes", package, "tEnviadoDetalhes");
  for (const auto& [total, stage] : {std::pair{"TOTALPROCESSADOS", "Processados"}, std::pair{"TOTALCAIXAS", "Caixas"},
                                     std::pair{"TOTALMOVIMENTACOES", "Movimentacoes"}}) {
    SCOPED_TRACE(stage);
    const TServerReply payload = Server().Call(stage, {package});
    ASSERT_EQ(payload.Status, 200) << payload.Body;
    EXPECT_EQ(payload.Result().Size(), 2u) << "the rows with NULL and ''";
    const std::string accepted = std::to_string(std::size(ids) - payload.Result().Size()) + "/4";
    EXPECT_EQ(OnlyRowValue(pending, total), accepted);
    EXPECT_EQ(OnlyRowValue(sent, total), accepted);
  }
}

TEST_P(CatalogueTest, PackageRowInconsistenciesAndSendLog) {
  const std::string package = Package(6);
  const TJsonValue row = Open("PacotePendente", package, "tPacotePendente");
  ASSERT_EQ(row.Get("rows").Size(), 1u);
  const auto& values = row.Get("rows").Items().front().Items();
  EXPECT_EQ(values.at(0).NumberText(), package);
  EXPECT_EQ(values.at(1).NumberText(), "1");
  EXPECT_EQ(values.at(7).NumberText(), "0");  // ENVIADO: sent with errors
  EXPECT_EQ(Open("PacotePendente", "987654321", "tPacotePendente").Get("rows").Size(), 0u);

  const TJsonValue log = Open("LogEnvio", package, "tLogEnvio");
  EXPECT_EQ(Texts(Column(log, 3)), (std::vector<std::string>{"processados", "processados"}));
  EXPECT_EQ(Texts(Column(log, 4)), (std::vector<std::string>{"422", "422"}));
  const auto ids = Texts(Column(log, 0));
  EXPECT_LT(ParseInteger(ids.at(0)).value(), ParseInteger(ids.at(1)).value());

  Execute("INSERT INTO talvor_pec.tb_apuracao_inconsistencia (id_tb_apuracao_inconsistencia, id_tb_apuracao, processo,"
          " mensagem) VALUES (900002, " + package + ", 'caixas', 'segunda'), (900001, " + package + ", 'escalas', 'primeira')");
  const TJsonValue problems = Open("Inconsistencias", package, "tInconsistencias");
  const auto problemIds = Texts(Column(problems, 0));
  EXPECT_TRUE(std::is_sorted(problemIds.begin(), problemIds.end(),
                             [](const std::string& a, const std::string& b) { return ParseInteger(a).value() < ParseInteger(b).value(); }));
  EXPECT_EQ(Texts(Column(problems, 4)).back(), "segunda");
  EXPECT_EQ(Open("LogEnvio", "987654321", "tLogEnvio").Get("rows").Size(), 0u);
  EXPECT_EQ(Open("Inconsistencias", "987654321", "tInconsistencias").Get("rows").Size(), 0u);
}

TEST_P(CatalogueTest, StagePayloadMethodsAnswerArrays) {
  for (const char* method : {"EscalaAbate", "AnimaisAbate", "Desossas", "Processados", "Caixas", "Movimentacoes"}) {
    SCOPED_TRACE(method);
    const TServerReply pending = Server().Call(method, {Package(8)});
    ASSERT_EQ(pending.Status, 200) << pending.Body;
    EXPECT_TRUE(pending.Result().IsArray());
    EXPECT_GT(pending.Result().Size(), 0u);
    EXPECT_EQ(Server().Call(method, {Package(5)}).Body, R"({"result":[[]]})");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CatalogueTest, AllEnginesAndOdbc, EngineParamName);

}  // namespace
}  // namespace korvane::test
