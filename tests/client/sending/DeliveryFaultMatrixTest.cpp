// Exactly-once delivery under the faults of a bad day: the real server on a scale ERP
// (SQLite and PostgreSQL), the sandbox service in-process, and the real ekorvane program
// run as a child process, so that it can be killed for real. Every case makes one fault
// during a first run (or more), then lets a clean run finish, and checks from the
// sandbox's journal and the ERP: every record accepted exactly once, nothing recorded as
// sent that the service does not hold, and each run's exit status true. The server's
// claims are as short as it allows, so that the client renews them while it sends.
//
// KORVANE_FAULT_MATRIX_ANIMALS sets the animals of each day's package (a small package by
// default; 1000 with 10 per-element rows gives the plant's usual 1,070 records).

#include "SendTestSupport.h"
#include "support/SandboxFixture.h"
#include "tools/traceability-sandbox/lib/SandboxServer.h"

#include "client/sending/TraceabilityApi.h"
#include "client/shell/Messages.h"
#include "client/shell/ClientModule.Korvane.h"
#include "platform/data/FieldValue.h"
#include "platform/data/MemTable.h"
#include "platform/db/Query.h"
#include "platform/rest/RestClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace korvane {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* ApiUser = "f4c1d2e3-0a9b-4c8d-8e7f-6a5b4c3d2e1f";
constexpr const char* ApiPassword = "M4tr1x!Faults#2026";
constexpr auto RunLimit = 120s;

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

TDateTime DaysAgo(int days) {
  return TDateTime::Now().AddDays(-days).DateOnly();
}

// How long an awaited event of a client process may take (whole processes under the
// sanitizers).
constexpr auto EventLimit = 60s;

