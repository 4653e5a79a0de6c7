// Remote calls per second of a version call (no database) through the REST layer, beside a
// bare cpp-httplib handler that answers the same bytes, from several concurrent keep-alive
// clients. Prints both rates and their ratio.

#include "platform/rest/RestServer.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace {

using namespace korvane;

constexpr const char* VersionBody = R"({"result":["6.14.48"]})";
constexpr const char* Pragma = "dssession=0123456789ABCDEF0123456789ABCDEF,dssessionexpires=1200000";

TRemoteClassRegistry VersionRegistry() {
  struct TVersion {};
  TRemoteClassOf<TVersion> version("TKorvane");
  version.Method("GetServerVersion", TVerb::Get, {}, TResultKind::String,
                 [](TVersion&, const TRemoteArguments&) { return "6.14.48"; });
  TRemoteClassRegistry registry;
  registry.Add(std::move(version).Build());
  return registry;
}

TRestServerSettings LoopbackSettings() {
  TRestServerSettings settings;
  settings.BindAddress = "127.0.0.1";
  settings.Port = 0;
  return settings;
}

// The REST server, as the program runs it: every call starts a session with Basic
// credentials, as the client does.
int RestPort() {
  static const TRemoteClassRegistry registry = VersionRegistry();
  static TRestServer server(registry, {}, LoopbackSettings());
  static const int port = [] {
    server.Start();
    return server.Port();
  }();
  return port;
}

class TBareServer {
public:
  TBareServer() {
    FHttp.new_task_queue = [] { return new httplib::ThreadPool(LoopbackSettings().EffectiveThreadCount()); };
    FHttp.set_tcp_nodelay(true);
    FHttp.Get("/datasnap/rest/TKorvane/GetServerVersion", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Pragma", Pragma);
      res.set_content(VersionBody, "application/json");
    });
    FPort = FHttp.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FHttp.listen_after_bind(); });
    while (!FHttp.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TBareServer() {
    FHttp.stop();
    FThread.join();
  }
  int Port() const { return FPort; }

private:
  httplib::Server FHttp;
  int FPort = 0;
  std::thread FThread;
};

int BarePort() {
  static TBareServer server;
  return server.Port();
}

void CallVersion(benchmark::State& state, int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_basic_auth("ana@example.com", "secret");
  for (auto _ : state) {
    auto result = client.Get("/datasnap/rest/TKorvane/GetServerVersion");
    if (!result || result->status != 200 || result->body != VersionBody) {
      state.SkipWithError("the call failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RestRemoteCall(benchmark::State& state) { CallVersion(state, RestPort()); }
void BM_BareHttplibHandler(benchmark::State& state) { CallVersion(state, BarePort()); }

BENCHMARK(BM_RestRemoteCall)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_BareHttplibHandler)->ThreadRange(1, 8)->UseRealTime();

// Keeps the rates so that main can print REST / bare for each thread count.
class TRateReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto rate = run.counters.find("items_per_second");
      if (rate != run.counters.end() && run.run_type == Run::RT_Iteration)
        FRates[run.threads][run.run_name.function_name] = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const auto& [threads, rates] : FRates) {
      const auto rest = rates.find("BM_RestRemoteCall");
      const auto bare = rates.find("BM_BareHttplibHandler");
      if (rest == rates.end() || bare == rates.end() || bare->second <= 0) continue;
      std::printf("%d client(s): REST %.0f calls/s, bare %.0f calls/s, REST/bare %.2f\n", threads, rest->second,
                  bare->second, rest->second / bare->second);
    }
  }

private:
  std::map<int, std::map<std::string, double>> FRates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
