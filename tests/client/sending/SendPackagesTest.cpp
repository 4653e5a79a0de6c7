// The unattended send of a demo package, end to end: the real server on a seeded ERP (SQLite
// and PostgreSQL), the sandbox service in-process, both on loopback. What reached the
// sandbox is read from its journal; what was written back, from the server.

#include "client/sending/SendPackagesClass.h"
#include "client/sending/UnattendedRun.h"
#include "client/sending/uKorvaneProcessor.h"
#include "platform/common/Text.h"
#include "platform/data/Digest.h"

#include "SendTestSupport.h"
#include "support/SandboxFixture.h"
#include "tools/traceability-sandbox/lib/SandboxServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace korvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr const char* ApiUser = "5f0c2a8e-1b7d-4c3a-9e61-2d8f4b7a9c10";
constexpr const char* ApiPassword = "Tr4c3!Pass#2024";

using test::ReadFile;

// "Now" for the seed and the sender alike, so that no run can straddle midnight.
const TDateTime TestNow = TDateTime::FromParts(2024, 3, 15, 10, 30);

TDateTime DaysAgo(int days) {
  return TestNow.AddDays(-days).DateOnly();
}

// A stage's caption and the lines that follow its "Enviando dados de …" line.
struct TStageLines {
  std::string Caption;
  std::vector<std::string> AfterSend = {"[Ok]"};
};

const std::vector<TStageLines> AllStagesOk = {{"Escala Abate"}, {"Animais Abate"}, {"Desossas"},
                                              {"Processados"},  {"Caixas"},        {"Movimentações"}};

// The lines of a send of these stages: the first stage's payload is fetched before the
// token is asked for, each later one (fetched while the stage before it was posted) just
// before its stage is posted.
std::vector<std::string> StageRunLines(const std::vector<TStageLines>& stages) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    lines.insert(lines.end(), {"Recebendo dados de " + stages[i].Caption + "...", "[Ok]"});
    if (i == 0) lines.insert(lines.end(), {"Recebendo Token de Autenticação...", "[Ok]"});
    lines.push_back("Enviando dados de " + stages[i].Caption + "...");
    lines.insert(lines.end(), stages[i].AfterSend.begin(), stages[i].AfterSend.end());
  }
  return lines;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The demo seed ending five days after TestNow: the packages of today and the three days
// before are pending, four days ago was sent with errors, five days ago was sent.
class SendPackagesTest : public test::TSendTest {
protected:
  erp::TSeedOptions SeedOptions() const override {
    erp::TSeedOptions seed = TSendTest::SeedOptions();
    seed.EndDate = DaysAgo(0).AddDays(5);
    return seed;
  }

  void StartSandbox(const std::vector<std::string>& faults = {},
                    const std::function<void(sandbox::TSandboxOptions&)>& adjust = {}) {
    sandbox::TSandboxOptions options = test::TestSandboxOptions(FDir.Path() / "sandbox", ApiUser, ApiPassword, faults);
    if (adjust) adjust(options);
    FSandbox = std::make_unique<sandbox::TSandboxServer>(options);
    FSandbox->Start();
  }

  // The sandbox stops before the base class tears down its part. The check covers a test that
  // ended before it started one.
  void TearDown() override {
    if (FSandbox) FSandbox->Stop();
    TSendTest::TearDown();
  }

  TTraceabilitySettings ApiSettings(const std::string& password = ApiPassword) const {
    TTraceabilitySettings settings;
    settings.BaseUrl = FSandbox->ApiUrl();
    settings.User = ApiUser;
    settings.Password = password;
    settings.Http.CaCertFile = FSandbox->CertificateFile().string();
    // Retries start after 10 ms, so a test that uses up all its tries stays short.
    settings.Retry.FirstWait = std::chrono::milliseconds(10);
    return settings;
  }

  struct TRunOptions {
    int IntervaloDias = 0;
    std::string Senha;  // the login's password when empty
    int Dev = 1;        // the server answers at its root
    bool WriteJson = false;
    bool NotSend = false;
    std::optional<TTraceabilitySettings> Api;  // the sandbox's account when absent
    std::function<void()> BeforeLogoff;        // runs between the send and the log-off
    TDateTime Now = TestNow;                   // the sender's clock
  };
  struct TRun {
    int ExitStatus;
    std::vector<std::string> Lines;  // without their time stamps
    TJsonValue Summary;              // the summary file (null when the run wrote none)
  };