// One run of the ekorvane program, its output in a file.
class TClientProcess {
public:
  TClientProcess(const std::filesystem::path& config, const std::filesystem::path& output,
                 const std::vector<std::string>& environment)
      : FOutput(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);  // earlier entries win with getenv
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = EKORVANE_PROGRAM;
    std::string configArg = config.string();
    char* argv[] = {program.data(), configArg.data(), nullptr};
    const int error = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
  }
  ~TClientProcess() {
    if (FPid > 0) Kill();
  }
  TClientProcess(const TClientProcess&) = delete;
  TClientProcess& operator=(const TClientProcess&) = delete;

  // The exit status; -1 when it did not end within the limit (it is then killed).
  int Wait(std::chrono::milliseconds limit = RunLimit) {
    int status = 0;
    const bool ended = test::WaitUntil([&] { return waitpid(FPid, &status, WNOHANG) == FPid; }, limit);
    if (!ended) {
      Kill();
      return -1;
    }
    FPid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // As a closed laptop lid stops it, and opening it lets it go on.
  void Pause() { ::kill(FPid, SIGSTOP); }
  void Resume() { ::kill(FPid, SIGCONT); }
  // As a power cut or the OOM killer would end it.
  void Kill() {
    ::kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = 0;
  }
  std::string Output() const {
    std::ifstream in(FOutput);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

private:
  pid_t FPid = 0;
  std::filesystem::path FOutput;
};

// A fault during a first run: the sandbox's rules for it, the run's exit status, and the
// client's read time-out (short where the service answers late).
struct TFaultCase {
  const char* What;
  std::vector<std::string> Faults;
  int FirstExit;
  int ReadTimeoutSeconds = 30;
  // A service that ignores idempotency keys takes a post answered after the time-out twice.
  const char* MayTakeTwice = "";
};

class DeliveryFaultMatrixTest : public test::TSendTest {
protected:
  static constexpr int Days = 7;

  erp::TSeedOptions SeedOptions() const override {
    erp::TSeedOptions seed = TSendTest::SeedOptions();
    seed.Kind = erp::TSeedKind::Scale;
    seed.AnimalsPerDay = EnvNumber("KORVANE_FAULT_MATRIX_ANIMALS", 6);
    seed.ElementRowsPerDay = seed.AnimalsPerDay >= 100 ? 10 : 3;
    seed.Days = Days;
    seed.EndDate = DaysAgo(0);
    return seed;
  }

  // A service that ignores Idempotency-Key shows what the claim and the recording as the
  // send goes on achieve by themselves.
  virtual bool HonourIdempotency() const { return true; }
  // The client's window of element posts (api_parallel_posts).
  virtual int ParallelPosts() const { return 1; }

  static constexpr int ClaimSeconds = TSendSettings::MinimumClaimSeconds;

  void SetUp() override {
    TSendTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    FConfigWithoutClaim = test::ReadFile(Erp().ConfigFile());
    UseClaimSeconds(ClaimSeconds);
    StartSandbox();
  }

  // The server restarted with claims of that length.
  void UseClaimSeconds(int seconds) {
    std::ofstream(Erp().ConfigFile(), std::ios::trunc) << FConfigWithoutClaim << "\n[Send]\nClaimSeconds=" << seconds
                                                       << "\n";
    StopServer();
    StartServer();
  }

  // The sandbox on its data folder (a restart keeps its journal and accepted keys), and the
  // client's settings for it.
  void StartSandbox(std::size_t maxBodyBytes = 0) {
    if (FSandbox) FSandbox->Stop();
    sandbox::TSandboxOptions options = test::TestSandboxOptions(FDir.Path() / "sandbox", ApiUser, ApiPassword);
    options.Threads = 8;
    options.HonourIdempotency = HonourIdempotency();
    if (maxBodyBytes > 0) options.MaxBodyBytes = maxBodyBytes;
    FSandbox = std::make_unique<sandbox::TSandboxServer>(options);
    FSandbox->Start();
    WriteApiSettings(30);
  }

  // The server listening again (on another port) with that body limit for everyone,
  // logged-in callers included; 0 gives the usual limits back.
  void RestartServerWithBodyLimit(std::size_t maxBodyBytes) {
    TRestServer& listener = Server().Host().Server();
    Server().Host().Stop();
    TRestServerSettings settings = listener.Settings();
    const TRestServerSettings usual;
    settings.MaxBodyBytes = maxBodyBytes > 0 ? maxBodyBytes : usual.MaxBodyBytes;
    settings.MaxBodyBytesLoggedIn = maxBodyBytes > 0 ? maxBodyBytes : usual.MaxBodyBytesLoggedIn;
    listener.SetSettings(settings);
    Server().Host().Start(0);
  }

  void TearDown() override {
    FImmutable.clear();
    if (FSandbox) FSandbox->Stop();
    TSendTest::TearDown();
  }

  // The sandbox counts a resource's requests over its whole life, so "element=N" of a
  // per-element stage is turned into the N-th record's id_pk in this package, once.
  static std::string ForPackage(std::string fault, const std::map<std::string, std::vector<TJsonValue>>& records) {
    static const std::regex Element(R"(stage=(processados|caixas|movimentacoes);(.*)element=(\d+))");
    std::smatch match;
    if (!std::regex_search(fault, match, Element)) return fault;
    const auto& stageRecords = records.at(match[1].str());
    const std::size_t n = std::stoul(match[3].str());
    if (n == 0 || n > stageRecords.size()) throw std::logic_error("no element " + match[3].str() + " in " + match[1].str());
    const std::string idPk = stageRecords[n - 1].Get("campo_livre").Get("id_pk").NumberText();
    fault = std::regex_replace(fault, std::regex(R"(element=\d+)"), "id_pk=" + idPk);
    if (fault.find("count=") == std::string::npos) fault = std::regex_replace(fault, std::regex(";"), ";count=1;", std::regex_constants::format_first_only);
    return fault;
  }

  void Faults(const std::vector<std::string>& texts, const std::map<std::string, std::vector<TJsonValue>>& records = {}) {
    std::vector<std::string> forPackage;
    for (const std::string& given : texts) forPackage.push_back(records.empty() ? given : ForPackage(given, records));
    FSandbox->SetFaults(test::TestFaultRules(forPackage));
  }

  // The client's service settings: the sandbox, its certificate, short waits between tries,
  // the window of posts.
  void WriteApiSettings(int readTimeoutSeconds) {
    const auto folder = FDir.Path() / "xdg" / "ekorvane";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ekorvane.json") << R"({"api_url":")" << FSandbox->ApiUrl() << R"(","api_user":")" << ApiUser
                                            << R"(","api_password":")" << ApiPassword << R"(","api_ca":")"
                                            << FSandbox->CertificateFile().string() << R"(","api_read_timeout":)"
                                            << readTimeoutSeconds << R"(,"api_retries":3,"api_retry_wait_ms":20,)"
                                            << R"("api_parallel_posts":)" << ParallelPosts() << "}";
  }

  // A run against the fixture's server, or against the server on `port`.
  std::unique_ptr<TClientProcess> StartClient(int daysAgo, int port = 0) {
    const std::string name = "run" + std::to_string(++FRuns);
    const auto config = FDir.Path() / (name + ".json");
    std::ofstream(config) << R"({"porta":)" << (port ? port : Server().Port()) << R"(,"usuario":")" << Erp().Login().Email
                          << R"(","senha":")" << Erp().Login().Password
                          << R"(","servidor":"127.0.0.1","intervalodias":)" << daysAgo
                          << R"(,"ssl":0,"dev":1,"writejson":0,"notsend":0})";
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (FDir.Path() / "xdg").string(), "EKORVANE_API_URL=",
                                          "EKORVANE_API_USER=", "EKORVANE_API_PASSWORD=", "EKORVANE_API_CA="};
    return std::make_unique<TClientProcess>(config, FDir.Path() / (name + ".out"), env);
  }

  // A whole run; its output goes to the test's log when the status is not the one expected.
  int RunClient(int daysAgo) {
    auto client = StartClient(daysAgo);
    const int status = client->Wait();
    FLastOutput = client->Output();
    return status;
  }

  void ExpectRun(int daysAgo, int status, const std::string& why) {
    EXPECT_EQ(RunClient(daysAgo), status) << why << "\n" << FLastOutput;
    EXPECT_THAT(FLastOutput, HasSubstr("Resumo: ")) << why;
  }

  // --- What the ERP holds -----------------------------------------------------------

  double PackageOf(int daysAgo) { return PendingPackageOn(DaysAgo(daysAgo)); }

  // Every record of the package, per stage, as the payloads hold it before any send.
  std::map<std::string, std::vector<TJsonValue>> Records(double id) {
    const std::pair<std::string, TJsonValue (TKorvaneClient::*)(double)> payloads[] = {
        {"escalas", &TKorvaneClient::EscalaAbate},   {"animais", &TKorvaneClient::AnimaisAbate},
        {"desossas", &TKorvaneClient::Desossas},     {"processados", &TKorvaneClient::Processados},
        {"caixas", &TKorvaneClient::Caixas},         {"movimentacoes", &TKorvaneClient::Movimentacoes}};
    std::map<std::string, std::vector<TJsonValue>> records;
    for (const auto& [stage, method] : payloads) {
      const TJsonValue payload = (Check().*method)(id);
      for (const TJsonValue& item : payload.Items()) records[stage].push_back(item);
      EXPECT_FALSE(records[stage].empty()) << stage;
    }
    std::string counts;
    for (const TStage& stage : StageList) {
      const std::string name(stage.Resource);
      counts += " " + name + " " + std::to_string(records[name].size());
    }
    std::cout << "[ package  ] " << static_cast<std::int64_t>(id) << ":" << counts << std::endl;
    return records;
  }

  // --- What the service holds -------------------------------------------------------

  struct TAccepted {
    std::map<std::string, int> Count;             // record text -> acceptances
    std::map<std::string, std::string> Receipt;   // record text -> request_id
  };

  static const TJsonValue* ReceiptOf(const TJsonValue& entry) {
    const TJsonValue& answer = entry.Get("answer");
    if (!answer.Find("status") || answer.Get("status").AsInt64() != 200) return nullptr;
    const TJsonValue* body = answer.Find("body");
    const TJsonValue* id = body && body->IsObject() ? body->Find("request_id") : nullptr;
    return id && id->IsString() && !id->AsString().empty() ? id : nullptr;
  }

  // What the service accepted since the case's faults were set.
  std::map<std::string, TAccepted> Accepted() const {
    std::map<std::string, TAccepted> accepted;
    const std::vector<TJsonValue> journal = FSandbox->Journal();
    for (std::size_t i = FCaseMark; i < journal.size(); ++i) {
      const TJsonValue& entry = journal[i];
      const TJsonValue* receipt = ReceiptOf(entry);
      if (!receipt) continue;
      const std::string stage = entry.Get("resource").AsString();
      const TJsonValue& body = entry.Get("request").Get("body");
      const bool replay = entry.Find("replay") && entry.Get("replay").AsBoolean();
      const auto note = [&](const TJsonValue& record) {
        TAccepted& into = accepted[stage];
        if (!replay) ++into.Count[record.ToString()];
        into.Receipt[record.ToString()] = receipt->AsString();
      };
      if (IsArrayStage(stage)) {
        for (const TJsonValue& item : body.Items()) note(item);
      } else {
        note(body);
      }
    }
    return accepted;
  }

  // Each record accepted exactly once, and nothing else accepted; a service that ignores
  // idempotency keys may take the one post in flight at a crash twice (inFlightStage).
  void ExpectEachRecordAcceptedOnce(const std::map<std::string, std::vector<TJsonValue>>& records,
                                    const std::string& inFlightStage = {}) {
    const auto accepted = Accepted();
    for (const TStage& each : StageList) {
      const std::string stage(each.Resource);
      const auto found = accepted.find(stage);
      std::map<std::string, int> counts = found == accepted.end() ? std::map<std::string, int>{} : found->second.Count;
      int lost = 0, twice = 0;
      for (const TJsonValue& record : records.at(stage)) {
        const int count = counts[record.ToString()];
        lost += count == 0;
        twice += count > 1 ? count - 1 : 0;
        counts.erase(record.ToString());
      }
      EXPECT_EQ(lost, 0) << stage << ": records lost";
      const int allowed = stage != inFlightStage            ? 0
                          : IsArrayStage(stage) ? static_cast<int>(records.at(stage).size())
                                                    : 1;
      EXPECT_LE(twice, allowed) << stage << ": records accepted more than once";
      EXPECT_TRUE(counts.empty()) << stage << ": records accepted that the package does not hold";
    }
  }

  // What the ERP records as sent, the service holds under that receipt.
  void ExpectNothingRecordedThatTheServiceLacks(double id, const std::map<std::string, std::vector<TJsonValue>>& records,
                                                bool complete) {
    const auto accepted = Accepted();
    const auto receiptOf = [&](const std::string& stage, const TJsonValue& record) -> std::string {
      const auto found = accepted.find(stage);
      if (found == accepted.end()) return {};
      const auto receipt = found->second.Receipt.find(record.ToString());
      return receipt == found->second.Receipt.end() ? std::string() : receipt->second;
    };
    TMemTable row = PackageRow(id);
    const std::pair<const char*, const char*> arrayColumns[] = {{"INTEGRACAO_ESCALA", "ID_INTEGRACAO_ESCALA"},
                                                                {"INTEGRACAO_ANIMAIS", "ID_INTEGRACAO_ANIMAIS"},
                                                                {"INTEGRACAO_DESOSSAS", "ID_INTEGRACAO_DESOSSAS"}};
    for (std::size_t i = 0; i < 3; ++i) {
      const bool flagged = row.FieldByName(arrayColumns[i].first).AsInteger() == 1;
      const std::string stage(StageList[i].Resource);
      EXPECT_TRUE(flagged || !complete) << stage;
      if (!flagged) continue;
      EXPECT_EQ(row.FieldByName(arrayColumns[i].second).AsString(), receiptOf(stage, records.at(stage)[0]))
          << stage << " is recorded with a receipt the service did not give";
    }
    for (const std::string& stage : {std::string("processados"), std::string("caixas"), std::string("movimentacoes")}) {
      for (const TJsonValue& record : records.at(stage)) {
        const std::int64_t idPk = record.Get("campo_livre").Get("id_pk").AsInt64();
        const std::string recorded = RecordedElementId(stage, idPk);
        if (recorded.empty()) {
          EXPECT_FALSE(complete) << stage << " " << idPk << " is not recorded";
          continue;
        }
        EXPECT_EQ(recorded, receiptOf(stage, record)) << stage << " " << idPk;
      }
    }
    if (complete) {
      EXPECT_EQ(row.FieldByName("ENVIADO").AsInteger(), 1);
    }
  }

  // The send's records have caught up with its posts: every element of the stage that the
  // service accepted since the case began is recorded, but the one whose answer it holds
  // back (heldIdPk), which the client cannot know of yet.
  bool RecordedAllAcceptedBut(const std::string& stage, const std::vector<TJsonValue>& records, std::int64_t heldIdPk) {
    const auto accepted = Accepted();
    const auto found = accepted.find(stage);
    if (found == accepted.end()) return true;
    for (const TJsonValue& record : records) {
      const std::int64_t idPk = record.Get("campo_livre").Get("id_pk").AsInt64();
      if (idPk == heldIdPk || !found->second.Receipt.contains(record.ToString())) continue;
      if (RecordedElementId(stage, idPk).empty()) return false;
    }
    return true;
  }

  static std::int64_t IdPkOf(const TJsonValue& record) { return record.Get("campo_livre").Get("id_pk").AsInt64(); }

  // The elements of the stage not recorded in the ERP.
  std::int64_t Unrecorded(const std::string& stage, const std::vector<TJsonValue>& records) {
    std::int64_t unrecorded = 0;
    for (const TJsonValue& record : records) unrecorded += RecordedElementId(stage, IdPkOf(record)).empty();
    return unrecorded;
  }

  // --- Faults of the ERP -----------------------------------------------------------

  // The ERP refuses writes (SQLite: the files made immutable; PostgreSQL: the database
  // read-only and its open sessions cut), or takes them again.
  void SetErpWritable(bool writable) {
    if (Engine() == test::TEngine::Sqlite) {
      FImmutable.clear();
      if (writable) return;
      for (const auto& file : std::filesystem::directory_iterator(Erp().Target().Location)) {
        if (file.path().filename().string().ends_with("-shm")) continue;  // mapped memory is never made read-only
        FImmutable.push_back(std::make_unique<test::TImmutableFile>(file.path()));
      }
      return;
    }
    auto admin = Erp().Admin();
    const std::string database = Erp().PostgresDatabaseName();
    admin->Execute("SET default_transaction_read_only = off");  // a new session of a read-only database
    admin->Execute("ALTER DATABASE " + database + (writable ? " RESET default_transaction_read_only"
                                                            : " SET default_transaction_read_only = on"));
    admin->Execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = :name AND pid <> pg_backend_pid()",
                   {{"name", database}});
  }

  void RunCases(const std::vector<TFaultCase>& cases) {
    ASSERT_LE(cases.size(), static_cast<std::size_t>(Days));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const TFaultCase& c = cases[i];
      SCOPED_TRACE(c.What);
      const int day = static_cast<int>(i);
      const double id = PackageOf(day);
      const auto expected = Records(id);
      FCaseMark = FSandbox->Journal().size();
      WriteApiSettings(c.ReadTimeoutSeconds);
      Faults(c.Faults, expected);
      ExpectRun(day, c.FirstExit, "first run");
      ExpectNothingRecordedThatTheServiceLacks(id, expected, c.FirstExit == 0);
      Faults({});
      FSandbox->CutDelaysShort();
      WriteApiSettings(30);
      ExpectRun(day, 0, "clean run");
      ExpectEachRecordAcceptedOnce(expected, c.MayTakeTwice);
      ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
    }
  }

  void RefuseAndSendTheRestLater();
  void RefuseWithoutIdempotencyAndSendTheRestLater();
  void RetryWhatTheServiceDidNotReceive();
  void KillTheClientAtEachPoint();
  void KillTheClientWhileTheServerRecords();
  void KillTheServerMidSend();
  void MakeTheErpReadOnlyForAMoment();
  void PostABodyOverTheServiceLimit();
  void StartTwoSendsTogether();
  void ReprocessDuringASend();
  void ClaimShorterThanTheSend();
  void PauseTheClientPastItsClaim();
  void SendThroughTwoServersWhoseClocksDisagree();

  // Database connections the server has handed out now (a remote call holds one while it
  // runs).
  std::size_t ServerConnectionsInUse() {
    std::size_t inUse = 0;
    for (const TConnectionPool::TAliasUse& alias : Server().Database().Pool().UseByAlias()) inUse += alias.InUse;
    return inUse;
  }

  // An administrator's transaction that has written the element's row (and, on SQLite,
  // so holds the ERP's write lock): a write of that row waits until it is rolled back.
  std::unique_ptr<TDbConnection> HoldElementRow(const std::string& table, const std::string& key,
                                                const std::string& column, std::int64_t idPk) {
    auto admin = Erp().Admin();
    admin->Begin();
    admin->Execute("UPDATE talvor_pec." + table + " SET " + column + " = " + column + " WHERE " + key + " = :k",
                   {{"k", idPk}});
    return admin;
  }

  // Whether a claim that has not lapsed, by the database's clock, holds the package.
  bool ClaimLive(double id) {
    auto admin = Erp().Admin();
    TQuery query("SELECT COUNT(1) AS N FROM talvor_pec.kv_package_claim WHERE id_tb_apuracao = :id AND expires_at_ms > " +
                     admin->Dialect().EpochMilliseconds(),
                 {{"N", TFieldType::Integer}});
    query.SetParam("id", static_cast<std::int64_t>(id));
    return ValueToInt64(query.Open(*admin).Value(0, "N")) > 0;
  }

  test::TTempDir FDir{"korvane-faults"};
  std::unique_ptr<sandbox::TSandboxServer> FSandbox;
  std::string FLastOutput;
  int FRuns = 0;
  std::size_t FCaseMark = 0;     // the journal's length when the case began
  std::string FConfigWithoutClaim;
  std::vector<std::unique_ptr<test::TImmutableFile>> FImmutable;  // the SQLite ERP's files, while read-only
};

