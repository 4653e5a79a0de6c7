// What an attacker inside the plant's network tries against the server over HTTP, with an
// ordinary login or none, on SQLite and PostgreSQL: every attempt is refused, and the ERP
// holds afterwards exactly what it held before (nothing was written, and no refused reply
// carries data).
//
// The demo seed's packages per company: 04 to 06/03/2024 sent, 07 to 10/03 pending, 11 to
// 15/03 not processed. The attacker's login may use company 1 only.

#include "platform/data/FieldValue.h"
#include "platform/db/Query.h"
#include "server/traceability/KorvaneTestSupport.h"

#include <gmock/gmock.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <mutex>
#include <sstream>

namespace korvane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Tables whose rows the server's methods write (and the package procedure fills).
const std::pair<const char*, const char*> WrittenTables[] = {
    {"tb_apuracao", "id_tb_apuracao"},
    {"tb_apuracao_escala", "id_tb_apuracao_escala"},
    {"tb_apuracao_logenvio", "id_tb_apuracao_logenvio"},
    {"tb_apuracao_inconsistencia", "id_tb_apuracao_inconsistencia"},
    {"tb_ap_prod_proces", "id_tb_ap_prod_proces"},
    {"tb_ap_prod_caixas", "id_tb_ap_prod_caixas"},
    {"tb_ap_movi_pedido", "id_tb_ap_movi_pedido"},
    {"kv_package_claim", "id_tb_apuracao"},
};

// One line per row of every written table, as the administrator reads it.
std::string ErpContents(TServerErp& erp) {
  const auto admin = erp.Admin();
  std::string text;
  for (const auto& [table, key] : WrittenTables) {
    const TDataSet rows = TQuery("SELECT * FROM talvor_pec." + std::string(table) + " ORDER BY " + key).Open(*admin);
    for (const TRow& row : rows.Rows()) {
      text += table;
      for (const TFieldValue& value : row) text += "|" + (IsNull(value) ? std::string("NULL") : ValueToText(value));
      text += "\n";
    }
  }
  return text;
}

// A delta list of one change, for ApplyChanges.
TJsonValue OneChange(const std::string& delta, const std::string& fields, const std::string& change) {
  return TJsonValue::Parse(R"({")" + delta + R"(":{"fields":)" + fields + R"(,"changes":[)" + change + "]}}");
}

constexpr const char* PackageFields =
    R"([{"name":"ID_TB_APURACAO","type":"decimal","key":true,"required":true},)"
    R"({"name":"CODIGO_EMPRESA","type":"decimal"},{"name":"ENVIADO","type":"decimal","size":1}])";
constexpr const char* LogFields =
    R"([{"name":"ID_TB_APURACAO_LOGENVIO","type":"decimal","key":true,"required":true},)"
    R"({"name":"ID_TB_APURACAO","type":"decimal"},{"name":"MENSAGEM","type":"string","size":2000}])";

class AccessAttacksTest : public TServerTest {
protected:
  void SetUp() override {
    TServerTest::SetUp();
    if (IsSkipped()) return;
    FAttacker = UniqueLogin("atacante", 1);
    FAttacker.Companies = {1};
    Erp().AddLogin(FAttacker);
  }

  TCallOptions Attacker(const std::string& remoteClass = "TKorvane") const {
    TCallOptions options = TCallOptions::As(FAttacker.Email, FAttacker.Password);
    options.Class = remoteClass;
    return options;
  }
  std::string Package(long long company, int day) { return PackageId(Erp(), company, 2024, 3, day); }
  // The lowest key of a stage table's rows of a company's packages.
  std::string RowOf(const std::string& table, const std::string& key, const std::string& packageJoin, long long company) {
    TQuery query("SELECT MIN(X." + key + ") AS v FROM talvor_pec." + table + " X " + packageJoin +
                     " JOIN talvor_pec.tb_apuracao A ON A.id_tb_apuracao = P.id_tb_apuracao WHERE A.codigo_empresa = :c",
                 {{"v", TFieldType::Decimal, 38}});
    query.SetParam("c", static_cast<std::int64_t>(company));
    const TFieldValue value = query.Open(*Erp().Admin()).Value(0, "v");
    EXPECT_FALSE(IsNull(value)) << table << " has no row of company " << company;
    return ValueToText(value);
  }
  std::string ProductionRow(const std::string& table, const std::string& key, long long company) {
    return RowOf(table, key, "JOIN talvor_pec.tb_ap_prod P ON P.id_tb_ap_prod = X.id_tb_ap_prod", company);
  }

