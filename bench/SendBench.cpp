// The unattended send of one scale package (thousands of processed products, boxes and
// shipments posted one by one) from the real server to the sandbox service, beside a bare
// keep-alive loop that posts the same bodies (the three whole-array stages, then every
// element) to the same sandbox, each with an Idempotency-Key of its own as the send's posts
// carry one (the service's work for a key is the service's; `send_rate_to_keyless_loop_rate`
// is the ratio against the same loop without keys). Reported:
// elements per second of each, the send's own time per element beyond the service's
// answers ((send time - loop time) / elements), application-server calls per element, and
// the ratio of the two rates (what fetching, write-back and the send log cost), and the
// time of the per-element stages (`element_stages_s`, from the first one's line to the last
// one's mark) beside the loop's element posts (`element_stages_vs_loop`: loop over send), and
// the send's time before them (`before_element_stages_s`: the fetches, the token and the
// whole-array stages) and after them (`after_element_stages_s`: the write-back).
//
//   BM_UnattendedSend/sqlite           SQLite ERP, loopback sandbox answering at once
//   BM_UnattendedSend/postgresql       PostgreSQL ERP (KORVANE_TEST_PG; skipped without it)
//   BM_UnattendedSend/sqlite_latency   SQLite ERP, the sandbox answering each request after
//                                      a service's latency (KORVANE_SEND_BENCH_LATENCY_MS)
//   BM_UnattendedSend/day              a large plant's whole day on SQLite: 100,000 animals
//                                      and 4,000 per-element records, service answering at once
//   BM_UnattendedSend/day_latency      the same day, the service answering after its latency
//   BM_UnattendedSend/day_window4, /day_latency_window4
//                                      the same two with a window of four element posts in
//                                      flight (api_parallel_posts 4)
//   BM_LargePayloadsResident           that day's animals payload fetched 16 times, four at
//                                      once, from the server program (korvane) run on the
//                                      same ERP: its resident memory before, after the first
//                                      four and after the last four
//   BM_PayloadOverHttp                 that day's AnimaisAbate and Caixas payloads fetched from
//                                      the server program, each beside the raw SELECT of the
//                                      same rows read through the database layer (rows read
//                                      and dropped), in turn; `<stage>_vs_select` is the
//                                      median of the fetch's time over the SELECT's
//
// The day cases send through the server program (korvane) run on the same ERP as a process
// of its own, and raise its and the sandbox's body limits to fit the day's largest bodies
// (about 75 MB of animals, the send log twice that). `peak_resident_mb` is this process's
// peak resident memory when the case ends (the send and the sandbox, the seeding too);
// `server_peak_resident_mb` the server program's, and `server_peak_vs_largest_payload` that
// over the largest stage's bodies; `server_resident_after_mb` its resident memory once the
// send is over, and `writeback_server_ms` the time the server took for the send log's
// write-back (the longest ApplyClaimedChanges: the element records' batches are calls of
// it too; from the first byte of its request to its answer).
//
//   bench_SendBench [--benchmark_filter=…]
//   KORVANE_SEND_BENCH_ANIMALS          animals of the day (default 5000; about as many boxes)
//   KORVANE_SEND_BENCH_ELEMENTS         the package's per-element items (default 3000: a third
//                                       each processing orders, box records and shipments)
//   KORVANE_SEND_BENCH_LATENCY_ELEMENTS the same for the latency case (default: as above; the
//                                       case lasts about elements x 2 x the latency)
//   KORVANE_SEND_BENCH_LATENCY_MS       the service's latency (default 20)
//   KORVANE_SEND_BENCH_LINES            set: each send line and mark on stderr with its time
//                                       since the send's first line
//   KORVANE_SEND_BENCH_SERVER           the server program BM_LargePayloadsResident runs
//                                       (default: the korvane of this build)
//   KORVANE_TEST_PG                     libpq string of a PostgreSQL superuser, as the tests
//                                       take it (eval "$(scripts/pg-test.sh start)"); each
//                                       run makes a database of its own and drops it

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "client/sending/SendPackagesClass.h"
#include "client/sending/UnattendedRun.h"
#include "client/shell/Messages.h"
#include "tools/korvane-erp/lib/ErpConfig.h"
#include "tools/korvane-erp/lib/ErpInit.h"
#include "tools/korvane-erp/lib/ErpSeed.h"
#include "tools/korvane-erp/lib/ErpTarget.h"
#include "platform/db/Query.h"
#include "server/host/lib/ServerHost.h"
#include "server/traceability/payload/PayloadBuilder.h"
#include "server/traceability/payload/StagePayloads.h"
#include "tools/traceability-sandbox/lib/SandboxServer.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace korvane;
namespace fs = std::filesystem;