// Faults the service answers (or the network makes) during a first run; a clean run after.
void DeliveryFaultMatrixTest::RefuseAndSendTheRestLater() {
  RunCases({
      {"500 on the escalas array", {"stage=escalas;status=500;count=1"}, 1},
      {"400 with messages on animais", {R"(stage=animais;status=400;count=1;body={"message":["animais[1]: recusado"]})"}, 1},
      {"HTML 503 on the second box", {"stage=caixas;element=2;status=503;body=<html><body>Indisponivel</body></html>"}, 1},
      {"200 without a receipt on a processing order", {"stage=processados;element=2;status=200;body=<html>ok</html>"}, 1},
      {"request_id null for desossas", {R"(stage=desossas;status=200;count=1;body={"request_id":null})"}, 1},
      {"empty 500 on a shipment", {"stage=movimentacoes;element=1;status=500;body="}, 1},
      // The first try goes out on a kept connection, and a drop there is sent again at once:
      // five drops for each post of the window.
      {"the connection dropped on every try", {"stage=processados;drop;count=" + std::to_string(5 * ParallelPosts())}, 1},
  });
}

void DeliveryFaultMatrixTest::RetryWhatTheServiceDidNotReceive() {
  RunCases({
      {"the connection dropped once", {"stage=caixas;element=2;drop"}, 0},
      {"429 with Retry-After", {"stage=animais;status=429;retry_after=1;count=1"}, 0},
      {"503 with Retry-After on an element", {"stage=movimentacoes;element=2;status=503;retry_after=1"}, 0},
      {"an expired token", {"stage=desossas;token=expire;count=1"}, 0},
      {"accepted, answered after the client's time-out", {"stage=animais;late=4000;count=1"}, 0, 1},
      {"an element accepted, answered after the time-out", {"stage=caixas;element=1;late=4000"}, 0, 1},
      // The service closes the idle connection while the client waits (its keep-alive is 2 s).
      {"503 with a Retry-After longer than the service's keep-alive", {"stage=animais;status=503;retry_after=3;count=1"}, 0},
  });
}