  erp::TErpLogin FAttacker;
};

// One request of the attack table and what the server must answer instead.
struct TAttack {
  std::string What;
  std::function<TServerReply()> Send;
  int Status;
  std::string Message;  // a part of the body
};

void ExpectRefusedWithoutEffect(const TAttack& attack, TServerErp& erp) {
  SCOPED_TRACE(attack.What);
  const std::string before = ErpContents(erp);
  const TServerReply reply = attack.Send();
  EXPECT_EQ(reply.Status, attack.Status) << reply.Error << reply.Body;
  EXPECT_THAT(reply.Body, HasSubstr(attack.Message));
  EXPECT_THAT(reply.Body, Not(HasSubstr("\"rows\""))) << "a refusal carries no dataset";
  EXPECT_THAT(reply.Body, Not(HasSubstr("campo_livre"))) << "a refusal carries no payload";
  EXPECT_EQ(ErpContents(erp), before) << "the ERP changed";
}

// Another company's packages, lists, rows and processing: refused, logged, nothing read or
// written.
TEST_P(AccessAttacksTest, AnotherCompanysDataIsRefused) {
  TTestServer& server = Server();
  const std::string other = Package(2, 7);
  const std::string sent = Package(2, 5);
  const std::string own = Package(1, 7);
  const std::string denied = "Acesso negado";
  const auto call = [&](std::string method, std::vector<std::string> args, std::string cls = "TKorvane") {
    return [&server, method, args, cls, this] { return server.Call(method, args, Attacker(cls)); };
  };
  const auto post = [&](std::string method, TJsonValue delta) {
    return [&server, method, delta, this] { return server.Post(method, {delta}, Attacker()); };
  };
  const auto record = [&](std::string stage, std::string row) {
    return [&server, stage, row, this] {
      return server.Post("RecordIntegrationId",
                         {TJsonValue::String(stage), TJsonValue::Parse(row), TJsonValue::String("atacante"),
                          TJsonValue::Parse(Package(1, 7)), TJsonValue::String("")},
                         Attacker());
    };
  };
  const std::string logKey = "987654321";
  const std::string otherProduct = ProductionRow("tb_ap_prod_proces", "id_tb_ap_prod_proces", 2);
  const std::string otherBox = ProductionRow("tb_ap_prod_caixas", "id_tb_ap_prod_caixas", 2);
  const std::string otherShipment = RowOf("tb_ap_movi_pedido", "id_tb_ap_movi_pedido",
                                          "JOIN talvor_pec.tb_apuracao P ON P.id_tb_apuracao = X.id_tb_apuracao", 2);
  std::vector<TAttack> attacks = {
      {"the pending list of company 2", call("PacotesPendentes", {"2"}), 500, denied + ": o usuário não tem permissão para a empresa 2."},
      {"the sent list of company 2", call("PacotesEnviados", {"2"}), 500, "empresa 2"},
      {"the indicators of company 2", call("PacotesIndicadores", {"2"}), 500, "empresa 2"},
      {"a company given as a fraction", call("PacotesPendentes", {"1.5"}), 500, "empresa 1.5"},
      {"a company that does not exist", call("PacotesPendentes", {"77777"}), 500, "empresa 77777"},
      {"processing a day of company 2", call("ProcessarData", {"2", DateArg(2024, 3, 12)}), 500, "empresa 2"},
      {"processing a company that does not exist", call("ProcessarData", {"77777", DateArg(2024, 3, 12)}), 500,
       "empresa 77777"},
      {"reprocessing a package of company 2", call("ReprocessarData", {"2", DateArg(2024, 3, 7)}), 500, "empresa 2"},
      {"company 2's package row", call("PacotePendente", {other}), 500, denied + ": o pacote " + other},
      {"its pending totals", call("PendenteDetalhes", {other}), 500, "o pacote " + other},
      {"its sent totals", call("EnviadoDetalhes", {sent}), 500, "o pacote " + sent},
      {"its inconsistencies", call("Inconsistencias", {other}), 500, "o pacote " + other},
      {"its send log", call("LogEnvio", {sent}), 500, "o pacote " + sent},
      {"its slaughter schedules", call("EscalaAbate", {other}), 500, "o pacote " + other},
      {"its animals", call("AnimaisAbate", {other}), 500, "o pacote " + other},
      {"its deboning", call("Desossas", {other}), 500, "o pacote " + other},
      {"its processed products", call("Processados", {other}), 500, "o pacote " + other},
      {"its boxes", call("Caixas", {other}), 500, "o pacote " + other},
      {"its shipments", call("Movimentacoes", {other}), 500, "o pacote " + other},
      {"claiming it", call("ClaimPackage", {other, "atacante", "", "pc-1", "1", "0"}), 500, "o pacote " + other},
      {"a processed product of company 2", call("ProcessadosUpd", {otherProduct}), 500, "o produto processado"},
      {"a box of company 2", call("CaixasUpd", {otherBox}), 500, "a caixa"},
      {"a shipment of company 2", call("MoviPedidoUpd", {otherShipment}), 500, "a movimentação"},
      {"recording an identifier in company 2's processed product", record("processados", otherProduct), 500,
       denied + ": o produto processado " + otherProduct},
      {"in its box", record("caixas", otherBox), 500, denied + ": a caixa " + otherBox},
      {"in its shipment", record("movimentacoes", otherShipment), 500, denied + ": a movimentação " + otherShipment},
      {"marking company 2's package as sent",
       post("ApplyChanges", OneChange("tPacotePendente", PackageFields,
                                      R"({"kind":"update","old":{"ID_TB_APURACAO":)" + other +
                                          R"(,"ENVIADO":null},"new":{"ENVIADO":1}})")),
       500, "EAccessDenied tPacotePendente: change 1: " + denied},
      {"moving an own package to another company (company 2 has that day already)",
       post("ApplyChanges", OneChange("tPacotePendente", PackageFields,
                                      R"({"kind":"update","old":{"ID_TB_APURACAO":)" + own +
                                          R"(,"CODIGO_EMPRESA":1},"new":{"CODIGO_EMPRESA":3}})")),
       500, "EAccessDenied tPacotePendente: change 1"},
      {"writing into company 2's send log",
       post("ApplyChanges", OneChange("tLogEnvio", LogFields,
                                      R"({"kind":"insert","new":{"ID_TB_APURACAO_LOGENVIO":)" + logKey +
                                          R"(,"ID_TB_APURACAO":)" + other + R"(,"MENSAGEM":"x"}})")),
       500, "EAccessDenied tLogEnvio: change 1"},
  };
  for (const TAttack& attack : attacks) ExpectRefusedWithoutEffect(attack, Erp());

  // The user's own company works as before.
  const TServerReply own1 = server.Call("PacotesPendentes", {"1"}, Attacker());
  EXPECT_EQ(own1.Status, 200) << own1.Body;
  EXPECT_EQ(server.Call("PacotePendente", {own}, Attacker()).Status, 200);
}