  // An unattended run with its configuration file, on the console.
  TRun Run(const TRunOptions& options) {
    const auto file = FDir.Path() / "ekorvane.json";
    const auto summaryFile = FDir.Path() / "summary.json";
    std::filesystem::remove(summaryFile);
    std::ofstream(file) << R"({"summaryfile":)" << TJsonValue::String(summaryFile.string()).ToString()
                        << R"(,"porta":)" << Server().Port() << R"(,"usuario":")" << Erp().Login().Email
                        << R"(","senha":")" << (options.Senha.empty() ? Erp().Login().Password : options.Senha)
                        << R"(","servidor":"127.0.0.1","intervalodias":)" << options.IntervaloDias
                        << R"(,"ssl":0,"dev":)" << options.Dev << R"(,"writejson":)" << options.WriteJson << R"(,"notsend":)"
                        << options.NotSend << "}";
    TParamGlobal config;
    EXPECT_EQ(config.LoadFromJSONFile(file), TConfigLoad::Loaded);
    std::ostringstream out;
    TConsoleSendDisplay console(out);
    TClientModuleKorvane module;
    int status;
    {
      TSendPackages sender(nullptr, console, config, options.Api ? *options.Api : ApiSettings(), module);
      sender.SetJsonRoot(FDir.Path() / "work");
      TUnattendedRun run(sender);
      run.SetClock([now = options.Now] { return now; });
      if (options.BeforeLogoff) {
        EXPECT_TRUE(sender.Logon());
        const TSendOutcome outcome = run.doSendListDates();
        options.BeforeLogoff();
        const TSessionEnd session = sender.Logoff() ? TSessionEnd::LoggedOff : TSessionEnd::LeftOpen;
        status = run.FinishRun(outcome, session);
      } else {
        status = run.Run();
      }
    }
    EXPECT_FALSE(config.Enviando());
    const std::string summary = ReadFile(summaryFile);
    return {status, Untimed(out.str()), summary.empty() ? TJsonValue() : TJsonValue::Parse(summary)};
  }

  // "stage sent/refused of elements" for each stage of a run's summary ("+" for a stage
  // accepted before the run).
  static std::vector<std::string> StageTallies(const TJsonValue& summary) {
    std::vector<std::string> tallies;
    // The stages keep the summary's order, so tests index the result: 3 is processados, 4 is
    // caixas. Three elements with one sent and one refused read "processados 1/1 of 3"; a stage
    // accepted earlier reads, for example, "escalas+ 0/0 of 12".
    for (const TJsonValue& stage : summary.Get("stages").Items())
      tallies.push_back(stage.Get("stage").AsString() + (stage.Get("already_sent").AsBoolean() ? "+ " : " ") +
                        stage.Get("sent").NumberText() + "/" + stage.Get("refused").NumberText() + " of " +
                        stage.Get("elements").NumberText());
    return tallies;
  }
  TRun Run(int intervaloDias, TDateTime now = TestNow) {
    TRunOptions options;
    options.IntervaloDias = intervaloDias;
    options.Now = now;
    return Run(options);
  }

  static std::vector<std::string> Untimed(const std::string& text) {
    // Matches only at the start of a line. "10:30:00 - first" followed by "second" becomes the
    // single entry "first\nsecond", so the line counts in the tests are counts of messages.
    static const std::regex Stamp(R"(^\d\d:\d\d:\d\d - )");
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A line without a time stamp continues a message of several lines.
    for (std::string line; std::getline(in, line);) {
      if (std::regex_search(line, Stamp))
        lines.push_back(std::regex_replace(line, Stamp, ""));
      else if (!lines.empty())
        lines.back() += "\n" + line;
      else
        ADD_FAILURE() << "A first line without a time stamp: " << line;
    }
    return lines;
  }

  static std::string Sent(int daysAgo) { return "Resumo: pacote de " + DaysAgo(daysAgo).ToDateText() + " enviado."; }

  std::vector<std::string> Header(int daysAgo) const {
    const std::string day = DaysAgo(daysAgo).ToDateText();
    return {"Verificando pacotes pendentes de: " + day, "Enviando Data: " + day};
  }

  double PackageOf(int daysAgo) { return PendingPackageOn(DaysAgo(daysAgo)); }

  // The columns are in sending order, so 1, 1, 1, 0, 0, 0 reads as a send that stopped at the
  // fourth stage, processados.
  static std::vector<std::int64_t> Flags(TMemTable& row) {
    std::vector<std::int64_t> flags;
    for (const char* column : {"INTEGRACAO_ESCALA", "INTEGRACAO_ANIMAIS", "INTEGRACAO_DESOSSAS",
                               "INTEGRACAO_PROCESSADOS", "INTEGRACAO_CAIXAS", "INTEGRACAO_MOVIMENTACAO"})
      flags.push_back(row.FieldByName(column).AsInteger());
    return flags;
  }

  // Keeps the journal's order and includes refused and dropped requests, so the size of the result
  // counts tries, not accepted elements. Entries without a resource are passed over.
  std::vector<TJsonValue> Requests(const std::string& resource) const {
    std::vector<TJsonValue> found;
    for (const TJsonValue& entry : FSandbox->Journal())
      if (entry.Find("resource") && entry.Get("resource").AsString() == resource) found.push_back(entry);
    return found;
  }

  // The send-log rows of the package: PROCESSO, CODIGO_ERRO, STATUS, MENSAGEM.
  std::vector<std::string> SendLog(double id) {
    TMemTable log = Load(Check().LogEnvio(id));
    std::vector<std::string> rows;
    for (log.First(); !log.Eof(); log.Next())
      rows.push_back(log.FieldByName("PROCESSO").AsString() + "|" + log.FieldByName("CODIGO_ERRO").AsString() + "|" +
                     log.FieldByName("STATUS").AsString() + "|" + log.FieldByName("MENSAGEM").AsString());
    // Sorted so that the expectations do not depend on the order in which the server returns the
    // rows; "nr_op" then comes before "processados[0]" although the service named them the other
    // way round.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Every accepted element's request id is in its own row on the server.
  void ExpectElementIdsWrittenBack() {
    // Only these three stages are posted element by element. The other three go as one array each,
    // and their request id is kept in the package row.
    for (const std::string& stage : {std::string("processados"), std::string("caixas"), std::string("movimentacoes")}) {
      for (const TJsonValue& entry : Requests(stage)) {
        const TJsonValue& answer = entry.Get("answer");
        // A dropped connection has no status in its answer and a refusal has another one; neither
        // has an id to look for.
        if (!answer.Find("status") || answer.Get("status").AsInt64() != 200) continue;
        const std::int64_t idPk = entry.Get("request").Get("body").Get("campo_livre").Get("id_pk").AsInt64();
        EXPECT_EQ(RecordedElementId(stage, idPk), answer.Get("body").Get("request_id").AsString()) << stage << " " << idPk;
      }
    }
  }

  test::TTempDir FDir{"korvane-send"};
  std::unique_ptr<sandbox::TSandboxServer> FSandbox;
};

