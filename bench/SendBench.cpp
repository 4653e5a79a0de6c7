// The unattended send of one scale package (thousands of processed products, boxes and
// shipments posted one by one) from the real server on a SQLite ERP to the sandbox service,
// beside a bare keep-alive loop that posts the same element bodies to the same sandbox.
// Reported: elements per second of each, application-server calls per element of the send,
// and the ratio of the two rates (what fetching, write-back and the send log cost).
//
//   bench_SendBench [--benchmark_...]
//   KORVANE_SEND_BENCH_ANIMALS   animals of the day (default 5000; about as many boxes)
//   KORVANE_SEND_BENCH_ELEMENTS  the package's per-element items (default 3000: a third each
//                                processing orders, box records and shipments)

#include <benchmark/benchmark.h>

#include "client/sending/SendPackagesClass.h"
#include "tools/korvane-erp/lib/ErpConfig.h"
#include "tools/korvane-erp/lib/ErpInit.h"
#include "tools/korvane-erp/lib/ErpSeed.h"
#include "tools/korvane-erp/lib/ErpTarget.h"
#include "server/host/lib/ServerHost.h"
#include "tools/traceability-sandbox/lib/SandboxServer.h"

#include <httplib.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace korvane;
namespace fs = std::filesystem;

constexpr const char* ApiUser = "bench-user";
constexpr const char* ApiPassword = "bench-password";
constexpr const char* PerElementStages[] = {"processados", "caixas", "movimentacoes"};

fs::path MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "korvane-send-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

int FromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}
int Animals() { return FromEnvironment("KORVANE_SEND_BENCH_ANIMALS", 5000); }
int ElementRowsPerStage() { return std::max(1, FromEnvironment("KORVANE_SEND_BENCH_ELEMENTS", 3000) / 3); }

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

// A scale ERP with one pending package (today's), its server on loopback and the sandbox.
struct TSendRig {
  fs::path Dir = MakeTempDir();
  erp::TErpTarget Target = erp::TErpTarget::Parse("sqlite3:" + (Dir / "erp").string());
  erp::TSeedResult Seeded;
  std::unique_ptr<TServerContainer1> Container;
  std::unique_ptr<TServerHost> Host;
  std::unique_ptr<TSandboxServer> Sandbox;
  std::shared_ptr<TCallCounter> Counter = std::make_shared<TCallCounter>();

  TSendRig() {
    erp::InitErp(Target, {});
    erp::TSeedOptions seed;
    seed.Kind = erp::TSeedKind::Scale;
    seed.AnimalsPerDay = Animals();
    seed.ElementRowsPerDay = ElementRowsPerStage();
    seed.Days = 1;
    seed.EndDate = TDateTime::Now().DateOnly();
    Seeded = erp::SeedErp(Target, seed);
    erp::WriteServerConfig(Target, Dir / "config.ini");
    spdlog::default_logger()->sinks() = {Counter};
    Container = std::make_unique<TServerContainer1>(Dir / "config.ini");
    TRestServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    Host = std::make_unique<TServerHost>(*Container, settings, TWebModule1(Dir));
    Host->Start(0);
    TSandboxOptions options;
    options.FDataDir = Dir / "sandbox";
    options.FUser = ApiUser;
    options.FPassword = ApiPassword;
    Sandbox = std::make_unique<TSandboxServer>(options);
    Sandbox->Start();
  }
  ~TSendRig() {
    Sandbox->Stop();
    Host->Stop();
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }

  TTraceabilitySettings Api() const {
    TTraceabilitySettings settings;
    settings.BaseUrl = Sandbox->ApiUrl();
    settings.User = ApiUser;
    settings.Password = ApiPassword;
    settings.Http.CaCertFile = Sandbox->CertificateFile().string();
    return settings;
  }