// A default company that does not exist may be read (nothing is there) but never built.
TEST_P(AccessAttacksTest, ACompanyThatDoesNotExistIsNeverBuilt) {
  erp::TErpLogin ghost = UniqueLogin("fantasma", 555);
  Erp().AddLogin(ghost);
  const TCallOptions as = TCallOptions::As(ghost.Email, ghost.Password);
  EXPECT_EQ(Server().Call("PacotesPendentes", {"555"}, as).Status, 200);
  for (const char* method : {"ProcessarData", "ReprocessarData"}) {
    ExpectRefusedWithoutEffect({method, [&] { return Server().Call(method, {"555", DateArg(2024, 3, 12)}, as); }, 500,
                                "A empresa 555 não existe."},
                               Erp());
  }
}

// Logoff ends the session: the same id afterwards, without credentials, is refused.
TEST_P(AccessAttacksTest, ASessionEndedByLogoffIsRefused) {
  const TServerReply first = Server().Call("PacotesPendentes", {"1"}, Attacker());
  ASSERT_EQ(first.Status, 200) << first.Body;
  const std::string id = first.SessionId();
  ASSERT_EQ(Server().Call("Logoff", {}, TCallOptions::InSession(id)).Body, R"({"result":[true]})");
  TCallOptions again = TCallOptions::InSession(id);
  again.User = again.Password = "";
  ExpectRefusedWithoutEffect({"the logged-off session again", [&] { return Server().Call("PacotesPendentes", {"1"}, again); },
                              403, "Session has expired"},
                             Erp());
  EXPECT_EQ(Server().Host().Server().Sessions().Find(id), nullptr);
}