TEST_P(SendPackagesTest, UnattendedRunSendsTheWholePackageAndWritesItBack) {
  StartSandbox();
  const double id = PackageOf(2);
  // What each whole-array stage must post, byte for byte: its payload in the ASCII form.
  const std::map<std::string, std::string> arrayBodies = {{"escalas", EncodeRequestBody(Check().EscalaAbate(id))},
                                                          {"animais", EncodeRequestBody(Check().AnimaisAbate(id))},
                                                          {"desossas", EncodeRequestBody(Check().Desossas(id))}};
  const TRun run = Run(2);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_THAT(run.Lines, ElementsAreArray(Concat({Header(2), StageRunLines(AllStagesOk), {Sent(2)}})));
  // The summary for monitoring: every element of every stage sent.
  EXPECT_EQ(run.Summary.Get("date").AsString(), DaysAgo(2).ToIsoDate());
  EXPECT_EQ(run.Summary.Get("company").AsInt64(), Check().GetEmpresaDefault(Erp().Login().Email));
  EXPECT_EQ(run.Summary.Get("package").AsInt64(), static_cast<std::int64_t>(id));
  EXPECT_EQ(run.Summary.Get("outcome").AsString(), "sent");
  EXPECT_EQ(run.Summary.Get("exit_status").AsInt64(), 0);
  EXPECT_FALSE(run.Summary.Find("reason"));
  for (const std::string& tally : StageTallies(run.Summary)) {
    const std::regex allSent(R"(\w+ (\d+)/0 of \1)");
    EXPECT_TRUE(std::regex_match(tally, allSent)) << tally;
  }

  TMemTable row = PackageRow(id);
  EXPECT_EQ(row.FieldByName("ENVIADO").AsInteger(), 1);
  EXPECT_THAT(Flags(row), ElementsAre(1, 1, 1, 1, 1, 1));
  EXPECT_EQ(row.FieldByName("USUARIO_ENVIO").AsString(), Erp().Login().Email);
  EXPECT_LE(TDateTime::Now().Milliseconds() - row.FieldByName("DATA_ENVIO").AsDateTime().Milliseconds(), 60'000);
  for (const char* stage : {"escalas", "animais", "desossas"}) {
    const auto requests = Requests(stage);
    ASSERT_EQ(requests.size(), 1u) << stage;
    EXPECT_EQ(requests[0].Get("request").Get("body_sha256").AsString(), Sha256Hex(arrayBodies.at(stage))) << stage;
    const std::string column = std::string("ID_INTEGRACAO_") + (stage == std::string("escalas") ? "ESCALA" : stage);
    EXPECT_EQ(row.FieldByName(Upper(column)).AsString(), requests[0].Get("answer").Get("body").Get("request_id").AsString());
  }
  ExpectElementIdsWrittenBack();

  // The result log: per stage in order, each answer followed by the echo of what was posted.
  const TJsonValue log = TJsonValue::Parse(row.FieldByName("LOG_ENVIO").AsString());
  ASSERT_EQ(log.Size(), 6u);
  const std::string stages[] = {"escalas", "animais", "desossas", "processados", "caixas", "movimentacoes"};
  for (std::size_t i = 0; i < 6; ++i) {
    const TJsonValue& result = log.Items()[i].Get(stages[i]);
    const auto requests = Requests(stages[i]);
    ASSERT_EQ(result.Size(), 2 * requests.size()) << stages[i];
    const TJsonValue& echo = result.Items()[1];
    const std::string expectedName =
        i < 3 ? "request_" + stages[i]
              : "request_" + stages[i] + "_id_" +
                    requests[0].Get("request").Get("body").Get("campo_livre").Get("id_pk").NumberText();
    EXPECT_EQ(echo.Members()[0].first, expectedName);
    EXPECT_EQ(echo.Members()[0].second, requests[0].Get("request").Get("body"));
  }
  EXPECT_THAT(SendLog(id), IsEmpty());
}

// A window of four element posts, the first box answered only once the service has
// received the others of the window: the lines, the tally and the result log keep the
// elements' order, and every element's receipt is recorded in its row.
TEST_P(SendPackagesTest, AWindowOfPostsKeepsTheElementsOrderWhateverOrderTheAnswersComeIn) {
  constexpr int Window = 4;
  StartSandbox({"stage=caixas;element=1;delay=60000"});
  const double id = PackageOf(2);
  // The echo names of each per-element stage's elements, in the payload's order (a sent
  // element leaves the payload).
  const std::pair<std::string, TJsonValue (TKorvaneClient::*)(double)> stages[] = {
      {"processados", &TKorvaneClient::Processados},
      {"caixas", &TKorvaneClient::Caixas},
      {"movimentacoes", &TKorvaneClient::Movimentacoes}};
  std::vector<std::vector<std::string>> posted;
  for (const auto& [stage, payload] : stages) {
    const TJsonValue elements = (Check().*payload)(id);
    posted.emplace_back();
    for (const TJsonValue& element : elements.Items())
      posted.back().push_back("request_" + stage + "_id_" + element.Get("campo_livre").Get("id_pk").NumberText());
  }
  const std::int64_t boxes = static_cast<std::int64_t>(posted[1].size());
  ASSERT_GE(boxes, 2) << "the answer of one box cannot come after another's";
  TRunOptions options;
  options.IntervaloDias = 2;
  options.Api = ApiSettings();
  options.Api->ParallelPosts = Window;
  std::optional<TRun> run;
  std::thread sending([&] { run = Run(options); });
  // The other boxes of the window are received (and answered) while the first waits.
  const bool received = test::WaitUntil([&] { return FSandbox->ReceivedCount("caixas") >= std::min<std::int64_t>(boxes, Window); });
  FSandbox->CutDelaysShort();
  sending.join();
  ASSERT_TRUE(received) << "the window's posts were not in flight together";
  ASSERT_TRUE(run);
  EXPECT_EQ(run->ExitStatus, 0);
  EXPECT_THAT(run->Lines, ElementsAreArray(Concat({Header(2), StageRunLines(AllStagesOk), {Sent(2)}})));
  for (const std::string& tally : StageTallies(run->Summary)) {
    const std::regex allSent(R"(\w+ (\d+)/0 of \1)");
    EXPECT_TRUE(std::regex_match(tally, allSent)) << tally;
  }
  ExpectElementIdsWrittenBack();

  TMemTable row = PackageRow(id);
  EXPECT_THAT(Flags(row), ElementsAre(1, 1, 1, 1, 1, 1));
  const TJsonValue log = TJsonValue::Parse(row.FieldByName("LOG_ENVIO").AsString());
  ASSERT_EQ(log.Size(), 6u);
  for (std::size_t i = 0; i < std::size(stages); ++i) {
    const std::string& stage = stages[i].first;
    SCOPED_TRACE(stage);
    std::vector<std::string> logged;
    const TJsonValue& result = log.Items()[3 + i].Get(stage);
    for (std::size_t j = 1; j < result.Size(); j += 2) logged.push_back(result.Items()[j].Members()[0].first);
    EXPECT_EQ(logged, posted[i]);
  }
}

TEST_P(SendPackagesTest, RefusedElementCancelsTheRestAndASecondRunSendsOnlyWhatWasNotAccepted) {
  StartSandbox({R"(stage=processados;element=1;status=400;body={"message":["processados[0]: recusado","nr_op: obrigatorio"]})"});
  const double id = PackageOf(1);
  const TRun run = Run(1);
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_THAT(run.Lines,
              ElementsAreArray(Concat({Header(1),
                                       StageRunLines({{"Escala Abate"},
                                                      {"Animais Abate"},
                                                      {"Desossas"},
                                                      {"Processados",
                                                       {"[Erro: 400]", R"([Erro] "processados[0]: recusado")",
                                                        R"([Erro] "nr_op: obrigatorio")"}},
                                                      {"Caixas", {"[Cancelado]"}},
                                                      {"Movimentações", {"[Cancelado]"}}}),
                                       {"Resumo: pacote de " + DaysAgo(1).ToDateText() +
                                            R"( não enviado: processados: 400 Bad Request: "processados[0]: recusado")"}})));
  EXPECT_EQ(Requests("processados").size(), 1u);
  EXPECT_THAT(Requests("caixas"), IsEmpty());
  const std::size_t processados = Check().Processados(id).Size();
  EXPECT_EQ(run.Summary.Get("outcome").AsString(), "failed");
  EXPECT_EQ(run.Summary.Get("exit_status").AsInt64(), 1);
  EXPECT_EQ(run.Summary.Get("reason").AsString().substr(0, 16), "processados: 400");
  EXPECT_EQ(StageTallies(run.Summary)[3], "processados 0/1 of " + std::to_string(processados));
  EXPECT_EQ(StageTallies(run.Summary)[4].substr(0, 11), "caixas 0/0 ");
  EXPECT_THAT(SendLog(id), ElementsAre(R"(processados|400|Erro|"nr_op: obrigatorio")",
                                       R"(processados|400|Erro|"processados[0]: recusado")"));
  {
    TMemTable row = PackageRow(id);
    EXPECT_EQ(row.FieldByName("ENVIADO").AsInteger(), 0);
    EXPECT_THAT(Flags(row), ElementsAre(1, 1, 1, 0, 0, 0));
    const TJsonValue log = TJsonValue::Parse(row.FieldByName("LOG_ENVIO").AsString());
    ASSERT_EQ(log.Size(), 4u);
    EXPECT_EQ(log.Items()[3].Get("processados").Items()[0].Get("message").Size(), 2u);
  }

  // The fault answers only the first processados request of the sandbox's life.
  const TRun second = Run(1);
  EXPECT_EQ(second.ExitStatus, 0);
  EXPECT_THAT(second.Lines,
              ElementsAreArray(Concat({Header(1), StageRunLines({{"Processados"}, {"Caixas"}, {"Movimentações"}}),
                                       {Sent(1)}})));
  for (const char* stage : {"escalas", "animais", "desossas"}) EXPECT_EQ(Requests(stage).size(), 1u) << stage;
  EXPECT_EQ(StageTallies(second.Summary)[0].substr(0, 14), "escalas+ 0/0 o");
  EXPECT_EQ(StageTallies(second.Summary)[3], "processados " + std::to_string(processados) + "/0 of " +
                                                 std::to_string(processados));
  TMemTable row = PackageRow(id);
  EXPECT_EQ(row.FieldByName("ENVIADO").AsInteger(), 1);
  EXPECT_THAT(Flags(row), ElementsAre(1, 1, 1, 1, 1, 1));
  ExpectElementIdsWrittenBack();
}

TEST_P(SendPackagesTest, ConnectionDroppedOnEveryTryInAPerElementStageWritesThatStageAsNotSent) {
  const double id = PackageOf(0);
  // The second box's post and its three retries; the post goes out on the connection kept
  // from the first box, and a drop there is sent again at once.
  const std::int64_t secondBox = Check().Caixas(id).Items()[1].Get("campo_livre").Get("id_pk").AsInt64();
  StartSandbox({"stage=caixas;id_pk=" + std::to_string(secondBox) + ";drop;count=5"});
  const TRun run = Run(0);
  EXPECT_EQ(run.ExitStatus, 1);
  ASSERT_GE(run.Lines.size(), 6u);
  EXPECT_TRUE(run.Lines[run.Lines.size() - 2].starts_with("Erro no envio: ")) << run.Lines[run.Lines.size() - 2];
  EXPECT_THAT(run.Lines[run.Lines.size() - 2], ::testing::HasSubstr("pode tê-lo recebido"));
  EXPECT_TRUE(run.Lines.back().starts_with("Resumo: ")) << run.Lines.back();
  EXPECT_EQ(run.Lines[run.Lines.size() - 6], "Enviando dados de Caixas...");
  for (std::size_t i = run.Lines.size() - 5; i < run.Lines.size() - 2; ++i)
    EXPECT_THAT(run.Lines[i], ::testing::HasSubstr("nova tentativa em")) << i;
  TMemTable row = PackageRow(id);
  EXPECT_EQ(row.FieldByName("ENVIADO").AsInteger(), 0);
  EXPECT_THAT(Flags(row), ElementsAre(1, 1, 1, 1, 0, 0));
  ExpectElementIdsWrittenBack();

  // The box accepted before the drop is not sent again.
  EXPECT_EQ(Run(0).ExitStatus, 0);
  std::multiset<std::int64_t> accepted;
  for (const TJsonValue& entry : Requests("caixas"))
    if (entry.Get("answer").Find("status") && entry.Get("answer").Get("status").AsInt64() == 200)
      accepted.insert(entry.Get("request").Get("body").Get("campo_livre").Get("id_pk").AsInt64());
  for (const std::int64_t idPk : accepted) EXPECT_EQ(accepted.count(idPk), 1u) << idPk;
  EXPECT_EQ(PackageRow(id).FieldByName("ENVIADO").AsInteger(), 1);
}

TEST_P(SendPackagesTest, RefusedTokenEndsTheSendBeforeAnythingIsPostedOrWritten) {
  StartSandbox();
  const double id = PackageOf(3);
  TRunOptions options;
  options.IntervaloDias = 3;
  // Only the password differs, so the run still logs on to the server and fetches the data. It
  // fails at the token, which comes before the first post.
  options.Api = ApiSettings("not-the-password");
  const TRun run = Run(options);
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Lines[run.Lines.size() - 2], "Erro no envio: Erro ao autenticar: 401 - Unauthorized");
  EXPECT_EQ(run.Lines.back(),
            "Resumo: pacote de " + DaysAgo(3).ToDateText() + " não enviado: Erro ao autenticar: 401 - Unauthorized");
  for (const char* stage : {"escalas", "processados"}) EXPECT_THAT(Requests(stage), IsEmpty());
  TMemTable row = PackageRow(id);
  EXPECT_EQ(row.FieldByName("ENVIADO").AsInteger(), 0);
  // No send date either: the failed attempt left the row as it was.
  EXPECT_TRUE(row.FieldByName("DATA_ENVIO").IsNull());
}