// The client killed while the service holds a post it has accepted but not yet answered:
// the next run on the same machine finds the dead send's process gone and takes its claim
// over at once; the post is repeated under the same key (answered with the first receipt),
// and nothing recorded before the kill is posted again.
void DeliveryFaultMatrixTest::KillTheClientAtEachPoint() {
  struct TKillPoint {
    const char* Stage;
    const char* Fault;
    std::int64_t AcceptedBefore;  // acceptances of the stage when the client is killed
    std::size_t LateElement;      // the element whose answer is late (0: a whole array)
  };
  const TKillPoint points[] = {{"animais", "stage=animais;late=60000;count=1", 1, 0},
                               {"processados", "stage=processados;element=2;late=60000", 2, 2},
                               {"movimentacoes", "stage=movimentacoes;element=1;late=60000", 1, 1}};
  for (std::size_t i = 0; i < std::size(points); ++i) {
    const TKillPoint& point = points[i];
    SCOPED_TRACE(point.Stage);
    const int day = static_cast<int>(i);
    const double id = PackageOf(day);
    const auto expected = Records(id);
    FCaseMark = FSandbox->Journal().size();
    Faults({point.Fault}, expected);
    const std::int64_t before = FSandbox->AcceptedCount(point.Stage);
    auto client = StartClient(day);
    ASSERT_TRUE(test::WaitUntil([&] { return FSandbox->AcceptedCount(point.Stage) >= before + point.AcceptedBefore; }, EventLimit))
        << client->Output();
    // The records of what was answered are written beside the posts: the kill comes once
    // they have caught up, so that the post whose answer is late is all it leaves.
    if (point.LateElement > 0) {
      const std::vector<TJsonValue>& records = expected.at(point.Stage);
      const std::int64_t late = IdPkOf(records.at(point.LateElement - 1));
      ASSERT_TRUE(test::WaitUntil([&] { return RecordedAllAcceptedBut(point.Stage, records, late); }, EventLimit))
          << client->Output();
    }
    client->Kill();
    Faults({});
    FSandbox->CutDelaysShort();
    ExpectNothingRecordedThatTheServiceLacks(id, expected, false);

    ExpectRun(day, 0, "the dead send's claim taken over");
    EXPECT_THAT(FLastOutput, HasSubstr("que não existe mais: este envio a retoma"));
    ExpectEachRecordAcceptedOnce(expected, HonourIdempotency() ? std::string() : std::string(point.Stage));
    ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
  }
}