// Sessions of callers that never got a successful answer live a minute; the number of
// sessions is bounded, the least recently used idle one making room.
TEST_P(AccessAttacksTest, SessionsOfStrangersEndSoonAndAreBounded) {
  TManualClock clock;
  TSessionManager& sessions = Server().Host().Server().Sessions();
  sessions.SetClock(clock.Function());
  sessions.SetLimits({.NewSessionTimeout = std::chrono::seconds(60), .MaxSessions = 4});

  const TServerReply stranger = Server().Call("PacotesPendentes", {"1"}, TCallOptions::As("x@x", "guess"));
  ASSERT_EQ(stranger.Status, 500);
  const TServerReply proven = Server().Call("PacotesPendentes", {"1"}, Attacker());
  ASSERT_EQ(proven.Status, 200);
  clock.Advance(std::chrono::seconds(60));
  EXPECT_EQ(Server().Call("PacotesPendentes", {"1"}, TCallOptions::InSession(stranger.SessionId())).Status, 403);
  EXPECT_EQ(Server().Call("PacotesPendentes", {"1"}, TCallOptions::InSession(proven.SessionId())).Status, 200);

  // A flood of new sessions with any user and password never holds more than the bound.
  std::vector<std::string> flood;
  for (int i = 0; i < 10; ++i) {
    clock.Advance(std::chrono::milliseconds(10));
    flood.push_back(Server().Call("GetServerVersion", {}, TCallOptions::As("flood" + std::to_string(i), "x")).SessionId());
    EXPECT_LE(sessions.Count(), 4u);
  }
  EXPECT_EQ(Server().Call("GetServerVersion", {}, TCallOptions::InSession(flood.front())).Status, 403)
      << "the least recently used session made room";
  EXPECT_EQ(Server().Call("GetServerVersion", {}, TCallOptions::InSession(flood.back())).Status, 200);
}

// Collects the server's log lines.
class TLogCapture {
public:
  TLogCapture() : FSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(FText)) {
    spdlog::default_logger()->sinks().push_back(FSink);
  }
  ~TLogCapture() {
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), FSink), sinks.end());
  }
  std::string Text() {
    FSink->flush();
    return FText.str();
  }

private:
  std::ostringstream FText;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> FSink;
};