TEST_P(SendPackagesTest, DryRunWritesThePayloadFilesAndNothingElse) {
  StartSandbox();
  const double id = PackageOf(1);
  TRunOptions options;
  options.IntervaloDias = 1;
  options.WriteJson = options.NotSend = true;
  const TRun run = Run(options);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_THAT(run.Lines,
              ElementsAreArray(Concat({Header(1), StageRunLines(AllStagesOk),
                                       {"Resumo: pacote de " + DaysAgo(1).ToDateText() +
                                        " simulado; nada foi enviado ao serviço."}})));
  EXPECT_THAT(FSandbox->Journal(), IsEmpty());
  EXPECT_TRUE(PackageRow(id).FieldByName("DATA_ENVIO").IsNull());

  const TDateTime day = DaysAgo(1);
  std::string date = day.ToIsoDate();
  const auto folder = FDir.Path() / "work" / "json" / date;
  std::erase(date, '-');
  const TJsonValue escalas = Check().EscalaAbate(id);
  EXPECT_EQ(ReadFile(folder / ("escalas_" + date + "_1_array.json")), escalas.ToString() + "\n");
  const TJsonValue caixas = Check().Caixas(id);
  ASSERT_GT(caixas.Size(), 0u);
  for (std::size_t n = 1; n <= caixas.Size(); ++n)
    EXPECT_TRUE(std::filesystem::exists(folder / ("caixas_" + date + "_" + std::to_string(n) + "_obj.json"))) << n;
  EXPECT_FALSE(std::filesystem::exists(folder / ("caixas_" + date + "_" + std::to_string(caixas.Size() + 1) + "_obj.json")));
  EXPECT_EQ(ReadFile(folder / ("_LOG_ENVIO_" + date + "_array.json")), "[]\n");
  // The payloads and the send log are the sending user's only, whatever the umask.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.status().permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write)
        << entry.path();
  }
}

