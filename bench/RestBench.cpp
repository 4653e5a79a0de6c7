// Remote calls per second from several concurrent keep-alive clients, each call with Basic
// credentials and no session id, as the client sends them (so every call opens a remote
// session):
//   BM_BareHttplibHandler     a bare cpp-httplib handler answering the version call's bytes
//   BM_BareBeastHandler       the same answer from a bare Boost.Beast handler (asynchronous,
//                             two I/O threads), the floor of the server's own listener
//   BM_RestRemoteCall         the version call (no database) through the REST layer
//   BM_ServerVersion          the version call through the real server (container, web
//                             module, request log), at 1, 4 and 16 clients
//   BM_ServerEmpresaDefault   GetEmpresaDefault (the session's database login and one users
//                             row) through the real server on a SQLite ERP with the demo seed,
//                             at 1, 4, 8 and 16 clients (the bare cpp-httplib handler at 8 too)
//   BM_ServerIndicadores      PacotesIndicadores of company 1 (last send, pending and
//                             errored counts over its 30 packages) through the same server
//   BM_IndicadoresStatements  the floor of that call at 1 client: the three statements it
//                             runs (the caller's users row, the caller's companies, the
//                             counts) in a loop on one logged-in connection; the summary
//                             prints the call's rate over it
//   BM_DispatchVersion, BM_DispatchIndicadores
//                             those two calls handed straight to the server's dispatcher on
//                             the benchmark's one thread, again and again: the server's own
//                             work for each (session, login proof, statements, JSON) without
//                             the network, the listener or the request log; the summary sets
//                             the 1-client call beside its round trip and this work
//   BM_RawBareBeastHandler, BM_RawServerVersion, BM_RawServerIndicadores
//                             the bare Beast handler's version call, and the server's
//                             version and PacotesIndicadores calls, at 1 client from a
//                             diagnostic client on a plain keep-alive socket that writes
//                             one prepared request and reads its answer to the end of its
//                             body: the round trip without cpp-httplib's own work, so
//                             that the client's share of the figures above shows
//   BM_ServerIndicadoresPostgres
//                             16 keep-alive clients of PacotesIndicadores on a PostgreSQL
//                             ERP (KORVANE_TEST_PG, a superuser's libpq string; skipped
//                             without it): calls_per_s, p50_ms, p99_ms, and new_sessions,
//                             the database logins the server made after the warm-up,
//                             and open_connections, the callers' pool's at the end
//   BM_CallBesideIdleConnections
//                             the version call on a new connection while 1,000 connections
//                             to the same server sit open without sending a byte; its
//                             counter rss_per_idle_KiB is the server process's resident
//                             memory grown by those connections, per connection
// Each REST run carries its rate over the bare handler's at the same client count
// ("per_bare"); the summary at the end prints the rates and those ratios again.
//
// The server's sessions end after 2 s idle here instead of 20 min, so that the tens of
// thousands of one-call sessions (each holding a database connection) do not pile up.

#include "tools/korvane-erp/lib/ErpAccounts.h"
#include "tools/korvane-erp/lib/ErpConfig.h"
#include "tools/korvane-erp/lib/ErpInit.h"
#include "tools/korvane-erp/lib/ErpSeed.h"
#include "tools/korvane-erp/lib/ErpTarget.h"
#include "platform/data/Base64.h"
#include "platform/rest/RestServer.h"
#include "server/common/ErpLayout.h"
#include "server/host/lib/ServerContainerUnit1.h"
#include "server/host/lib/ServerHost.h"
#include "server/traceability/Catalogue.h"
#include "server/traceability/CompanyRights.h"
#include "server/traceability/ServerMethods.Korvane.h"

#include "bench/ScratchPostgres.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <httplib.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace korvane;
using bench::TScratchPostgres;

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

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Reads a request, answers it, and reads the next one on the same connection.
class TBareBeastConnection : public std::enable_shared_from_this<TBareBeastConnection> {
public:
  explicit TBareBeastConnection(asio::ip::tcp::socket socket) : FStream(std::move(socket)) {}