constexpr const char* ApiUser = "bench-user";
constexpr const char* ApiPassword = "bench-password";
constexpr const char* PostgresVariable = "KORVANE_TEST_PG";

fs::path MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "korvane-send-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

int FromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

enum class TEngine { Sqlite, Postgres };

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// A whole day's sizes: its animals and its per-element records (a third of each kind).
struct TDaySize {
  int Animals = 0;
  int Elements = 0;
};
constexpr TDaySize LargePlantDay{100000, 4000};
constexpr std::size_t LargeBodyBytes = 1024ULL * 1024 * 1024;

// One case of the benchmark: the ERP's engine, the service's latency, the day's size
// (empty: the environment's, else 5,000 animals and 3,000 records).
struct TSendCase {
  TEngine Engine = TEngine::Sqlite;
  bool ServiceLatency = false;
  std::optional<TDaySize> Day;
  int ParallelPosts = 1;  // the client's window of element posts

  int LatencyMs() const { return ServiceLatency ? FromEnvironment("KORVANE_SEND_BENCH_LATENCY_MS", 20) : 0; }
  int Animals() const { return Day ? Day->Animals : FromEnvironment("KORVANE_SEND_BENCH_ANIMALS", 5000); }
  int ElementRowsPerStage() const {
    if (Day) return std::max(1, Day->Elements / 3);
    const int elements = FromEnvironment("KORVANE_SEND_BENCH_ELEMENTS", 3000);
    return std::max(1, (ServiceLatency ? FromEnvironment("KORVANE_SEND_BENCH_LATENCY_ELEMENTS", elements) : elements) / 3);
  }
  std::size_t MaxBodyBytes() const { return Day ? LargeBodyBytes : TRestServerSettings().MaxBodyBytes; }
};

// A line of a process's status in MiB ("VmRSS", "VmHWM"), 0 where the system does not tell.
double StatusMb(std::string_view name, const std::string& file = "/proc/self/status") {
  std::ifstream status(file);
  std::string line;
  while (std::getline(status, line))
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
      return std::atof(line.c_str() + name.size() + 1) / 1024.0;
  return 0;
}
double PeakResidentMb() { return StatusMb("VmHWM"); }

// Runs one statement on the PostgreSQL server of the administrator's libpq string.
void RunAdminStatement(const std::string& connInfo, const std::string& sql) {
  PGconn* connection = PQconnectdb(connInfo.c_str());
  std::string error;
  if (PQstatus(connection) != CONNECTION_OK) {
    error = PQerrorMessage(connection);
  } else {
    PGresult* result = PQexec(connection, sql.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK) error = PQresultErrorMessage(result);
    PQclear(result);
  }
  PQfinish(connection);
  if (!error.empty()) throw std::runtime_error(sql + ": " + error);
}

// A database of its own on the PostgreSQL server of KORVANE_TEST_PG, dropped at the end.
class TBenchDatabase {
public:
  explicit TBenchDatabase(std::string adminConnInfo)
      : FAdmin(std::move(adminConnInfo)), FName("kvbench_" + std::to_string(::getpid()) + "_" + std::to_string(Next())) {
    RunAdminStatement(FAdmin, "CREATE DATABASE " + FName);
  }
  ~TBenchDatabase() {
    try {
      RunAdminStatement(FAdmin, "DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)");
    } catch (const std::exception& error) {
      std::fprintf(stderr, "The benchmark database %s was left behind: %s\n", FName.c_str(), error.what());
    }
  }
  TBenchDatabase(const TBenchDatabase&) = delete;
  TBenchDatabase& operator=(const TBenchDatabase&) = delete;

  // A later dbname wins in a libpq string.
  std::string ConnInfo() const { return FAdmin + " dbname=" + FName; }
  const std::string& Name() const { return FName; }

private:
  static int Next() {
    static std::atomic<int> counter{0};
    return counter++;
  }
  std::string FAdmin;
  std::string FName;
};