TEST_P(SendPackagesTest, OnlyThePendingPackageOfTheComputedDateIsSent) {
  StartSandbox();
  const double other = PackageOf(3);
  const TDateTime midnight = TestNow.DateOnly();
  const TDateTime lastMoment = midnight.AddDays(1).AddMilliseconds(-1);
  const TDateTime nextMidnight = midnight.AddDays(1);
  struct TCase {
    const char* Name;
    TDateTime Now;
    int IntervaloDias;
    int ExitStatus;
    std::size_t Lines;
    int Day;  // the day looked at, in days before TestNow
  };
  // Five days ago was sent already and forty days ago lies before the seed: nothing to send.
  // Today is the day of the sender's clock, from its first to its last millisecond.
  const TCase cases[] = {
      {"sent already", TestNow, 5, 0, 2, 5},
      {"before the seed", TestNow, 40, 0, 2, 40},
      {"at midnight", midnight, 5, 0, 2, 5},
      {"at the day's last moment", lastMoment, 5, 0, 2, 5},
      {"at the next midnight", nextMidnight, 6, 0, 2, 5},
      {"pending", TestNow, 2, 0, 29, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRun run = Run(c.IntervaloDias, c.Now);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus);
    EXPECT_EQ(run.Lines.size(), c.Lines);
    EXPECT_EQ(run.Lines[0], "Verificando pacotes pendentes de: " + DaysAgo(c.Day).ToDateText());
  }
  EXPECT_EQ(Requests("escalas").size(), 1u);
  EXPECT_EQ(PackageRow(other).FieldByName("ENVIADO").AsInteger(), 0);
}