// The client killed after the service accepted an element and answered, while the server
// records its identifier (the element's row is held, so the record waits): the record
// lands without the client, and the next run posts none of what was recorded again, that
// element included.
void DeliveryFaultMatrixTest::KillTheClientWhileTheServerRecords() {
  const double id = PackageOf(0);
  const auto expected = Records(id);
  const std::int64_t idPk = IdPkOf(expected.at("caixas").at(1));
  // A claim long enough that no renewal takes a connection while the case watches for the
  // record's.
  UseClaimSeconds(600);
  FCaseMark = FSandbox->Journal().size();
  Faults({"stage=caixas;element=2;late=60000"}, expected);
  const std::int64_t before = FSandbox->AcceptedCount("caixas");
  auto client = StartClient(0);
  ASSERT_TRUE(test::WaitUntil([&] { return FSandbox->AcceptedCount("caixas") >= before + 2; }, EventLimit)) << client->Output();
  // The next stage's payload is fetched while this one posts, and the records of the
  // elements answered are written beside the posts: once both are done, the only call left
  // to take a connection is the record of the element whose answer is late.
  ASSERT_TRUE(test::WaitUntil([&] { return RecordedAllAcceptedBut("caixas", expected.at("caixas"), idPk); }, EventLimit))
      << client->Output();
  ASSERT_TRUE(test::WaitUntil([&] { return ServerConnectionsInUse() == 0; }, EventLimit)) << client->Output();
  auto holder = HoldElementRow("tb_ap_prod_caixas", "id_tb_ap_prod_caixas", "id_integracao_caixas", idPk);
  FSandbox->CutDelaysShort();
  ASSERT_TRUE(test::WaitUntil([&] { return ServerConnectionsInUse() > 0; }, EventLimit)) << client->Output();
  client->Kill();
  ASSERT_TRUE(RecordedElementId("caixas", idPk).empty()) << "the record waits for the held row";
  holder->Rollback();
  ASSERT_TRUE(test::WaitUntil([&] { return ServerConnectionsInUse() == 0; }, EventLimit));
  Faults({});
  EXPECT_FALSE(RecordedElementId("caixas", idPk).empty()) << "the record landed after the client was gone";
  ExpectNothingRecordedThatTheServiceLacks(id, expected, false);

  const std::int64_t caixasPosted = FSandbox->ReceivedCount("caixas");
  const std::int64_t unrecorded = Unrecorded("caixas", expected.at("caixas"));
  ExpectRun(0, 0, "the dead send's claim taken over");
  EXPECT_EQ(FSandbox->ReceivedCount("caixas") - caixasPosted, unrecorded) << "only the boxes not yet recorded are posted";
  ExpectEachRecordAcceptedOnce(expected);
  ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
}