// Password guessing: after the free failures an account is slowed for the address that
// failed it (and the address for every account): attempts within the delay are answered at
// once with the usual message, untried. Each failure is logged with the account and the
// address, never the password; the real user from another address is not slowed, and a
// success resets the counts. The throttle runs on a clock the test moves.
TEST_P(AccessAttacksTest, GuessingIsSlowedAndLogged) {
  std::ofstream(Erp().ConfigFile(), std::ios::app) << "\n[Logins]\nFreeFailures=2\nFirstDelayMs=100\nMaxDelayMs=400\n";
  TLoginThrottle& throttle = Server().Database().LoginThrottle();
  test::TManualClock clock;
  throttle.SetClock(clock.Function());
  TLogCapture log;
  const std::string usersAccount = "MERIDEL$APP";
  struct TGuesser {
    std::string What;
    std::function<TServerReply(const std::string& password)> Try;
    std::string Account;  // as the log names it
  } guessers[] = {
      {"the users table's login", [&](const std::string& password) {
         return Server().Call("PacotesPendentes", {"1"}, TCallOptions::As(FAttacker.Email, password));
       }, FAttacker.Email},
      {"a database account through LoginMeridelDesktop", [&](const std::string& password) {
         TCallOptions meridel = TCallOptions::As("x@x", "x");
         meridel.Class = "TMeridel";
         return Server().Call("LoginMeridelDesktop", {usersAccount, password, "TALVOR"}, meridel);
       }, usersAccount},
  };
  for (const TGuesser& guesser : guessers) {
    SCOPED_TRACE(guesser.What);
    // Both guessers come from 127.0.0.1: a success from there starts each with a clean
    // count of the address.
    clock.Advance(std::chrono::minutes(1));
    ASSERT_EQ(Server().Call("PacotesPendentes", {"1"}, Attacker()).Status, 200);
    for (int i = 0; i < 6; ++i) {
      const TServerReply reply = guesser.Try("guess-" + std::to_string(i));
      EXPECT_EQ(reply.Status, 500) << reply.Body;
      EXPECT_THAT(reply.Body, Not(HasSubstr("guess-")));
    }
    EXPECT_EQ(throttle.Failures(TLoginThrottle::AccountKey(guesser.Account, "127.0.0.1")), 2) << "4 refused untried";
    EXPECT_EQ(throttle.Failures(TLoginThrottle::PeerKey("127.0.0.1")), 2);
    clock.Advance(std::chrono::milliseconds(100));
    EXPECT_EQ(guesser.Try("guess-6").Status, 500);
    EXPECT_EQ(throttle.Failures(TLoginThrottle::AccountKey(guesser.Account, "127.0.0.1")), 3)
        << "one try once the delay has passed";
  }
  const std::string text = log.Text();
  for (const TGuesser& guesser : guessers) {
    EXPECT_THAT(text, HasSubstr("Login of account '" + guesser.Account +
                                "' from 127.0.0.1 failed (2 in a row for the account from the address, 2 from the "
                                "address)"));
    EXPECT_THAT(text, HasSubstr("Login of account '" + guesser.Account + "' from 127.0.0.1 refused without trying"));
  }
  EXPECT_THAT(text, Not(HasSubstr("guess-")));

  // The right password, once the delay has passed, resets the account and the address.
  clock.Advance(std::chrono::seconds(1));
  const TServerReply right = Server().Call("PacotesPendentes", {"1"}, Attacker());
  EXPECT_EQ(right.Status, 200) << right.Body;
  EXPECT_EQ(throttle.Failures(TLoginThrottle::AccountKey(FAttacker.Email, "127.0.0.1")), 0);
  EXPECT_EQ(throttle.Failures(TLoginThrottle::PeerKey("127.0.0.1")), 0);
  throttle.SetClock({});
}