TEST_P(SendPackagesTest, ALogOffThatFailsAfterACompleteSendIsAWarning) {
  StartSandbox();
  const double id = PackageOf(2);
  TRunOptions options;
  options.IntervaloDias = 2;
  // The server stops once the package is written back, so only the log-off can fail.
  options.BeforeLogoff = [this] { StopServer(); };
  const TRun run = Run(options);
  EXPECT_EQ(run.ExitStatus, 0);
  ASSERT_GE(run.Lines.size(), 3u);
  EXPECT_TRUE(run.Lines[run.Lines.size() - 3].starts_with("Erro ao encerrar sessão: ")) << run.Lines[run.Lines.size() - 3];
  EXPECT_EQ(run.Lines[run.Lines.size() - 2],
            "Aviso: o envio terminou, mas a sessão no servidor de aplicação não pôde ser encerrada.");
  EXPECT_EQ(run.Lines.back(), Sent(2));
  // The server has to run again before the package row can be read.
  StartServer();
  EXPECT_EQ(PackageRow(id).FieldByName("ENVIADO").AsInteger(), 1);
}

// A run that cannot start says why in its first line and its summary, and fetches nothing.
TEST_P(SendPackagesTest, RunsThatCannotStartSayWhyAndFetchNothing) {
  StartSandbox();
  struct TCase {
    const char* Name;
    std::function<void(TRunOptions&)> Setup;
    int ExitStatus;
    std::string FirstLine;  // its start
    std::string Reason;     // the start of the summary's reason
  };
  const TCase cases[] = {
      {"wrong password", [](TRunOptions& o) { o.Senha = "wrong-password"; }, 1, "Erro ao fazer login: ",
       "erro ao fazer login: "},
      {"developer mode off against a server at its root", [](TRunOptions& o) { o.Dev = 0; }, 1,
       "Erro ao fazer login: o servidor respondeu 302: ele atende na raiz, não sob /KorvaneServer.dll; ligue o Modo "
       "Desenvolvedor",
       "erro ao fazer login: o servidor respondeu 302"},
      {"no address of the service",
       [this](TRunOptions& o) {
         o.Api = ApiSettings();
         o.Api->BaseUrl.clear();
       },
       2, "O endereço do serviço de rastreabilidade não está definido: informe \"api_url\"",
       "O endereço do serviço de rastreabilidade"},
      {"an authority's file that is not there",
       [this](TRunOptions& o) {
         o.Api = ApiSettings();
         o.Api->Http.CaCertFile = (FDir.Path() / "missing-ca.pem").string();
       },
       2, "O arquivo da autoridade certificadora", "O arquivo da autoridade certificadora"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunOptions options;
    options.IntervaloDias = 1;
    c.Setup(options);
    const TRun run = Run(options);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus);
    ASSERT_EQ(run.Lines.size(), 2u) << ::testing::PrintToString(run.Lines);
    EXPECT_TRUE(run.Lines[0].starts_with(c.FirstLine)) << run.Lines[0];
    EXPECT_TRUE(run.Lines[1].starts_with("Resumo: não enviado: " + c.Reason)) << run.Lines[1];
    for (const std::string& line : run.Lines) EXPECT_EQ(line.find("wrong-password"), std::string::npos);
    // The summary knows no day, company or package, and no stage.
    for (const char* unknown : {"date", "company", "package"})
      EXPECT_TRUE(run.Summary.Get(unknown).IsNull()) << unknown;
    EXPECT_EQ(run.Summary.Get("outcome").AsString(), "failed");
    EXPECT_EQ(run.Summary.Get("exit_status").AsInt64(), c.ExitStatus);
    EXPECT_EQ(run.Summary.Get("stages").Size(), 0u);
    EXPECT_EQ(run.Summary.ToString().find("wrong-password"), std::string::npos);
  }
  EXPECT_THAT(FSandbox->Journal(), IsEmpty());
}

