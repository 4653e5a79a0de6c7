// ProcessarData and ReprocessarData over HTTP on the demo seed (company 1: 07 to 10/03/2024
// pending, 11 to 15/03 not processed), on SQLite and PostgreSQL.

#include "KorvaneTestSupport.h"

#include <future>
#include <memory>
#include <thread>

namespace korvane::test {
namespace {

class DateProcessingTest : public TServerTest {
protected:
  // DATA_REAPURACAO of the company 1 package of that March day, or "<none>" without one.
  std::string Reprocessed(int day) {
    const std::string id = PackageId(Erp(), 1, 2024, 3, day);
    if (id.empty()) return "<none>";
    TQuery query("SELECT data_reapuracao FROM talvor_pec.tb_apuracao WHERE id_tb_apuracao = " + id,
                 {{"data_reapuracao", TFieldType::DateTime}});
    const TDataSet rows = query.Open(*Erp().Admin());
    return IsNull(rows.Rows().front()[0]) ? "<null>" : "set";
  }
  // The packages of company 1 on that March day.
  std::int64_t PackagesOfDay(int day) {
    TQuery query("SELECT count(*) AS n FROM talvor_pec.tb_apuracao WHERE codigo_empresa = 1 AND data_apuracao = :dia",
                 {{"n", TFieldType::Integer}});
    query.SetParam("dia", TDateTime::FromParts(2024, 3, day));
    return std::get<std::int64_t>(query.Open(*Erp().Admin()).Rows().front()[0]);
  }
};

TEST_P(DateProcessingTest, FourOutcomes) {
  struct TCase {
    std::string Method;
    int Day, Hour;
    std::string Reply;
    std::string ReprocessedAfter;
  } cases[] = {
      {"ProcessarData", 7, 0, R"({"status":406,"mensagem":"Apuração já realizada para essa data."})", "<null>"},
      {"ProcessarData", 12, 14, R"({"status":200,"mensagem":"Apuração realizada com sucesso."})", "<null>"},
      {"ReprocessarData", 8, 9, R"({"status":200,"mensagem":"Apuração reprocessada com sucesso."})", "set"},
      {"ReprocessarData", 13, 0, R"({"status":400,"mensagem":"Data não encontrada."})", "<none>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Method + " " + std::to_string(c.Day));
    const TServerReply reply = Server().Call(c.Method, {"1", DateArg(2024, 3, c.Day, c.Hour, 30)});
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    EXPECT_EQ(reply.Result(), TJsonValue::Parse(c.Reply));
    EXPECT_EQ(Reprocessed(c.Day), c.ReprocessedAfter);
  }
  // The package built for 12/03 is listed among the pending ones at midnight of that day.
  const TServerReply pending = Server().Call("PacotesPendentes", {"1"});
  EXPECT_EQ(Column(DataSetOf(pending, "tPacotesPendentes"), 1).front().AsString(), "2024-03-12T00:00:00.000");
}

TEST_P(DateProcessingTest, ProcedureFailureIsTheErrorReply) {
  Erp().Admin()->Execute(Engine() == TEngine::Sqlite
                             ? "UPDATE talvor_pec.kv_procedures SET body = 'SELECT no_such_column FROM talvor_pec.tb_apuracao'"
                             : "DROP PROCEDURE talvor_pec.pkg_korvane_apuracao_apuracao");
  const TServerReply reply = Server().Call("ReprocessarData", {"1", DateArg(2024, 3, 9)});
  EXPECT_EQ(reply.Status, 500);
  EXPECT_EQ(reply.Reason, "Server App Error (ReprocessarData)");
  EXPECT_FALSE(reply.Body.empty());
}

// Requests for one company and day at the same time build the package once, whether they
// reach one server or two servers on the same ERP (each with its own connection pool, as
// two processes would have): one answers 200, the others find it built.
TEST_P(DateProcessingTest, ConcurrentRequestsForOneDayBuildOnePackage) {
  constexpr int Requests = 8;
  struct TCase {
    int Servers, Day;
  } cases[] = {{1, 14}, {2, 15}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Servers) + " server(s)");
    std::vector<std::unique_ptr<TTestServer>> others;
    for (int i = 1; i < c.Servers; ++i) others.push_back(std::make_unique<TTestServer>(Erp().ConfigFile(), Erp().Login()));
    const auto serverOf = [&](int request) -> const TTestServer& {
      const int index = request % c.Servers;
      return index == 0 ? Server() : *others[static_cast<std::size_t>(index - 1)];
    };
    std::vector<std::future<TServerReply>> replies;
    for (int i = 0; i < Requests; ++i) {
      replies.push_back(std::async(std::launch::async, [&serverOf, i, day = c.Day] {
        return serverOf(i).Call("ProcessarData", {"1", DateArg(2024, 3, day)});
      }));
    }
    int built = 0, found = 0;
    for (auto& future : replies) {
      const TServerReply reply = future.get();
      ASSERT_EQ(reply.Status, 200) << reply.Body;
      const std::int64_t status = reply.Result().Get("status").AsInt64();
      built += status == 200;
      found += status == 406;
    }
    EXPECT_EQ(built, 1);
    EXPECT_EQ(found, Requests - 1);
    EXPECT_EQ(PackagesOfDay(c.Day), 1);
    EXPECT_EQ(Reprocessed(c.Day), "<null>");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, DateProcessingTest, AllEnginesAndOdbc, EngineParamName);

}  // namespace
}  // namespace korvane::test