// The role and the users-connection account are cluster-wide on PostgreSQL: the same
// passwords as the tests give them, so that a benchmark run against the tests' server
// does not lock a test process out.
erp::TErpInitOptions InitOptions(TEngine engine) {
  erp::TErpInitOptions options;
  if (engine == TEngine::Postgres) {
    options.UsersPassword = "kvtestuserspassword0000020";
    options.RolePassword = "KORVANETESTROLEPASSWORD000029";
  }
  return options;
}

// A login of its own (database users are cluster-wide on PostgreSQL).
erp::TErpLogin BenchLogin(const std::string& name) {
  std::string dbUser = "KV_" + name;
  std::transform(dbUser.begin(), dbUser.end(), dbUser.begin(), [](unsigned char c) { return std::toupper(c); });
  return {name + "@plant.test", dbUser, "Senha-" + name + "-bench", std::nullopt, {}};
}

// Counts the application server's remote calls from its request log lines.
class TCallCounter : public spdlog::sinks::base_sink<std::mutex> {
public:
  std::atomic<std::int64_t> Calls{0};

protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    if (std::string_view(message.payload.data(), message.payload.size()).find("/datasnap/rest/") !=
        std::string_view::npos)
      ++Calls;
  }
  void flush_() override {}
};

// The server program on the rig's ERP as a process of its own, so that its resident
// memory is its own; stopped with SIGTERM at the end.
class TServerProcess {
public:
  explicit TServerProcess(const fs::path& dir) : FLog(dir / "server.log") {
    const std::string config = (dir / "config.ini").string();
    FPid = ::fork();
    if (FPid == 0) {
      const int log = ::open(FLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(log, 1);
      ::dup2(log, 2);
      const char* program = std::getenv("KORVANE_SEND_BENCH_SERVER");
      if (!program || !*program) program = KORVANE_SERVER_PROGRAM;
      ::execl(program, program, "--headless", "--port", "0", "--config", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (FPid < 0) throw std::runtime_error("cannot start the server program");
    const auto deadline = TClock::now() + std::chrono::seconds(30);
    while (FPort == 0 && TClock::now() < deadline) {
      std::ifstream log(FLog);
      std::string line;
      while (std::getline(log, line))
        if (const auto at = line.find("Listening on port "); at != std::string::npos) FPort = std::atoi(line.c_str() + at + 18);
      if (FPort == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (FPort == 0) throw std::runtime_error("the server program did not start: see " + FLog.string());
  }
  ~TServerProcess() {
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::waitpid(FPid, &status, 0);
  }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  int Port() const { return FPort; }
  // Remote calls served so far, counted from its request log lines.
  std::int64_t Calls() const {
    std::ifstream log(FLog);
    std::int64_t calls = 0;
    for (std::string line; std::getline(log, line);) calls += line.find("/datasnap/rest/") != std::string::npos;
    return calls;
  }
  // The time the longest call of that method took at the server, its body's reading
  // included, in milliseconds, from its request log lines ("POST …Method… 200 12.5 ms from …").
  double LongestCallMs(std::string_view method) const {
    std::ifstream log(FLog);
    double longest = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.find(method) == std::string::npos) continue;
      const std::size_t unit = line.find(" ms from ");
      const std::size_t number = unit == std::string::npos ? unit : line.rfind(' ', unit - 1);
      if (number != std::string::npos) longest = std::max(longest, std::atof(line.c_str() + number + 1));
    }
    return longest;
  }
  double ResidentMb() const { return StatusMb("VmRSS", "/proc/" + std::to_string(FPid) + "/status"); }
  double PeakResidentMb() const { return StatusMb("VmHWM", "/proc/" + std::to_string(FPid) + "/status"); }
  // The processor time it has taken so far, user and system, in seconds.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(FPid) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::atof(field.c_str());  // utime, stime
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

private:
  fs::path FLog;
  pid_t FPid = -1;
  int FPort = 0;
};

// A scale ERP with one pending package (today's), its server on loopback and the sandbox.
struct TSendRig {
  fs::path Dir = MakeTempDir();
  std::unique_ptr<TBenchDatabase> Database;
  erp::TErpTarget Target;
  erp::TSeedResult Seeded;
  std::unique_ptr<TServerContainer1> Container;
  std::unique_ptr<TServerHost> Host;
  std::unique_ptr<sandbox::TSandboxServer> Sandbox;
  std::shared_ptr<TCallCounter> Counter = std::make_shared<TCallCounter>();
  std::unique_ptr<TServerProcess> Program;  // the day cases' server, a process of its own
  int ParallelPosts = 1;

  TSendRig(const TSendCase& sendCase, const std::string& pgAdmin) : ParallelPosts(sendCase.ParallelPosts) {
    if (sendCase.Engine == TEngine::Postgres) {
      Database = std::make_unique<TBenchDatabase>(pgAdmin);
      Target = erp::TErpTarget::Parse("postgresql:" + Database->ConnInfo());
    } else {
      Target = erp::TErpTarget::Parse("sqlite3:" + (Dir / "erp").string());
    }
    erp::InitErp(Target, InitOptions(sendCase.Engine));
    erp::TSeedOptions seed;
    seed.Kind = erp::TSeedKind::Scale;
    seed.AnimalsPerDay = sendCase.Animals();
    seed.ElementRowsPerDay = sendCase.ElementRowsPerStage();
    seed.Days = 1;
    seed.EndDate = TDateTime::Now().DateOnly();
    seed.Login = BenchLogin(Database ? Database->Name() : std::string("sendbench"));
    Seeded = erp::SeedErp(Target, seed);
    erp::WriteServerConfig(Target, Dir / "config.ini");
    spdlog::default_logger()->sinks() = {Counter};
    Container = std::make_unique<TServerContainer1>(Dir / "config.ini");
    TRestServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    settings.MaxBodyBytes = sendCase.MaxBodyBytes();
    Host = std::make_unique<TServerHost>(*Container, settings, TWebModule1(Dir));
    Host->Start(0);
    if (sendCase.Day) {
      // Its request lines at the level it logs, for the calls' count and the write-back's time.
      std::ofstream(Dir / "config.ini", std::ios::app)
          << "\n[Listener]\nMaxBodyBytes=" << sendCase.MaxBodyBytes() << "\n\n[Log]\nRequests=info\n";
      Program = std::make_unique<TServerProcess>(Dir);
    }
    sandbox::TSandboxOptions options;
    options.DataDir = Dir / "sandbox";
    options.User = ApiUser;
    options.Password = ApiPassword;
    options.Faults = LatencyRules(sendCase.LatencyMs());
    options.MaxBodyBytes = sendCase.MaxBodyBytes();
    Sandbox = std::make_unique<sandbox::TSandboxServer>(options);
    Sandbox->Start();
  }
  ~TSendRig() {
    Program.reset();
    Sandbox->Stop();
    Host->Stop();
    Host.reset();
    Container.reset();
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }

  // Every request of the service waits that long before it is handled.
  static std::vector<sandbox::TFaultRule> LatencyRules(int milliseconds) {
    if (milliseconds <= 0) return {};
    std::string error;
    const std::optional<sandbox::TFaultRule> rule = sandbox::ParseFaultRule("delay=" + std::to_string(milliseconds), &error);
    if (!rule) throw std::runtime_error("the latency rule: " + error);
    return {*rule};
  }

  int ServerPort() const { return Program ? Program->Port() : Host->Port(); }
  std::int64_t ServerCalls() const { return Program ? Program->Calls() : Counter->Calls.load(); }

  TTraceabilitySettings Api() const {
    TTraceabilitySettings settings;
    settings.BaseUrl = Sandbox->ApiUrl();
    settings.User = ApiUser;
    settings.Password = ApiPassword;
    settings.Http.CaCertFile = Sandbox->CertificateFile().string();
    settings.ParallelPosts = ParallelPosts;
    return settings;
  }

  fs::path ConfigFile() const {
    const fs::path file = Dir / "ekorvane.json";
    std::ofstream(file) << R"({"porta":)" << ServerPort() << R"(,"usuario":")" << Seeded.Login.Email
                        << R"(","senha":")" << Seeded.Login.Password
                        << R"(","servidor":"127.0.0.1","intervalodias":0,"ssl":0,"dev":1})";
    return file;
  }