// What the send page of the window is shown: its lines, and how each send ended.
class TRecordingDisplay : public TSendDisplay {
public:
  void AddMsg(const std::string& text, TMsgTypes) override { Record(text); }
  void ChangeLastMsg(const std::string& text, TMsgTypes) override { Record(text); }
  void SendEnded(const std::string* error) override { Record(error ? "ended: " + *error : "ended"); }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(FLock);
    return FLines;
  }

private:
  void Record(std::string line) {
    std::lock_guard lock(FLock);
    FLines.push_back(std::move(line));
  }
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

// The window keeps one sender while it is open: a package sent, then another once the
// service has closed the idle connection of the first (its keep-alive time is one second
// here), and the second send's token and posts go out on that closed connection first.
TEST_P(SendPackagesTest, ASecondSendOfTheWindowAfterTheServiceClosedTheIdleConnectionIsSentToo) {
  StartSandbox({}, [](sandbox::TSandboxOptions& options) { options.KeepAliveTimeout = std::chrono::seconds(1); });
  TParamGlobal config;
  config.SetUsuario(Erp().Login().Email);
  TClientModuleKorvane module;
  module.SetLogonSettings({"127.0.0.1", Server().Port(), Erp().Login().Email, Erp().Login().Password, false, true});
  TPacotesPendentesData data(module);
  TRecordingDisplay display;
  TSendPackages sender(&data, display, config, ApiSettings(), module);
  const double empresa = Check().GetEmpresaDefault(Erp().Login().Email);
  for (const int day : {1, 2}) {
    SCOPED_TRACE(day);
    const double id = PackageOf(day);
    module.LoadTable(data.tPacotesPendentes, module.CRMClient().PacotesPendentes(empresa));
    ASSERT_TRUE(data.tPacotesPendentes.Locate("DATA_APURACAO", TFieldValue(DaysAgo(day))));
    module.LoadTable(data.tPacotePendente, module.CRMClient().PacotePendente(id));
    sender.doSynchronizeSend({static_cast<std::int64_t>(id), DaysAgo(day)});
    sender.WaitForSend();
    EXPECT_EQ(display.Lines().back(), "ended");
    EXPECT_EQ(PackageRow(id).FieldByName("ENVIADO").AsInteger(), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return test::ServerClosedKeptConnections(FSandbox->Port()); }));
  }
  EXPECT_FALSE(sender.ThreadSendError());
  for (const std::string& line : display.Lines())
    EXPECT_EQ(line.find("nova tentativa"), std::string::npos) << "a closed idle connection is no failure: " << line;
  EXPECT_EQ(Requests("autenticacao").size(), 2u);
  EXPECT_EQ(Requests("escalas").size(), 2u);
}