  void Read() {
    FRequest = {};
    http::async_read(FStream, FBuffer, FRequest, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->Answer();
    });
  }

private:
  void Answer() {
    FResponse = {};
    FResponse.version(11);
    if (FRequest.target() == "/datasnap/rest/TKorvane/GetServerVersion") {
      FResponse.result(http::status::ok);
      FResponse.set(http::field::pragma, Pragma);
      FResponse.set(http::field::content_type, "application/json");
      FResponse.body() = VersionBody;
    } else {
      FResponse.result(http::status::not_found);
    }
    FResponse.keep_alive(FRequest.keep_alive());
    FResponse.prepare_payload();
    http::async_write(FStream, FResponse, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec && self->FResponse.keep_alive()) self->Read();
    });
  }

  beast::tcp_stream FStream;
  beast::flat_buffer FBuffer;
  http::request<http::string_body> FRequest;
  http::response<http::string_body> FResponse;
};

class TBareBeastServer {
public:
  TBareBeastServer() : FAcceptor(FIo, {asio::ip::make_address("127.0.0.1"), 0}) {
    FAcceptor.set_option(asio::ip::tcp::no_delay(true));
    Accept();
    for (int i = 0; i < 2; ++i) FThreads.emplace_back([this] { FIo.run(); });
  }
  ~TBareBeastServer() {
    FIo.stop();
    for (auto& thread : FThreads) thread.join();
  }
  int Port() const { return FAcceptor.local_endpoint().port(); }

private:
  void Accept() {
    FAcceptor.async_accept(asio::make_strand(FIo), [this](beast::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      socket.set_option(asio::ip::tcp::no_delay(true));
      std::make_shared<TBareBeastConnection>(std::move(socket))->Read();
      Accept();
    });
  }

  asio::io_context FIo;
  asio::ip::tcp::acceptor FAcceptor;
  std::vector<std::thread> FThreads;
};

int BareBeastPort() {
  static TBareBeastServer server;
  return server.Port();
}

// The server program's container and listener on an ERP with the demo seed (30 days
// ending 15/03/2024, two companies): SQLite in a temporary folder, or a scratch database
// on the PostgreSQL server of KORVANE_TEST_PG; both removed at exit.
class TServerRig {
public:
  explicit TServerRig(const char* postgresAdmin = nullptr) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-rest-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    FDir = pattern;
    erp::TErpInitOptions init;
    erp::TSeedOptions seed;
    if (postgresAdmin) {
      FPostgres = std::make_unique<TScratchPostgres>(postgresAdmin, "kvbench_rest_");
      // Roles are cluster-wide: the tests' passwords, and a login of the benchmark's own.
      init.UsersPassword = "kvtestuserspassword0000020";
      init.RolePassword = "KORVANETESTROLEPASSWORD000029";
      seed.Login = erp::TErpLogin{"rest@plant.test", "KV_RESTBENCH", "Senha-rest-bench", std::nullopt, {}};
    }
    const erp::TErpTarget target = erp::TErpTarget::Parse(
        postgresAdmin ? "postgresql:" + FPostgres->ConnInfo() : "sqlite3:" + (FDir / "erp").string());
    erp::InitErp(target, init);
    FLogin = erp::SeedErp(target, seed).Login;
    erp::WriteServerConfig(target, FDir / "config.ini");
    // One log line per request is part of a call's cost; the console is not.
    spdlog::default_logger()->sinks() = {std::make_shared<spdlog::sinks::null_sink_mt>()};
    FContainer = std::make_unique<TServerContainer1>(FDir / "config.ini");
    TRestServerSettings settings = LoopbackSettings();
    settings.SessionIdleTimeout = std::chrono::seconds(2);
    FHost = std::make_unique<TServerHost>(*FContainer, settings, TWebModule1(FDir));
    FHost->Start(0);
  }
  ~TServerRig() {
    FHost->Stop();
    FHost.reset();
    FContainer.reset();
    FPostgres.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
  int Port() const { return FHost->Port(); }
  const erp::TErpLogin& Login() const { return FLogin; }
  TKorvaneDatabase& Database() const { return FContainer->KorvaneDatabase(); }
  const TServerContainer1& Container() const { return *FContainer; }
  TSessionManager& Sessions() const { return FHost->Server().Sessions(); }

private:
  std::filesystem::path FDir;
  std::unique_ptr<TScratchPostgres> FPostgres;
  erp::TErpLogin FLogin;
  std::unique_ptr<TServerContainer1> FContainer;
  std::unique_ptr<TServerHost> FHost;
};