  std::int64_t AcceptedElements() const {
    std::int64_t count = 0;
    for (const TStage& stage : StageList)
      if (stage.Posting == TStagePosting::PerElement) count += Sandbox->AcceptedCount(stage.Resource);
    return count;
  }
};


struct TPost {
  std::string Path;
  std::string Body;
  std::string IdempotencyKey;  // as the send makes one, but for a package of its own
};

// Where each stage's payload comes from, in the order of StageList.
constexpr TJsonValue (TKorvaneClient::*StagePayloads[])(double) = {
    &TKorvaneClient::EscalaAbate, &TKorvaneClient::AnimaisAbate, &TKorvaneClient::Desossas,
    &TKorvaneClient::Processados, &TKorvaneClient::Caixas,       &TKorvaneClient::Movimentacoes};
static_assert(std::size(StagePayloads) == StageCount);

// Every body the send posts, in sending order, as the send posts them: a whole-array
// stage's payload at once, a per-element stage's elements one by one.
std::vector<TPost> PackagePosts(TSendRig& rig) {
  TClientModuleKorvane module;
  module.SetLogonSettings({"127.0.0.1", rig.ServerPort(), rig.Seeded.Login.Email, rig.Seeded.Login.Password, false, true});
  TKorvaneClient& server = module.CRMClient();
  TMemTable list;
  module.LoadTable(list, server.PacotesPendentes(server.GetEmpresaDefault(rig.Seeded.Login.Email)));
  const double id = list.FieldByName("ID_TB_APURACAO").AsFloat();
  // Keys the send never makes (another package), so that the service does for each of the
  // loop's posts what it does for a new post of the send.
  const auto key = [](std::string_view stage, std::string_view element, const std::string& body) {
    return IdempotencyKey(0, -1, stage, element, body);
  };
  std::vector<TPost> posts;
  for (std::size_t s = 0; s < StageCount; ++s) {
    const TJsonValue payload = (server.*StagePayloads[s])(id);
    const std::string_view stage = StageList[s].Resource;
    const std::string path = "/api/v4/" + std::string(stage);
    if (StageList[s].Posting == TStagePosting::WholeArray) {
      std::string body = EncodeRequestBody(payload);
      posts.push_back({path, body, key(stage, "array", body)});
      continue;
    }
    for (const TJsonValue& element : payload.Items()) {
      std::string body = EncodeRequestBody(element);
      posts.push_back({path, body, key(stage, element.Get("campo_livre").Get("id_pk").NumberText(), body)});
    }
  }
  return posts;
}