// The application server gone while the service accepts an element: the send cannot
// record it, nor release its claim, and stops; with a new server the next run takes the
// claim of the process that is gone over and repeats that one post under its key.
void DeliveryFaultMatrixTest::KillTheServerMidSend() {
  const double id = PackageOf(0);
  const auto expected = Records(id);
  Faults({"stage=caixas;element=2;delay=60000"}, expected);
  auto client = StartClient(0);
  ASSERT_TRUE(test::WaitUntil([&] { return FSandbox->ReceivedCount("caixas") >= 2; }, EventLimit)) << client->Output();
  StopServer();
  FSandbox->CutDelaysShort();
  EXPECT_EQ(client->Wait(), 1) << client->Output();
  EXPECT_THAT(client->Output(), HasSubstr("Resumo: "));
  Faults({});
  StartServer();
  ExpectNothingRecordedThatTheServiceLacks(id, expected, false);
  ExpectRun(0, 0, "with a new server");
  ExpectEachRecordAcceptedOnce(expected);
  ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
}

// The ERP refuses writes for a moment, just as the service accepts the animals: the send
// stops; once the ERP takes writes again the same server sends the rest.
void DeliveryFaultMatrixTest::MakeTheErpReadOnlyForAMoment() {
  const double id = PackageOf(0);
  const auto expected = Records(id);
  Faults({"stage=animais;delay=60000;count=1"});
  auto client = StartClient(0);
  ASSERT_TRUE(test::WaitUntil([&] { return FSandbox->ReceivedCount("animais") >= 1; }, EventLimit)) << client->Output();
  SetErpWritable(false);
  FSandbox->CutDelaysShort();
  const int status = client->Wait();
  SetErpWritable(true);
  EXPECT_EQ(status, 1) << client->Output();
  Faults({});
  ExpectRun(0, 0, "the ERP writable again, the same server");
  ExpectEachRecordAcceptedOnce(expected);
  ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
}

// Two sends of the same day started together: one sends, the other is refused or finds
// nothing left to send.
void DeliveryFaultMatrixTest::StartTwoSendsTogether() {
  const double id = PackageOf(0);
  const auto expected = Records(id);
  auto first = StartClient(0);
  auto second = StartClient(0);
  const int statuses[] = {first->Wait(), second->Wait()};
  const std::string outputs[] = {first->Output(), second->Output()};
  EXPECT_GE(std::count(std::begin(statuses), std::end(statuses), 0), 1) << outputs[0] << outputs[1];
  for (std::size_t i = 0; i < 2; ++i) {
    if (statuses[i] == 0) continue;
    EXPECT_EQ(statuses[i], 1);
    EXPECT_THAT(outputs[i], HasSubstr("sendo enviado")) << outputs[i];
  }
  ExpectEachRecordAcceptedOnce(expected);
  ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
}

// A service whose body limit lies between the escalas and the animais arrays, and a server
// whose own limit the send log of those two exceeds: the service refuses the animals (413),
// naming the stage and the size, the send ends as not sent, and the package row is written
// whole, its log without the bodies; the claim is released, so that the next run, with the
// limits raised, sends the rest at once.
void DeliveryFaultMatrixTest::PostABodyOverTheServiceLimit() {
  const double id = PackageOf(0);
  const auto expected = Records(id);
  const auto bodyOf = [&](const char* stage) {
    TJsonValue array = TJsonValue::Array();
    for (const TJsonValue& record : expected.at(stage)) array.Add(record);
    return EncodeRequestBody(array).size();
  };
  const std::size_t escalas = bodyOf("escalas");
  const std::size_t animais = bodyOf("animais");
  ASSERT_LT(escalas, animais);
  ASSERT_GT(animais, 4096u) << "the server's limit must leave room for its ordinary calls";
  StartSandbox(animais - 1);
  RestartServerWithBodyLimit(animais);
  FCaseMark = FSandbox->Journal().size();

  ExpectRun(0, 1, "the animals refused by their size");
  const std::string refusal = MsgTamanhoRecusado("animais", animais);
  EXPECT_THAT(FLastOutput, HasSubstr("[Erro] " + refusal));
  EXPECT_THAT(FLastOutput, HasSubstr("Aviso: o servidor de aplicação recusou o log do envio"));
  EXPECT_THAT(FLastOutput, HasSubstr("Resumo: pacote de " + DaysAgo(0).ToDateText() + " não enviado: " + refusal));
  TMemTable row = PackageRow(id);
  EXPECT_EQ(row.FieldByName("ENVIADO").AsInteger(), 0);
  EXPECT_EQ(row.FieldByName("INTEGRACAO_ESCALA").AsInteger(), 1);
  EXPECT_EQ(row.FieldByName("INTEGRACAO_ANIMAIS").AsInteger(), 0);
  EXPECT_FALSE(row.FieldByName("DATA_ENVIO").IsNull());
  const TJsonValue log = TJsonValue::Parse(row.FieldByName("LOG_ENVIO").AsString());
  ASSERT_EQ(log.Size(), 2u);
  EXPECT_EQ(log.Items()[1].Get("animais").Items()[1].Get("request_animais").AsString(),
            MsgCorpoNaoGravado(animais));
  ExpectNothingRecordedThatTheServiceLacks(id, expected, false);

  StartSandbox();
  RestartServerWithBodyLimit(0);
  ExpectRun(0, 0, "the limits raised, and the claim released by the run before");
  ExpectEachRecordAcceptedOnce(expected);
  ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
}

