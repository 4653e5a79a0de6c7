// Accepted stage elements per second through the sandbox, from one keep-alive TLS client,
// beside a bare cpp-httplib TLS handler that answers without reading the body: the ratio is
// what parsing, validation and the journal cost.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "tools/traceability-sandbox/lib/Certificate.h"
#include "tools/traceability-sandbox/lib/PayloadValidator.h"
#include "tools/traceability-sandbox/lib/SamplePayload.h"
#include "tools/traceability-sandbox/lib/SandboxServer.h"
#include "tools/traceability-sandbox/lib/StageLayouts.h"

namespace {

using namespace korvane;

constexpr const char* User = "bench-user";
constexpr const char* Password = "bench-password";

std::filesystem::path MakeTempDir() {
  // mkdtemp writes the unique name over the six X characters in place, so the pattern is a mutable
  // string that is then returned as the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvane-sandbox-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

struct TBody {
  std::string FText;
  // Elements accepted per post, not per run; PostLoop multiplies it by the iterations to get the
  // item rate.
  std::int64_t FElements;
};

// One per-element request, or a whole array of a hundred animals.
TBody StageBody(std::string_view resource) {
  const sandbox::TStageLayout& stage = *sandbox::FindStageLayout(resource);
  const sandbox::TSampleShape shape{.Objects = 100, .ListLength = 2};
  // A whole-array body counts as its 100 objects and a per-element body as 1, so 50 posts of an
  // array stage report 5,000 items and 50 posts of the other kind report 50.
  return {sandbox::BuildSampleBody(stage, shape).ToAsciiString(),
          stage.Posting == sandbox::TPosting::WholeArray ? static_cast<std::int64_t>(shape.Objects) : 1};
}

std::unique_ptr<httplib::SSLClient> KeepAliveClient(int port, const std::filesystem::path& certificate) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  // The server's self-signed certificate serves as its own CA, which lets verification stay on.
  client->set_ca_cert_path(certificate.c_str());
  client->enable_server_certificate_verification(true);
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);
  return client;
}

void PostLoop(benchmark::State& state, httplib::SSLClient& client, const std::string& path, const httplib::Headers& headers,
              const TBody& body) {
  for (auto _ : state) {
    auto result = client.Post(path, headers, body.FText, "application/json");
    // A transport failure leaves no response, so the result is tested before its status is read.
    if (!result || result->status != 200) {
      // The temporary strings live until the end of this statement, long enough for the pointers
      // taken from them.
      state.SkipWithError(result ? ("status " + std::to_string(result->status)).c_str()
                                 : httplib::to_string(result.error()).c_str());
      // SkipWithError does not leave a range-based loop by itself.
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * body.FElements);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.FText.size()));
}

void BM_Sandbox(benchmark::State& state, std::string_view resource) {
  const auto dataDir = MakeTempDir();
  sandbox::TSandboxOptions options;
  options.DataDir = dataDir;
  options.User = User;
  options.Password = Password;
  sandbox::TSandboxServer server(options);
  server.Start();
  auto client = KeepAliveClient(server.Port(), server.CertificateFile());
  // The login runs before the timed loop, and its literals must match User and Password above.
  auto token = client->Post("/api/v4/autenticacao", R"({"username":"bench-user","password":"bench-password"})",
                            "application/json");
  if (!token || token->status != 200) {
    // Without a token the timed loop is never entered, but the teardown below still runs.
    state.SkipWithError("no token");
  } else {
    const httplib::Headers headers{
        {"Authorization", "Bearer " + TJsonValue::Parse(token->body).Get("access_token").AsString()}};
    PostLoop(state, *client, "/api/v4/" + std::string(resource), headers, StageBody(resource));
  }
  client.reset();
  server.Stop();
  std::filesystem::remove_all(dataDir);
}

void BM_BareHttplibTls(benchmark::State& state, std::string_view resource) {
  const auto dataDir = MakeTempDir();
  const sandbox::TCertificateFiles files = sandbox::EnsureSelfSignedCertificate(dataDir);
  httplib::SSLServer server(files.Certificate.c_str(), files.Key.c_str());
  // httplib closes a connection after this many requests, so a higher limit spreads each new TLS
  // handshake over more posts: 5,000 posts need about five connections.
  server.set_keep_alive_max_count(1000);
  server.set_tcp_nodelay(true);
  server.Post("/api/v4/.*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"request_id":"00000000-0000-4000-8000-000000000000"})", "application/json");
  });
  // Binding before the thread starts makes the port known here.
  const int port = server.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until stop(), hence its own thread; the wait below keeps the client
  // and stop() from running ahead of it.
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto client = KeepAliveClient(port, files.Certificate);
  PostLoop(state, *client, "/api/v4/" + std::string(resource), {{"Authorization", "Bearer x"}}, StageBody(resource));
  // The idle keep-alive connection is closed first, as it could hold a server worker; stop() must
  // then precede join(), which would otherwise wait forever.
  client.reset();
  server.stop();
  listener.join();
  std::filesystem::remove_all(dataDir);
}

// The validator alone, without the network or the journal.
void BM_ValidateOnly(benchmark::State& state, std::string_view resource) {
  const sandbox::TStageLayout& stage = *sandbox::FindStageLayout(resource);
  const TBody body = StageBody(resource);
  // Parsed once outside the loop, so only validation is timed.
  const TJsonValue parsed = TJsonValue::Parse(body.FText);
  for (auto _ : state) benchmark::DoNotOptimize(sandbox::ValidateStageBody(stage, parsed));
  state.SetItemsProcessed(state.iterations() * body.FElements);
}

// Much of the work happens on server threads, which this thread's CPU time would miss, so wall
// time sets the rates.
BENCHMARK_CAPTURE(BM_Sandbox, processados, "processados")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BareHttplibTls, processados, "processados")->Unit(benchmark::kMicrosecond)->UseRealTime();
// The time shown is per post of 100 animals: 2,000 us means 20 us per animal.
BENCHMARK_CAPTURE(BM_Sandbox, animais_x100, "animais")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BareHttplibTls, animais_x100, "animais")->Unit(benchmark::kMicrosecond)->UseRealTime();
// Validation is called directly on the benchmark's thread, so the default CPU time covers it.
BENCHMARK_CAPTURE(BM_ValidateOnly, processados, "processados")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidateOnly, animais_x100, "animais")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