// The size of the largest stage's bodies together, in MiB.
double LargestPayloadMb(const std::vector<TPost>& posts) {
  std::map<std::string, std::size_t> bytes;
  for (const TPost& post : posts) bytes[post.Path] += post.Body.size();
  std::size_t largest = 0;
  for (const auto& [path, size] : bytes) largest = std::max(largest, size);
  return static_cast<double>(largest) / (1024.0 * 1024.0);
}

std::size_t ElementCount(const std::vector<TPost>& posts) {
  std::size_t arrays = 0;
  for (const TStage& stage : StageList) arrays += stage.Posting == TStagePosting::WholeArray;
  return posts.size() - arrays;
}

// How long the bare loop took: all of it, and its per-element posts.
struct TLoopTimes {
  TClock::duration Whole{};
  TClock::duration Elements{};
};

// The same bodies from one keep-alive client with one token, nothing else, one at a time;
// each with an Idempotency-Key of its own when `withKeys`, as the send posts them.
TLoopTimes KeepAliveLoop(TSendRig& rig, const std::vector<TPost>& posts, bool withKeys) {
  httplib::SSLClient client("127.0.0.1", rig.Sandbox->Port());
  client.set_ca_cert_path(rig.Sandbox->CertificateFile().c_str());
  client.enable_server_certificate_verification(true);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const auto auth = client.Post("/api/v4/autenticacao", R"({"username":"bench-user","password":"bench-password"})",
                                "application/json");
  if (!auth || auth->status != 200) throw std::runtime_error("the sandbox gave no token");
  const httplib::Headers headers{
      {"Authorization", "Bearer " + TJsonValue::Parse(auth->body).Get("access_token").AsString()}};
  const auto start = TClock::now();
  std::optional<TClock::time_point> elementsStart;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    if (i == posts.size() - ElementCount(posts)) elementsStart = TClock::now();
    httplib::Headers postHeaders = headers;
    if (withKeys) postHeaders.emplace("Idempotency-Key", posts[i].IdempotencyKey);
    auto result = client.Post(posts[i].Path, postHeaders, posts[i].Body, "application/json");
    if (!result || result->status != 200) throw std::runtime_error("a keep-alive post was refused");
  }
  const auto end = TClock::now();
  return {end - start, elementsStart ? end - *elementsStart : TClock::duration{}};
}