  fs::path ConfigFile() const {
    const fs::path file = Dir / "ekorvane.json";
    std::ofstream(file) << R"({"porta":)" << Host->Port() << R"(,"usuario":")" << Seeded.Login.Email
                        << R"(","senha":")" << Seeded.Login.Password
                        << R"(","servidor":"127.0.0.1","intervalodias":0,"ssl":0,"dev":1})";
    return file;
  }

  std::int64_t AcceptedElements() const {
    std::int64_t count = 0;
    for (const TJsonValue& entry : Sandbox->Journal()) {
      const TJsonValue* resource = entry.Find("resource");
      const TJsonValue* status = entry.Get("answer").Find("status");
      if (!resource || !status || status->AsInt64() != 200) continue;
      for (const char* stage : PerElementStages)
        if (resource->AsString() == stage) ++count;
    }
    return count;
  }
};

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

struct TPost {
  std::string Path;
  std::string Body;
};

// The package's per-element bodies, in sending order, as the send posts them.
std::vector<TPost> ElementPosts(TSendRig& rig) {
  TClientModuleKorvane module;
  module.SetLogonSettings({"127.0.0.1", rig.Host->Port(), rig.Seeded.Login.Email, rig.Seeded.Login.Password, false, true});
  TKorvaneClient& server = module.CRMClient();
  TMemTable list;
  module.LoadTable(list, server.PacotesPendentes(server.GetEmpresaDefault(rig.Seeded.Login.Email)));
  const double id = list.FieldByName("ID_TB_APURACAO").AsFloat();
  const TJsonValue payloads[] = {server.Processados(id), server.Caixas(id), server.Movimentacoes(id)};
  std::vector<TPost> posts;
  for (std::size_t s = 0; s < std::size(payloads); ++s)
    for (const TJsonValue& element : payloads[s].Items())
      posts.push_back({std::string("/api/v4/") + PerElementStages[s], EncodeRequestBody(element)});
  return posts;
}

// The same bodies from one keep-alive client with one token, nothing else; the elapsed time.
TClock::duration KeepAliveLoop(TSendRig& rig, const std::vector<TPost>& posts) {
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
  for (const TPost& post : posts) {
    auto result = client.Post(post.Path, headers, post.Body, "application/json");
    if (!result || result->status != 200) throw std::runtime_error("a keep-alive post was refused");
  }
  return TClock::now() - start;
}

// One whole send (the package is sent once, so the rig is built anew), then the bare loop.
void BM_UnattendedSend(benchmark::State& state) {
  for (auto _ : state) {
    TSendRig rig;
    const std::vector<TPost> posts = ElementPosts(rig);
    TParamGlobal config;
    config.LoadFromJSONFile(rig.ConfigFile());
    std::ostringstream out;
    TConsoleSendDisplay console(out);
    TClientModuleKorvane module;
    TSendPackages sender(nullptr, console, config, rig.Api(), module);
    if (!sender.Logon()) {
      state.SkipWithError(out.str().c_str());
      break;
    }
    const std::int64_t callsBefore = rig.Counter->Calls;
    const auto start = TClock::now();
    const TSendOutcome outcome = sender.doSendListDates();
    const double sendSeconds = Seconds(TClock::now() - start);
    const std::int64_t calls = rig.Counter->Calls - callsBefore;
    sender.Logoff();
    const auto elements = static_cast<double>(rig.AcceptedElements());
    if (outcome != TSendOutcome::Sent || elements != static_cast<double>(posts.size())) {
      state.SkipWithError(("the send failed:\n" + out.str()).c_str());
      break;
    }
    const double loopSeconds = Seconds(KeepAliveLoop(rig, posts));
    state.SetIterationTime(sendSeconds);
    state.counters["elements"] = elements;
    state.counters["send_elements_per_s"] = elements / sendSeconds;
    state.counters["loop_elements_per_s"] = elements / loopSeconds;
    state.counters["send_to_loop_time_ratio"] = sendSeconds / loopSeconds;
    state.counters["server_calls_per_element"] = static_cast<double>(calls) / elements;
  }
}

}  // namespace

BENCHMARK(BM_UnattendedSend)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