// A guessing flood against the nightly send's own database user, from many clients behind
// the same balancer: each guessing client gets its free failures and then answers at once,
// untried; the real user, another client behind the balancer, is served throughout.
TEST_P(AccessAttacksTest, AGuessingFloodBehindTheBalancerLeavesTheRealUserServed) {
  TLoginThrottle& throttle = Server().Database().LoginThrottle();
  test::TManualClock clock;
  throttle.SetClock(clock.Function());
  constexpr int Guessers = 8;
  constexpr int GuessesEach = 12;
  std::atomic<int> answered{0};
  std::vector<std::thread> flood;
  for (int g = 0; g < Guessers; ++g) {
    flood.emplace_back([&, g] {
      TCallOptions meridel = TCallOptions::As("x@x", "x");
      meridel.Class = "TMeridel";
      meridel.ForwardedFor = "198.51.100." + std::to_string(g + 1);
      for (int i = 0; i < GuessesEach; ++i) {
        if (Server().Call("LoginMeridelDesktop", {"MERIDEL$APP", "guess-" + std::to_string(i), "TALVOR"}, meridel)
                .Status == 500)
          ++answered;
      }
    });
  }
  TCallOptions realUser = Attacker();
  realUser.ForwardedFor = "203.0.113.10";
  for (int i = 0; i < 10; ++i) {
    const TServerReply reply = Server().Call("PacotesPendentes", {"1"}, realUser);
    EXPECT_EQ(reply.Status, 200) << reply.Body;
  }
  for (std::thread& guesser : flood) guesser.join();
  EXPECT_EQ(answered.load(), Guessers * GuessesEach) << "every guess answered, none left waiting";
  const int free = throttle.Settings().FreeFailures;
  for (int g = 0; g < Guessers; ++g) {
    const std::string peer = "198.51.100." + std::to_string(g + 1);
    EXPECT_EQ(throttle.Failures(TLoginThrottle::PeerKey(peer)), free) << peer << ": the rest refused untried";
  }
  EXPECT_EQ(throttle.Failures(TLoginThrottle::PeerKey("127.0.0.1")), 0) << "the balancer itself is no guesser";
  EXPECT_EQ(throttle.Failures(TLoginThrottle::PeerKey("203.0.113.10")), 0);
  throttle.SetClock({});
}

// Error bodies: no input echoed as markup into a body labelled JSON, text that is not
// UTF-8 refused as a bad request, and TMeridel's methods refused to a session that never
// logged in.
TEST_P(AccessAttacksTest, ErrorBodiesAndSessionsWithoutALogin) {
  TTestServer& server = Server();
  TCallOptions meridel = Attacker("TMeridel");
  std::vector<TAttack> attacks = {
      {"markup as a sequence name",
       [&] { return server.Call("GetSequence", {"<script>alert(1)</script>"}, Attacker()); }, 500,
       "\\u003cscript\\u003ealert(1)\\u003c/script\\u003e"},
      {"a path that is not UTF-8",
       [&] { return server.GetPath("/datasnap/rest/TKorvane/GetSequence/%FF%FE", Attacker()); }, 400, "not valid UTF-8"},
      {"a class name that is not UTF-8",
       [&] { return server.GetPath("/datasnap/rest/TKor%FFvane/GetServerVersion", Attacker()); }, 400, "not valid UTF-8"},
      {"a user name that is not UTF-8",
       [&] { return server.Call("GetServerVersion", {}, TCallOptions::As("\xFF\xFE", "x")); }, 400, "not valid UTF-8"},
      {"a page path that is not UTF-8", [&] { return server.GetPath("/%FF.js"); }, 400, "not valid UTF-8"},
      {"the printers without a login", [&] { return server.Call("GetPrinters", {}, meridel); }, 500,
       "LoginMeridel"},
      {"choosing a company without a login", [&] { return server.Call("SetEmpresa", {"2"}, meridel); }, 500,
       "LoginMeridel"},
      {"a print job without a login",
       [&] { return server.Post("DoPrintServer", {TJsonValue::Parse(R"({"x":1})")}, meridel); }, 500, "LoginMeridel"},
  };
  for (const TAttack& attack : attacks) ExpectRefusedWithoutEffect(attack, Erp());
  const TServerReply markup = attacks.front().Send();
  EXPECT_THAT(markup.Body, Not(HasSubstr("<script>")));
  EXPECT_EQ(markup.Header("Content-Type"), "application/json; charset=utf-8");
}

INSTANTIATE_TEST_SUITE_P(Engines, AccessAttacksTest, AllEngines, EngineParamName);

}  // namespace
}  // namespace korvane::test