// The console lines of a send, each with the moment it was shown: when the per-element
// stages began ("Enviando dados de Processados...") and ended (the mark after the last
// stage's line).
class TTimedDisplay : public TConsoleSendDisplay {
public:
  using TConsoleSendDisplay::TConsoleSendDisplay;
  void AddMsg(const std::string& text, TMsgTypes type) override {
    Note(text);
    TConsoleSendDisplay::AddMsg(text, type);
  }
  void ChangeLastMsg(const std::string& text, TMsgTypes type) override {
    Note(text);
    TConsoleSendDisplay::ChangeLastMsg(text, type);
  }
  // The per-element stages' time, from the first one's line to the last one's mark.
  double ElementStagesSeconds() const {
    std::lock_guard lock(FLock);
    return FEnd && FStart ? Seconds(*FEnd - *FStart) : 0;
  }
  // The send's time before the per-element stages (the fetches, the token, the whole-array
  // stages) and after them (the write-back), for a send that began at `start` and ended at `end`.
  double BeforeElementStagesSeconds(TClock::time_point start) const {
    std::lock_guard lock(FLock);
    return FStart ? Seconds(*FStart - start) : 0;
  }
  double AfterElementStagesSeconds(TClock::time_point end) const {
    std::lock_guard lock(FLock);
    return FEnd ? Seconds(end - *FEnd) : 0;
  }

private:
  void Note(const std::string& text) {
    std::lock_guard lock(FLock);
    const auto now = TClock::now();
    if (FShowLines) {
      if (!FFirstLine) FFirstLine = now;
      std::cerr << fmt::format("{:9.3f} s  {}\n", Seconds(now - *FFirstLine), text);
    }
    if (text == MsgEnviandoDados(CapProcessados)) FStart = now;
    if (FLastWasLastStage) FEnd = now;
    FLastWasLastStage = text == MsgEnviandoDados(CapMovimentacoes);
  }
  mutable std::mutex FLock;
  const bool FShowLines = std::getenv("KORVANE_SEND_BENCH_LINES") != nullptr;
  std::optional<TClock::time_point> FFirstLine;
  std::optional<TClock::time_point> FStart, FEnd;
  bool FLastWasLastStage = false;
};

// The PostgreSQL case's administrator string; empty when the case cannot run.
std::string PostgresAdmin(const TSendCase& sendCase) {
  if (sendCase.Engine != TEngine::Postgres) return {};
  const char* value = std::getenv(PostgresVariable);
  return value ? value : "";
}