// Puts the screen's calls in one list, to which the test's callback adds the answers, so that
// their order relative to each other can be checked.
class RecordingForm : public TProcessamentoForm {
public:
  void ShowLoadingOverlay() override { Events.push_back("show"); }
  void HideLoadingOverlay() override { Events.push_back("hide"); }
  void ShowError(const std::string& message) override { Events.push_back("error: " + message); }
  std::vector<std::string> Events;
};

TEST_P(SendPackagesTest, ProcessingTaskHandsTheServersAnswerOrItsFailureToTheScreen) {
  TParamGlobal config;
  config.SetEmpresaID(Check().GetEmpresaDefault(Erp().Login().Email));
  TClientModuleKorvane module;
  module.SetLogonSettings({"127.0.0.1", Server().Port(), Erp().Login().Email, Erp().Login().Password, false, true});
  RecordingForm form;
  const auto callback = [&](const std::string& msg, std::int32_t status) {
    form.Events.push_back(std::to_string(status) + " " + msg);
  };
  // A day that is already processed is refused by the server: an answer, not an error.
  IniciarProcessamento(form, TTipoProcessamento::tpProcessar, DaysAgo(1), callback, module, config)->WaitFor();
  // With an answer, the callback gets the status and message while the overlay is still up, and
  // the overlay goes last.
  ASSERT_EQ(form.Events.size(), 3u);
  EXPECT_EQ(form.Events[0], "show");
  EXPECT_TRUE(form.Events[1].starts_with("406 ")) << form.Events[1];
  EXPECT_EQ(form.Events[2], "hide");

  form.Events.clear();
  // Port 1 stands for a server that cannot be reached. The overlay now goes before the error is
  // shown, so the message does not appear beneath it.
  module.SetLogonSettings({"127.0.0.1", 1, Erp().Login().Email, Erp().Login().Password, false, true});
  IniciarProcessamento(form, TTipoProcessamento::tpReprocessar, DaysAgo(1), callback, module, config)->WaitFor();
  ASSERT_EQ(form.Events.size(), 3u);
  EXPECT_EQ(form.Events[1], "hide");
  EXPECT_TRUE(form.Events[2].starts_with("error: ")) << form.Events[2];
}

// Runs each SendPackagesTest once per engine. The window test below is a plain TEST and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, SendPackagesTest, test::AllEngines, test::EngineParamName);

// The window's send ends its error line with the error's kind and message.
TEST(SendPackagesWindowTest, ErrorThatEndsTheSendIsShownWithItsKind) {
  struct TDisplay : TSendDisplay {
    std::vector<std::string> Lines;
    std::optional<std::string> Ended;
    void AddMsg(const std::string& text, TMsgTypes) override { Lines.push_back(text); }
    void ChangeLastMsg(const std::string& text, TMsgTypes) override { Lines.push_back(text); }
    void SendEnded(const std::string* error) override { Ended = error ? *error : std::string(); }
  } display;
  TClientModuleKorvane module;
  TPacotesPendentesData form(module);
  TParamGlobal config;
  TSendPackages sender(&form, display, config, TTraceabilitySettings{}, module);
  sender.SetDoNotSend(true);  // no service to reach, no claim to take
  sender.doSynchronizeSend({1, TDateTime::Now().DateOnly()});  // no row loaded: the send ends on reading it
  sender.WaitForSend();
  ASSERT_TRUE(display.Ended.has_value());
  ASSERT_FALSE(display.Ended->empty());
  ASSERT_FALSE(display.Lines.empty());
  EXPECT_EQ(display.Lines.back(), "Erro: EDataError - " + *display.Ended);
  EXPECT_TRUE(sender.ThreadSendError());
}

}  // namespace
}  // namespace korvane