// "Reprocessar Coleta" pressed while the package is being sent: refused while the send
// holds it, and the send goes on with the rows it fetched.
void DeliveryFaultMatrixTest::ReprocessDuringASend() {
  const double id = PackageOf(0);
  const auto expected = Records(id);
  FCaseMark = FSandbox->Journal().size();
  const std::int64_t before = FSandbox->ReceivedCount("caixas");
  Faults({"stage=caixas;element=2;delay=60000"}, expected);
  auto client = StartClient(0);
  ASSERT_TRUE(test::WaitUntil([&] { return FSandbox->ReceivedCount("caixas") >= before + 2; }, EventLimit)) << client->Output();
  try {
    Check().ReprocessarData(Check().GetEmpresaDefault(Erp().Login().Email), DaysAgo(0));
    ADD_FAILURE() << "the package was rebuilt under its send";
  } catch (const ERestError& refusal) {
    EXPECT_THAT(refusal.what(), HasSubstr("não pode ser reprocessado agora"));
  }
  FSandbox->CutDelaysShort();
  EXPECT_EQ(client->Wait(), 0) << client->Output();
  ExpectEachRecordAcceptedOnce(expected);
  ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
}

// Every box answered later than a third of the claim, the send lasting longer than the
// claim: the claim is renewed while the posts wait, and no second send joins.
void DeliveryFaultMatrixTest::ClaimShorterThanTheSend() {
  const double id = PackageOf(0);
  const auto expected = Records(id);
  FCaseMark = FSandbox->Journal().size();
  Faults({"stage=caixas;delay=" + std::to_string(ClaimSeconds * 600)});
  auto first = StartClient(0);
  ASSERT_TRUE(test::WaitUntil([&] { return FSandbox->ReceivedCount("caixas") >= 2; }, EventLimit)) << first->Output();
  EXPECT_EQ(RunClient(0), 1) << FLastOutput;
  EXPECT_THAT(FLastOutput, HasSubstr("sendo enviado"));
  EXPECT_EQ(first->Wait(), 0) << first->Output();
  ExpectEachRecordAcceptedOnce(expected);
  ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
}

// The client stopped (a closed lid) while it waits to post a box again, past its claim; a
// second send takes the lapsed claim and sends the rest. Let go on, the first finds its
// claim gone before it posts again, records nothing and stops.
void DeliveryFaultMatrixTest::PauseTheClientPastItsClaim() {
  const double id = PackageOf(0);
  const auto expected = Records(id);
  FCaseMark = FSandbox->Journal().size();
  const std::int64_t before = FSandbox->ReceivedCount("caixas");
  Faults({"stage=caixas;element=2;status=503;retry_after=" + std::to_string(ClaimSeconds / 2)}, expected);
  auto paused = StartClient(0);
  ASSERT_TRUE(test::WaitUntil([&] { return FSandbox->ReceivedCount("caixas") >= before + 2; }, EventLimit)) << paused->Output();
  // Paused once the records of what was answered have caught up with the posts.
  const std::int64_t refused = IdPkOf(expected.at("caixas").at(1));
  ASSERT_TRUE(test::WaitUntil([&] { return RecordedAllAcceptedBut("caixas", expected.at("caixas"), refused); }, EventLimit))
      << paused->Output();
  paused->Pause();
  ASSERT_TRUE(test::WaitUntil([&] { return !ClaimLive(id); }, std::chrono::seconds(3 * ClaimSeconds)));
  Faults({});
  ExpectRun(0, 0, "a second send once the paused one's claim lapsed");
  paused->Resume();
  EXPECT_EQ(paused->Wait(), 1) << paused->Output();
  EXPECT_THAT(paused->Output(), HasSubstr("não é mais deste envio"));
  ExpectEachRecordAcceptedOnce(expected);
  ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
}

// Two servers on one ERP, the second's clock an hour ahead: a send through the first holds
// the package, and one through the second is refused all the same.
void DeliveryFaultMatrixTest::SendThroughTwoServersWhoseClocksDisagree() {
  const double id = PackageOf(0);
  const auto expected = Records(id);
  FCaseMark = FSandbox->Journal().size();
  test::TTestServer first(Erp().ConfigFile(), Erp().Login());
  Server().Database().SetClock([] { return std::chrono::system_clock::now() + std::chrono::hours(1); });
  const std::int64_t before = FSandbox->ReceivedCount("caixas");
  Faults({"stage=caixas;element=2;delay=60000"}, expected);
  auto sending = StartClient(0, first.Port());
  ASSERT_TRUE(test::WaitUntil([&] { return FSandbox->ReceivedCount("caixas") >= before + 2; }, EventLimit)) << sending->Output();
  EXPECT_EQ(RunClient(0), 1) << "through the server whose clock is ahead\n" << FLastOutput;
  EXPECT_THAT(FLastOutput, HasSubstr("sendo enviado"));
  FSandbox->CutDelaysShort();
  EXPECT_EQ(sending->Wait(), 0) << sending->Output();
  ExpectEachRecordAcceptedOnce(expected);
  ExpectNothingRecordedThatTheServiceLacks(id, expected, true);
}

// The same faults against a service that ignores Idempotency-Key.
class DeliveryWithoutIdempotencyTest : public DeliveryFaultMatrixTest {
protected:
  bool HonourIdempotency() const override { return false; }
};

void DeliveryFaultMatrixTest::RefuseWithoutIdempotencyAndSendTheRestLater() {
  RunCases({
      {"500 on the desossas array", {"stage=desossas;status=500;count=1"}, 1},
      {"HTML 503 on the second box", {"stage=caixas;element=2;status=503;body=<html><body>Indisponivel</body></html>"}, 1},
      {"200 without a receipt on a processing order", {"stage=processados;element=2;status=200;body=<html>ok</html>"}, 1},
      {"an element accepted, answered after the time-out", {"stage=caixas;element=1;late=4000"}, 0, 1, "caixas"},
  });
}

// The same faults with the client's window of four element posts in flight.
class DeliveryThroughAWindowTest : public DeliveryFaultMatrixTest {
protected:
  int ParallelPosts() const override { return 4; }
};

class DeliveryWithoutIdempotencyThroughAWindowTest : public DeliveryWithoutIdempotencyTest {
protected:
  int ParallelPosts() const override { return 4; }
};