TServerRig& ServerRig() {
  static TServerRig rig;
  return rig;
}

// The PostgreSQL rig; none without KORVANE_TEST_PG.
TServerRig* PostgresRig() {
  static const std::unique_ptr<TServerRig> rig = [] {
    const char* admin = std::getenv("KORVANE_TEST_PG");
    return admin && *admin ? std::make_unique<TServerRig>(admin) : nullptr;
  }();
  return rig.get();
}

std::string PercentEncoded(const std::string& text) {
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') encoded.push_back(static_cast<char>(c));
    else encoded += fmt::format("%{:02X}", c);
  }
  return encoded;
}

// One keep-alive client per benchmark thread calling `target` until the run ends; every
// answer must be a 200 whose body `accept` takes.
template <typename TAccept>
void CallRepeatedly(benchmark::State& state, int port, const std::string& user, const std::string& password,
                    const std::string& target, TAccept accept) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_basic_auth(user, password);
  for (auto _ : state) {
    auto result = client.Get(target);
    if (!result || result->status != 200 || !accept(result->body)) {
      state.SkipWithError(("the call failed: " + (result ? std::to_string(result->status) + " " + result->body
                                                         : httplib::to_string(result.error())))
                              .c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void CallVersion(benchmark::State& state, int port) {
  CallRepeatedly(state, port, "ana@example.com", "secret", "/datasnap/rest/TKorvane/GetServerVersion",
                 [](const std::string& body) { return body == VersionBody; });
}

void BM_BareHttplibHandler(benchmark::State& state) { CallVersion(state, BarePort()); }
void BM_BareBeastHandler(benchmark::State& state) { CallVersion(state, BareBeastPort()); }
void BM_RestRemoteCall(benchmark::State& state) { CallVersion(state, RestPort()); }
void BM_ServerVersion(benchmark::State& state) {
  const TServerRig& rig = ServerRig();
  CallRepeatedly(state, rig.Port(), rig.Login().Email, rig.Login().Password, "/datasnap/rest/TKorvane/GetServerVersion",
                 [](const std::string& body) { return body.starts_with(R"({"result":[")"); });
}

void BM_ServerEmpresaDefault(benchmark::State& state) {
  const TServerRig& rig = ServerRig();
  CallRepeatedly(state, rig.Port(), rig.Login().Email, rig.Login().Password,
                 "/datasnap/rest/TKorvane/GetEmpresaDefault/" + PercentEncoded(rig.Login().Email),
                 [](const std::string& body) { return body == R"({"result":[1]})"; });
}

void BM_ServerIndicadores(benchmark::State& state) {
  const TServerRig& rig = ServerRig();
  CallRepeatedly(state, rig.Port(), rig.Login().Email, rig.Login().Password,
                 "/datasnap/rest/TKorvane/PacotesIndicadores/1",
                 [](const std::string& body) { return body.find("ENVIOSPENDENTES") != std::string::npos; });
}

// A keep-alive client on a plain socket: the same request, prepared once, written whole for
// every call, and its answer read to the end of its body (Content-Length). It connects
// again after an answer that closes the connection (the server's Keep-Alive max), as
// cpp-httplib's client does.
class TRawClient {
public:
  TRawClient(int port, const std::string& target, const std::string& user, const std::string& password)
      : FPort(port),
        FRequest("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nAuthorization: Basic " + Base64Encode(user + ":" + password) + "\r\n\r\n"),
        FBuffer(64 * 1024) {
    Connect();
  }
  ~TRawClient() { Disconnect(); }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  // The answer's status line and body, or an empty status when the connection failed.
  std::pair<std::string_view, std::string_view> Call() {
    if (FHandle < 0) Connect();
    if (::send(FHandle, FRequest.data(), FRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(FRequest.size()))
      return {};
    std::size_t filled = 0;
    std::size_t headEnd = std::string_view::npos;
    std::size_t total = 0;
    while (headEnd == std::string_view::npos || filled < total) {
      if (filled == FBuffer.size()) FBuffer.resize(2 * FBuffer.size());
      const ssize_t got = ::recv(FHandle, FBuffer.data() + filled, FBuffer.size() - filled, 0);
      if (got <= 0) return {};
      filled += static_cast<std::size_t>(got);
      if (headEnd == std::string_view::npos) {
        headEnd = std::string_view(FBuffer.data(), filled).find("\r\n\r\n");
        if (headEnd != std::string_view::npos) total = headEnd + 4 + ReadHead(std::string_view(FBuffer.data(), headEnd));
      }
    }
    if (FClosing) Disconnect();
    const std::string_view answer(FBuffer.data(), total);
    return {answer.substr(0, answer.find("\r\n")), answer.substr(headEnd + 4)};
  }

private:
  void Connect() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(FPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FHandle = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    if (FHandle < 0 || ::setsockopt(FHandle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
        ::connect(FHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("the raw client could not connect");
  }
  void Disconnect() {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
  }
  // The body's length; notes whether the server closes the connection after this answer.
  std::size_t ReadHead(std::string_view head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    FClosing = lower.find("\r\nconnection: close") != std::string::npos;
    constexpr std::string_view Length = "\r\ncontent-length:";
    const auto at = lower.find(Length);
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + Length.size()));
  }

  int FPort;
  std::string FRequest;
  std::vector<char> FBuffer;
  int FHandle = -1;
  bool FClosing = false;
};

// One raw client calling `target` until the run ends; every answer must be a 200 whose body
// holds `expected`.
void CallRawRepeatedly(benchmark::State& state, int port, const std::string& user, const std::string& password,
                       const std::string& target, std::string_view expected) {
  TRawClient client(port, target, user, password);
  for (auto _ : state) {
    const auto [status, body] = client.Call();
    if (!status.ends_with(" 200 OK") || body.find(expected) == std::string_view::npos) {
      state.SkipWithError(("the call failed: " + std::string(status) + " " + std::string(body)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RawBareBeastHandler(benchmark::State& state) {
  CallRawRepeatedly(state, BareBeastPort(), "ana@example.com", "secret", "/datasnap/rest/TKorvane/GetServerVersion",
                    VersionBody);
}

void BM_RawServerVersion(benchmark::State& state) {
  const TServerRig& rig = ServerRig();
  CallRawRepeatedly(state, rig.Port(), rig.Login().Email, rig.Login().Password,
                    "/datasnap/rest/TKorvane/GetServerVersion", R"({"result":[")");
}

void BM_RawServerIndicadores(benchmark::State& state) {
  const TServerRig& rig = ServerRig();
  CallRawRepeatedly(state, rig.Port(), rig.Login().Email, rig.Login().Password,
                    "/datasnap/rest/TKorvane/PacotesIndicadores/1", "ENVIOSPENDENTES");
}

// What a PacotesIndicadores call reads, as three statements in a loop on one logged-in
// connection of the rig's ERP: the caller's users row, the caller's companies, the counts.
void BM_IndicadoresStatements(benchmark::State& state) {
  const TServerRig& rig = ServerRig();
  const TDbSettings& settings = rig.Database().Settings();
  const std::string dbUser = rig.Login().DbUser.empty() ? erp::DefaultDbUser(rig.Login().Email) : rig.Login().DbUser;
  const auto connection =
      TDbConnection::Open(settings.Resolve(settings.UsersConnection.Alias), ErpLayout(), dbUser, rig.Login().Password);
  for (auto _ : state) {
    TQuery users = UsersQuery();
    users.SetParam("email", rig.Login().Email);
    TQuery counts = IndicadoresQuery();
    counts.SetParam("empresa", 1.0);
    if (users.Open(*connection).RowCount() != 1 || UserCompaniesQuery().Open(*connection).RowCount() == 0 ||
        counts.Open(*connection).RowCount() != 1)
      return state.SkipWithError("a statement read nothing");
  }
  state.SetItemsProcessed(state.iterations());
}

// A call as the listener hands it to the dispatcher, on the benchmark's thread: the
// server's own work for it, without the network, the listener or the request log.
void DispatchRepeatedly(benchmark::State& state, const std::string& target, std::string_view expected) {
  const TServerRig& rig = ServerRig();
  const TRestDispatcher dispatcher(rig.Container().Registry(), rig.Sessions(), rig.Container().SecurityHooks());
  const std::string authorization = "Basic " + Base64Encode(rig.Login().Email + ":" + rig.Login().Password);
  for (auto _ : state) {
    THttpRequest request;
    request.Method = "GET";
    request.Target = target;
    request.Path = target;
    request.PeerAddress = "127.0.0.1";
    request.Authorization = authorization;
    const THttpReply reply = dispatcher.Dispatch(request);
    if (reply.Status != 200 || reply.Body.find(expected) == std::string::npos)
      return state.SkipWithError(("the call failed: " + std::to_string(reply.Status) + " " + reply.Body).c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DispatchVersion(benchmark::State& state) {
  DispatchRepeatedly(state, "/datasnap/rest/TKorvane/GetServerVersion", R"({"result":[")");
}

void BM_DispatchIndicadores(benchmark::State& state) {
  DispatchRepeatedly(state, "/datasnap/rest/TKorvane/PacotesIndicadores/1", "ENVIOSPENDENTES");
}

// The 16 clients of PacotesIndicadores on PostgreSQL, each keep-alive with a new session
// per call: after each client's warm-up calls, every client makes the same number of
// calls. Counters: calls_per_s, p50_ms and p99_ms of one call, new_sessions, the
// database logins the server made after the warm-up (0 when its pools keep every login),
// and open_connections, the connections of the callers' pool at the end.
void BM_ServerIndicadoresPostgres(benchmark::State& state) {
  constexpr int Clients = 16;
  constexpr int WarmUpCalls = 50;
  const int callsPerClient = static_cast<int>(state.range(0));
  TServerRig* rig = PostgresRig();
  if (!rig) return state.SkipWithError("no PostgreSQL server: set KORVANE_TEST_PG to a superuser's libpq string");
  for (auto _ : state) {
    std::vector<std::vector<double>> latencies(Clients);
    std::atomic<int> ready{0};
    std::atomic<int> warm{0};
    std::atomic<bool> failed{false};
    std::uint64_t loginsAfterWarmUp = 0;
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c) {
      clients.emplace_back([&, c] {
        httplib::Client client("127.0.0.1", rig->Port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_basic_auth(rig->Login().Email, rig->Login().Password);
        const auto call = [&] {
          const auto result = client.Get("/datasnap/rest/TKorvane/PacotesIndicadores/1");
          return result && result->status == 200 && result->body.find("ENVIOSPENDENTES") != std::string::npos;
        };
        ++ready;
        while (ready < Clients) std::this_thread::yield();  // the warm-up at full concurrency too
        for (int i = 0; i < WarmUpCalls; ++i) failed = failed || !call();
        ++warm;
        while (!go) std::this_thread::yield();
        latencies[c].reserve(callsPerClient);
        for (int i = 0; i < callsPerClient && !failed; ++i) {
          const auto start = std::chrono::steady_clock::now();
          failed = failed || !call();
          latencies[c].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
      });
    }
    while (warm < Clients) std::this_thread::yield();
    loginsAfterWarmUp = rig->Database().Logins();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (auto& client : clients) client.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) return state.SkipWithError("a call failed");
    std::vector<double> all;
    for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
    std::sort(all.begin(), all.end());
    const auto at = [&](double share) { return all[static_cast<std::size_t>(share * static_cast<double>(all.size() - 1))]; };
    state.counters["calls_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["new_sessions"] = static_cast<double>(rig->Database().Logins() - loginsAfterWarmUp);
    state.counters["open_connections"] = static_cast<double>(rig->Database().Pool().OpenCount());
  }
}

// The process's resident set size, from /proc/self/status.
double ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
  throw std::runtime_error("no VmRSS in /proc/self/status");
}

// Connections to the loopback port that send nothing.
class TIdleConnections {
public:
  TIdleConnections(int port, int count) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
      if (handle < 0 || ::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (handle >= 0) ::close(handle);
        throw std::runtime_error("idle connection " + std::to_string(i) + " failed");
      }
      FHandles.push_back(handle);
    }
  }
  ~TIdleConnections() {
    for (const int handle : FHandles) ::close(handle);
  }
  TIdleConnections(const TIdleConnections&) = delete;
  TIdleConnections& operator=(const TIdleConnections&) = delete;

private:
  std::vector<int> FHandles;
};

bool CallVersionOnce(int port, const erp::TErpLogin& login) {
  httplib::Client client("127.0.0.1", port);
  client.set_basic_auth(login.Email, login.Password);
  const auto result = client.Get("/datasnap/rest/TKorvane/GetServerVersion");
  return result && result->status == 200;
}

// Each iteration is one call on a new connection. The idle connections are opened, and a
// first call made after them (so the server has accepted every one) before the resident
// size is read again; the run is short enough to end before their keep-alive time-out.
void BM_CallBesideIdleConnections(benchmark::State& state) {
  constexpr int IdleCount = 1000;
  const TServerRig& rig = ServerRig();
  if (!CallVersionOnce(rig.Port(), rig.Login())) return state.SkipWithError("the first call failed");
  const double before = ResidentKiB();
  TIdleConnections idle(rig.Port(), IdleCount);
  if (!CallVersionOnce(rig.Port(), rig.Login())) return state.SkipWithError("the call beside them failed");
  const double after = ResidentKiB();
  for (auto _ : state) {
    if (!CallVersionOnce(rig.Port(), rig.Login())) return state.SkipWithError("a call failed");
  }
  state.counters["rss_per_idle_KiB"] = (after - before) / IdleCount;
}

// The bare handler first: the REST runs take their ratio to it as they finish.
BENCHMARK(BM_BareHttplibHandler)->Threads(1)->Threads(4)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(BM_BareBeastHandler)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_RestRemoteCall)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_ServerVersion)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_ServerEmpresaDefault)->Threads(1)->Threads(4)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(BM_ServerIndicadores)->Threads(1)->Threads(4)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(BM_IndicadoresStatements)->UseRealTime();
BENCHMARK(BM_DispatchVersion)->UseRealTime();
BENCHMARK(BM_DispatchIndicadores)->UseRealTime();
BENCHMARK(BM_RawBareBeastHandler)->UseRealTime();
BENCHMARK(BM_RawServerVersion)->UseRealTime();
BENCHMARK(BM_RawServerIndicadores)->UseRealTime();
BENCHMARK(BM_ServerIndicadoresPostgres)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CallBesideIdleConnections)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* Bare = "BM_BareHttplibHandler";
constexpr const char* RestRuns[][2] = {
    {"BM_BareBeastHandler", "bare Beast"},
    {"BM_RestRemoteCall", "version"},
    {"BM_ServerVersion", "server version"},
    {"BM_ServerEmpresaDefault", "EmpresaDefault"},
    {"BM_ServerIndicadores", "Indicadores"}};

// Keeps the rates, adds each REST run's ratio to the bare handler at the same client count
// as the user counter "per_bare", and prints every rate and ratio at the end.
class TRateReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown = runs;
    for (Run& run : shown) {
      const auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end() || run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      FRates[run.threads][run.run_name.function_name] = rate->second.value;
      const auto bare = FRates[run.threads].find(Bare);
      if (run.run_name.function_name != Bare && bare != FRates[run.threads].end() && bare->second > 0)
        run.counters["per_bare"] = rate->second.value / bare->second;
    }
    ConsoleReporter::ReportRuns(shown);
  }
  void PrintRatios() const {
    for (const auto& [threads, rates] : FRates) {
      const auto bare = rates.find(Bare);
      if (bare == rates.end() || bare->second <= 0) continue;
      std::printf("%d client(s): bare %.0f calls/s", threads, bare->second);
      for (const auto& [name, label] : RestRuns) {
        const auto rest = rates.find(name);
        if (rest != rates.end())
          std::printf(", %s %.0f (%.2f of bare)", label, rest->second, rest->second / bare->second);
      }
      std::printf("\n");
    }
    const auto one = FRates.find(1);
    if (one == FRates.end()) return;
    const auto call = one->second.find("BM_ServerIndicadores");
    const auto loop = one->second.find("BM_IndicadoresStatements");
    if (call != one->second.end() && loop != one->second.end() && loop->second > 0)
      std::printf("1 client: PacotesIndicadores %.0f calls/s, its three statements in a loop %.0f/s (%.2f of the loop)\n",
                  call->second, loop->second, call->second / loop->second);
    PrintCallTimes(one->second);
  }

private:
  // Microseconds of one call at one client beside its parts: the bare handler's round trip
  // and the server's own work for it in a loop on one thread.
  static void PrintCallTimes(const std::map<std::string, double>& rates) {
    const auto micros = [&](const char* name) {
      const auto found = rates.find(name);
      return found == rates.end() || found->second <= 0 ? 0.0 : 1e6 / found->second;
    };
    const double bare = micros("BM_BareBeastHandler");
    constexpr std::tuple<const char*, const char*, const char*> Calls[] = {
        {"BM_ServerVersion", "BM_DispatchVersion", "version"},
        {"BM_ServerIndicadores", "BM_DispatchIndicadores", "PacotesIndicadores"}};
    for (const auto& [call, work, label] : Calls) {
      if (micros(call) > 0 && micros(work) > 0 && bare > 0)
        std::printf("1 client: %s %.1f us a call; a bare Beast round trip %.1f us, the server's own work in a loop %.1f us\n",
                    label, micros(call), bare, micros(work));
    }
    // The same round trips from the plain-socket client: what cpp-httplib's client adds.
    constexpr std::pair<const char*, const char*> RawCalls[] = {{"BM_BareBeastHandler", "BM_RawBareBeastHandler"},
                                                                 {"BM_ServerVersion", "BM_RawServerVersion"},
                                                                 {"BM_ServerIndicadores", "BM_RawServerIndicadores"}};
    for (const auto& [call, raw] : RawCalls) {
      if (micros(call) > 0 && micros(raw) > 0)
        std::printf("1 client: %s %.1f us with cpp-httplib's client, %.1f us from a plain socket (the client's share %.1f us)\n",
                    call + 3, micros(call), micros(raw), micros(call) - micros(raw));
    }
  }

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