// One whole send (the package is sent once, so the rig is built anew), then the bare loop.
void BM_UnattendedSend(benchmark::State& state, TSendCase sendCase) {
  const std::string pgAdmin = PostgresAdmin(sendCase);
  if (sendCase.Engine == TEngine::Postgres && pgAdmin.empty()) {
    state.SkipWithError("no PostgreSQL server: set KORVANE_TEST_PG to a superuser's libpq string "
                        "(eval \"$(scripts/pg-test.sh start)\") to run the send on a PostgreSQL ERP");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) {
    TSendRig rig(sendCase, pgAdmin);
    const std::vector<TPost> posts = PackagePosts(rig);
    TParamGlobal config;
    config.LoadFromJSONFile(rig.ConfigFile());
    std::ostringstream out;
    TTimedDisplay console(out);
    TClientModuleKorvane module;
    TSendPackages sender(nullptr, console, config, rig.Api(), module);
    if (!sender.Logon()) {
      state.SkipWithError(out.str().c_str());
      break;
    }
    const std::int64_t callsBefore = rig.ServerCalls();
    const auto start = TClock::now();
    const TSendOutcome outcome = TUnattendedRun(sender).doSendListDates();
    const auto end = TClock::now();
    const double sendSeconds = Seconds(end - start);
    const std::int64_t calls = rig.ServerCalls() - callsBefore;
    sender.Logoff();
    const auto elements = static_cast<double>(rig.AcceptedElements());
    if (outcome != TSendOutcome::Sent || elements != static_cast<double>(ElementCount(posts))) {
      state.SkipWithError(("the send failed:\n" + out.str()).c_str());
      break;
    }
    const TLoopTimes loop = KeepAliveLoop(rig, posts, true);
    const double keylessLoopSeconds = Seconds(KeepAliveLoop(rig, posts, false).Whole);
    const double loopSeconds = Seconds(loop.Whole);
    state.counters["send_rate_to_keyless_loop_rate"] = keylessLoopSeconds / sendSeconds;
    const double elementStages = console.ElementStagesSeconds();
    state.SetIterationTime(sendSeconds);
    state.counters["parallel_posts"] = sendCase.ParallelPosts;
    state.counters["element_stages_s"] = elementStages;
    state.counters["element_stages_vs_loop"] = elementStages > 0 ? Seconds(loop.Elements) / elementStages : 0;
    state.counters["before_element_stages_s"] = console.BeforeElementStagesSeconds(start);
    state.counters["after_element_stages_s"] = console.AfterElementStagesSeconds(end);
    state.counters["elements"] = elements;
    state.counters["latency_ms"] = sendCase.LatencyMs();
    state.counters["send_elements_per_s"] = elements / sendSeconds;
    state.counters["loop_elements_per_s"] = elements / loopSeconds;
    state.counters["send_rate_to_loop_rate"] = loopSeconds / sendSeconds;
    state.counters["own_ms_per_element"] = (sendSeconds - loopSeconds) * 1000.0 / elements;
    state.counters["server_calls_per_element"] = static_cast<double>(calls) / elements;
    state.counters["peak_resident_mb"] = PeakResidentMb();
    if (rig.Program) {
      state.counters["server_peak_resident_mb"] = rig.Program->PeakResidentMb();
      state.counters["server_peak_vs_largest_payload"] = rig.Program->PeakResidentMb() / LargestPayloadMb(posts);
      state.counters["server_resident_after_mb"] = rig.Program->ResidentMb();
      state.counters["writeback_server_ms"] = rig.Program->LongestCallMs("ApplyClaimedChanges");
    }
  }
}

// The key of the rig's pending package, as the client lists it.
double PendingPackage(TSendRig& rig) {
    TClientModuleKorvane module;
    module.SetLogonSettings({"127.0.0.1", rig.ServerPort(), rig.Seeded.Login.Email, rig.Seeded.Login.Password, false, true});
    TKorvaneClient& server = module.CRMClient();
    TMemTable list;
    module.LoadTable(list, server.PacotesPendentes(server.GetEmpresaDefault(rig.Seeded.Login.Email)));
  return list.FieldByName("ID_TB_APURACAO").AsFloat();
}

// The day's largest payload fetched again and again from the server program, four callers
// at a time on connections of their own: the server's resident memory after the first
// round and after the last should be the same (what a payload's build freed goes back),
// whichever of its threads built each.
void BM_LargePayloadsResident(benchmark::State& state) {
  constexpr int Callers = 4;
  constexpr int Rounds = 4;
  for (auto _ : state) {
    TSendRig rig(TSendCase{TEngine::Sqlite, false, LargePlantDay}, std::string());
    const std::string path =
        "/datasnap/rest/TKorvane/AnimaisAbate/" + std::to_string(static_cast<std::int64_t>(PendingPackage(rig)));
    TServerProcess& program = *rig.Program;
    const double before = program.ResidentMb();
    const double cpuBefore = program.CpuSeconds();
    std::atomic<std::size_t> replyBytes{0};
    std::atomic<bool> failed{false};
    const auto fetchRound = [&] {
      std::vector<std::thread> callers;
      for (int c = 0; c < Callers; ++c)
        callers.emplace_back([&] {
          httplib::Client client("127.0.0.1", program.Port());
          client.set_basic_auth(rig.Seeded.Login.Email, rig.Seeded.Login.Password);
          client.set_read_timeout(120);
          const auto reply = client.Get(path);
          if (!reply || reply->status != 200) failed = true;
          else replyBytes = reply->body.size();
        });
      for (std::thread& caller : callers) caller.join();
    };
    const auto start = TClock::now();
    fetchRound();
    const double afterFirst = program.ResidentMb();
    for (int round = 1; round < Rounds; ++round) fetchRound();
    const double afterLast = program.ResidentMb();
    state.SetIterationTime(Seconds(TClock::now() - start));
    if (failed) {
      state.SkipWithError("a payload call failed");
      break;
    }
    state.counters["payloads"] = Callers * Rounds;
    state.counters["payload_mb"] = static_cast<double>(replyBytes) / (1024.0 * 1024.0);
    state.counters["server_cpu_s"] = program.CpuSeconds() - cpuBefore;
    state.counters["server_resident_before_mb"] = before;
    state.counters["server_resident_after_first_round_mb"] = afterFirst;
    state.counters["server_resident_after_last_round_mb"] = afterLast;
  }
}