TEST_P(DeliveryFaultMatrixTest, RefusalsStopTheSendAndTheNextRunSendsOnlyTheRest) { RefuseAndSendTheRestLater(); }
TEST_P(DeliveryFaultMatrixTest, WhatTheServiceDidNotReceiveIsTriedAgainWithinTheRun) { RetryWhatTheServiceDidNotReceive(); }
TEST_P(DeliveryFaultMatrixTest, AClientKilledAtAnyPointLeavesAtMostTheInFlightPostToRepeatUnderItsKey) { KillTheClientAtEachPoint(); }
TEST_P(DeliveryFaultMatrixTest, AClientKilledWhileTheServerRecordsAnElementLeavesItRecorded) { KillTheClientWhileTheServerRecords(); }
TEST_P(DeliveryFaultMatrixTest, AServerKilledMidSendLosesNothingAndSendsNothingTwice) { KillTheServerMidSend(); }
TEST_P(DeliveryFaultMatrixTest, AnErpReadOnlyForAMomentNeedsNoServerRestart) { MakeTheErpReadOnlyForAMoment(); }
TEST_P(DeliveryFaultMatrixTest, TwoSendsOfOneDayStartedTogetherSendEachRecordOnce) { StartTwoSendsTogether(); }
TEST_P(DeliveryFaultMatrixTest, ABodyOverTheServiceLimitEndsTheSendAndTheRowSaysSo) { PostABodyOverTheServiceLimit(); }

TEST_P(DeliveryThroughAWindowTest, RefusalsStopTheSendAndTheNextRunSendsOnlyTheRest) { RefuseAndSendTheRestLater(); }
TEST_P(DeliveryThroughAWindowTest, WhatTheServiceDidNotReceiveIsTriedAgainWithinTheRun) { RetryWhatTheServiceDidNotReceive(); }
TEST_P(DeliveryThroughAWindowTest, AClientKilledAtAnyPointLeavesAtMostTheInFlightPostToRepeatUnderItsKey) { KillTheClientAtEachPoint(); }
TEST_P(DeliveryThroughAWindowTest, AClientKilledWhileTheServerRecordsAnElementLeavesItRecorded) { KillTheClientWhileTheServerRecords(); }
TEST_P(DeliveryThroughAWindowTest, AServerKilledMidSendLosesNothingAndSendsNothingTwice) { KillTheServerMidSend(); }
TEST_P(DeliveryThroughAWindowTest, AnErpReadOnlyForAMomentNeedsNoServerRestart) { MakeTheErpReadOnlyForAMoment(); }
TEST_P(DeliveryThroughAWindowTest, TwoSendsOfOneDayStartedTogetherSendEachRecordOnce) { StartTwoSendsTogether(); }
TEST_P(DeliveryThroughAWindowTest, ABodyOverTheServiceLimitEndsTheSendAndTheRowSaysSo) { PostABodyOverTheServiceLimit(); }

TEST_P(DeliveryWithoutIdempotencyTest, RefusalsStopTheSendAndTheNextRunSendsOnlyTheRest) { RefuseWithoutIdempotencyAndSendTheRestLater(); }
TEST_P(DeliveryWithoutIdempotencyTest, AKilledClientLeavesOnlyThePostInFlightToBeTakenTwice) { KillTheClientAtEachPoint(); }
TEST_P(DeliveryWithoutIdempotencyTest, TwoSendsOfOneDayStartedTogetherSendEachRecordOnce) { StartTwoSendsTogether(); }
TEST_P(DeliveryWithoutIdempotencyTest, AReprocessDuringASendIsRefusedAndNothingGoesTwice) { ReprocessDuringASend(); }
TEST_P(DeliveryWithoutIdempotencyTest, AClaimShorterThanTheSendIsRenewedAndNoSecondSendJoins) { ClaimShorterThanTheSend(); }
TEST_P(DeliveryWithoutIdempotencyTest, AClientPausedPastItsClaimPostsNothingMoreWhenItGoesOn) { PauseTheClientPastItsClaim(); }
TEST_P(DeliveryWithoutIdempotencyTest, AServerClockAheadOfAnothersLetsNoSecondSendJoin) { SendThroughTwoServersWhoseClocksDisagree(); }

TEST_P(DeliveryWithoutIdempotencyThroughAWindowTest, RefusalsStopTheSendAndTheNextRunSendsOnlyTheRest) { RefuseWithoutIdempotencyAndSendTheRestLater(); }
TEST_P(DeliveryWithoutIdempotencyThroughAWindowTest, AKilledClientLeavesOnlyThePostInFlightToBeTakenTwice) { KillTheClientAtEachPoint(); }
TEST_P(DeliveryWithoutIdempotencyThroughAWindowTest, TwoSendsOfOneDayStartedTogetherSendEachRecordOnce) { StartTwoSendsTogether(); }
TEST_P(DeliveryWithoutIdempotencyThroughAWindowTest, AReprocessDuringASendIsRefusedAndNothingGoesTwice) { ReprocessDuringASend(); }
TEST_P(DeliveryWithoutIdempotencyThroughAWindowTest, AClaimShorterThanTheSendIsRenewedAndNoSecondSendJoins) { ClaimShorterThanTheSend(); }
TEST_P(DeliveryWithoutIdempotencyThroughAWindowTest, AClientPausedPastItsClaimPostsNothingMoreWhenItGoesOn) { PauseTheClientPastItsClaim(); }
TEST_P(DeliveryWithoutIdempotencyThroughAWindowTest, AServerClockAheadOfAnothersLetsNoSecondSendJoin) { SendThroughTwoServersWhoseClocksDisagree(); }

INSTANTIATE_TEST_SUITE_P(Engines, DeliveryFaultMatrixTest, test::AllEnginesAndOdbc, test::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, DeliveryThroughAWindowTest, test::AllEngines, test::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, DeliveryWithoutIdempotencyTest, test::AllEngines, test::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, DeliveryWithoutIdempotencyThroughAWindowTest, test::AllEngines, test::EngineParamName);

}  // namespace
}  // namespace korvane