// Every row of the stage's statements, read through cursors and dropped.
void SelectRows(TDbConnection& connection, const TStageDefinition& stage, double package) {
  TRow row;
  for (const TQuery& query : PayloadQueries(stage, connection.SqlDialect(), package)) {
    TCursor cursor = query.OpenCursor(connection);
    while (cursor.Next(row)) {
    }
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The two large stages of the day over HTTP from the server program, each fetch beside the
// raw SELECT of its rows on a connection of this process, taken in turn so that both meet
// the same load.
void BM_PayloadOverHttp(benchmark::State& state) {
  constexpr int Rounds = 5;
  for (auto _ : state) {
    TSendRig rig(TSendCase{TEngine::Sqlite, false, LargePlantDay}, std::string());
    const double package = PendingPackage(rig);
    const std::unique_ptr<TDbConnection> connection = erp::OpenErp(rig.Target, erp::TErpOpen::Existing);
    httplib::Client client("127.0.0.1", rig.Program->Port());
    client.set_basic_auth(rig.Seeded.Login.Email, rig.Seeded.Login.Password);
    client.set_keep_alive(true);
    client.set_read_timeout(120);
    TClock::duration total{};
    for (const TStageDefinition* stage : {&AnimaisAbateStage, &CaixasStage}) {
      const std::string path = "/datasnap/rest/TKorvane/" + std::string(stage->Method) + "/" +
                               std::to_string(static_cast<std::int64_t>(package));
      std::vector<double> ratios;
      std::size_t bytes = 0;
      for (int round = 0; round < Rounds; ++round) {
        const auto fetchStart = TClock::now();
        const auto reply = client.Get(path);
        const auto fetchTime = TClock::now() - fetchStart;
        if (!reply || reply->status != 200) {
          state.SkipWithError(("the " + std::string(stage->Method) + " call failed").c_str());
          return;
        }
        bytes = reply->body.size();
        const auto selectStart = TClock::now();
        SelectRows(*connection, *stage, package);
        const auto selectTime = TClock::now() - selectStart;
        ratios.push_back(Seconds(fetchTime) / Seconds(selectTime));
        total += fetchTime;
      }
      const std::string name(stage->Method);
      state.counters[name + "_vs_select"] = Median(ratios);
      state.counters[name + "_mb"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    }
    state.SetIterationTime(Seconds(total));
  }
}

}  // namespace

BENCHMARK(BM_LargePayloadsResident)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PayloadOverHttp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_UnattendedSend, sqlite, TSendCase{TEngine::Sqlite, false, std::nullopt})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_UnattendedSend, postgresql, TSendCase{TEngine::Postgres, false, std::nullopt})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_UnattendedSend, sqlite_latency, TSendCase{TEngine::Sqlite, true, std::nullopt})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_UnattendedSend, day, TSendCase{TEngine::Sqlite, false, LargePlantDay})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_UnattendedSend, day_latency, TSendCase{TEngine::Sqlite, true, LargePlantDay})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_UnattendedSend, day_window4, TSendCase{TEngine::Sqlite, false, LargePlantDay, 4})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_UnattendedSend, day_latency_window4, TSendCase{TEngine::Sqlite, true, LargePlantDay, 4})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
