// /health and /metrics of the server program over real HTTP on loopback, on a seeded ERP
// (SQLite and PostgreSQL): what they answer, to whom, and how long /health waits.

#include "HostTestSupport.h"
#include "KorvaneVersion.h"
#include "platform/common/IniFile.h"
#include "platform/common/Text.h"
#include "platform/db/DbSettings.h"
#include "platform/json/JsonValue.h"
#include "server/host/lib/HeadlessRun.h"
#include "server/host/lib/ServerHost.h"
#include "support/server/ServerFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A loopback port that accepts connections into its backlog and never answers them, until
// the object goes (its pending connections are then reset).
class TSilentPort {
public:
  TSilentPort() : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Listening without ever calling accept is enough: the kernel completes the handshake for up
    // to a backlog of connections, so a client connects and then waits for a reply that does not
    // come.
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(FSocket, 16) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "no silent port";
    FPort = ntohs(address.sin_port);
  }
  ~TSilentPort() { Close(); }
  void Close() {
    if (FSocket >= 0) ::close(FSocket);
    // Marks the socket as closed, so that the destructor does nothing after an explicit Close().
    FSocket = -1;
  }
  int Port() const { return FPort; }

private:
  int FSocket;
  int FPort = 0;
};

// A port nothing listens on.
int ClosedPort() {
  // The number is read before the local object is destroyed, and its destruction closes the
  // listener. A later connection to that port is therefore refused at once, in contrast to
  // TSilentPort, which leaves the client waiting.
  TSilentPort port;
  return port.Port();
}

class MonitoringTest : public ::testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    MakeDemoErp(GetParam(), FErp);
    if (!FErp) return;
    FAlias = Upper(TDbSettings::Load(FErp->ConfigFile()).UsersConnection.Alias);
  }
  void TearDown() override {
    if (FHost) FHost->Stop();
  }

  // The server on the ERP's config.ini with `extra` added to it.
  void StartHost(const std::string& extra = {}) { StartHostOn(ReadFile(FErp->ConfigFile()) + "\n" + extra + "\n"); }
  void StartHostOn(const std::string& text) {
    if (FHost) FHost->Stop();
    FHost.reset();
    FContainer.reset();
    const fs::path config = FDir.Path() / "config.ini";
    std::ofstream(config) << text;
    FContainer = std::make_unique<TServerContainer1>(config);
    TRestServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    FHost = std::make_unique<TServerHost>(*FContainer, settings, TWebModule1(FDir.Path()),
                                          TMonitoringSettings::FromIni(TIniFile::Load(config)));
    FHost->Start(0);
  }

  httplib::Result Get(const std::string& target, const std::string& user = {}, const std::string& password = {}) {
    httplib::Client client("127.0.0.1", FHost->Port());
    // The target is sent exactly as the test wrote it, without further escaping.
    client.set_url_encode(false);
    client.set_read_timeout(60, 0);
    if (!user.empty()) client.set_basic_auth(user, password);
    return client.Get(target);
  }
  httplib::Result Call(const std::string& method, const std::string& password) {
    return Get("/datasnap/rest/TKorvane/" + method, FErp->Login().Email, password);
  }

  TJsonValue Health(int expectedStatus) {
    const httplib::Result reply = Get("/health");
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A request that got no reply yields an empty value and the test goes on,
    // already marked as failed.
    EXPECT_TRUE(reply) << TransportError(reply);
    if (!reply) return {};
    EXPECT_EQ(reply->status, expectedStatus) << reply->body;
    EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json; charset=utf-8");
    return TJsonValue::Parse(reply->body);
  }

  std::string Metrics() {
    const httplib::Result reply = Get("/metrics");
    EXPECT_TRUE(reply) << TransportError(reply);
    if (!reply) return {};
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    return reply->body;
  }

  TTempDir FDir{"korvane-monitoring"};
  std::unique_ptr<TServerErp> FErp;
  std::string FAlias;
  std::unique_ptr<TServerContainer1> FContainer;
  std::unique_ptr<TServerHost> FHost;
};

TEST_P(MonitoringTest, HealthNamesTheAliasesThatDoNotAnswer) {
  const std::string version(KorvaneServerVersion);
  StartHost();
  // The whole document is compared, so an additional member would fail the test as well as a
  // missing one.
  EXPECT_EQ(Health(200), TJsonValue::Parse(R"({"status":"ok","version":")" + version + R"(","databases":{")" + FAlias +
                                           R"(":"ok"}})"));

  const fs::path missing = FDir.Path() / "no-such-erp";
  const std::string closed = "host=127.0.0.1 port=" + std::to_string(ClosedPort()) + " dbname=erp";
  // Two kinds of failure at once: GONE is a SQLite path that does not exist, DOWN a PostgreSQL
  // port that refuses connections. Either is enough for 503, yet the working alias must still be
  // reported as ok.
  StartHost("[Databases]\nGONE=sqlite3:" + missing.string() + "\nDOWN=postgresql:" + closed);
  const httplib::Result reply = Get("/health");
  ASSERT_TRUE(reply) << TransportError(reply);
  EXPECT_EQ(reply->status, 503);
  EXPECT_EQ(TJsonValue::Parse(reply->body),
            TJsonValue::Parse(R"({"status":"unavailable","version":")" + version + R"(","databases":{")" + FAlias +
                              R"(":"ok","GONE":"failed","DOWN":"failed"}})"));
  // What failed and where is in the log, not in the reply.
  const TDbSettings settings = TDbSettings::Load(FErp->ConfigFile());
  for (const std::string& secret : {missing.string(), std::string("127.0.0.1"), settings.UsersConnection.User,
                                    settings.UsersConnection.Password})
    EXPECT_THAT(reply->body, Not(HasSubstr(secret)));

  // GONE is still configured and still broken, but it is not in HealthAliases, so it neither
  // appears nor spoils the 200. The lower-case spelling shows that aliases match regardless of
  // case.
  StartHost("[Databases]\nGONE=sqlite3:" + missing.string() + "\n[Monitoring]\nHealthAliases=" + Lower(FAlias));
  EXPECT_EQ(Health(200).Get("databases").Members().size(), 1u) << "only the alias asked for";

  // Asking for an alias that is not configured counts as a configuration error: the answer is 503
  // with a general text, even though the other alias works.
  StartHost("[Monitoring]\nHealthAliases=" + FAlias + ", NOT_CONFIGURED");
  EXPECT_EQ(Health(503).Get("configuration").AsString(), "config.ini cannot be used");
}

TEST_P(MonitoringTest, HealthWaitsForADatabaseNoLongerThanItsTimeOut) {
  TSilentPort silent;
  StartHost("[Databases]\nSILENT=postgresql:host=127.0.0.1 port=" + std::to_string(silent.Port()) +
            " dbname=erp\n[Monitoring]\nHealthTimeoutMs=100\nHealthAliases=SILENT," + FAlias);
  // The silent port never ends the first check, so the second request arrives while it is still
  // open. Both must give up after 100 ms with the same text.
  for (int request = 0; request < 2; ++request) {
    SCOPED_TRACE(request == 0 ? "first check" : "the check still under way");
    const TJsonValue health = Health(503);
    EXPECT_EQ(health.Get("databases").Get("SILENT").AsString(), "no answer within 100 ms");
  }
  silent.Close();  // the check under way ends with a reset connection
  // Polled, because the check ends some time after the reset. The alias then changes from the
  // time-out text to failed, which shows that an unfinished check does not block the alias for
  // good.
  ASSERT_TRUE(WaitUntil([&] {
    const httplib::Result reply = Get("/health");
    return reply && reply->body.find(R"("SILENT":"failed")") != std::string::npos;
  })) << "the check under way never ended";
}

TEST_P(MonitoringTest, MetricsCountRequestsAndTellSessionsConnectionsAndRefusedLogins) {
  StartHost();
  const std::string password = FErp->Login().Password;
  ASSERT_EQ(Call("GetServerVersion", password)->status, 200);
  ASSERT_EQ(Call("GetEmpresaDefault/" + FErp->Login().Email, password)->status, 200);
  ASSERT_EQ(Call("GetEmpresaDefault/" + FErp->Login().Email, "wrong")->status, 500);
  ASSERT_EQ(Get("/datasnap/rest/TKorvane/PacotesIndicadores/1", "nobody@example.com", password)->status, 500);
  // A method's own error (a company the user may not use) is no refused login.
  ASSERT_EQ(Get("/datasnap/rest/TKorvane/PacotesIndicadores/999", FErp->Login().Email, password)->status, 500);
  const int unknownStatus = Call("NoSuchMethod", password)->status;
  ASSERT_EQ(Get("/health")->status, 200);
  ASSERT_EQ(Get("/nothing-here")->status, 302);

  // A request is counted when its log line is written, just after its reply.
  const std::string unknownLine =
      R"x(korvane_requests_total{class="TKorvane",method="(unknown)",status=")x" + std::to_string(unknownStatus) + R"("} 1)";
  std::string text;
  ASSERT_TRUE(WaitUntil([&] {
    text = Metrics();
    return text.find(R"(korvane_requests_total{class="web",method="other",status="302"} 1)") != std::string::npos;
  })) << text;
  TConnectionPool& pool = FContainer->KorvaneDatabase().Pool();
  for (const std::string& line : {
           std::string(R"(korvane_build_info{version=")") + std::string(KorvaneServerVersion) + R"("} 1)",
           std::string(R"(korvane_requests_total{class="TKorvane",method="GetServerVersion",status="200"} 1)"),
           std::string(R"(korvane_requests_total{class="TKorvane",method="GetEmpresaDefault",status="200"} 1)"),
           std::string(R"(korvane_requests_total{class="TKorvane",method="GetEmpresaDefault",status="500"} 1)"),
           unknownLine,
           std::string(R"(korvane_requests_total{class="web",method="/health",status="200"} 1)"),
           std::string(R"(korvane_request_duration_seconds_count{class="TKorvane",method="GetEmpresaDefault"} 2)"),
           std::string(R"(korvane_request_duration_seconds_bucket{class="TKorvane",method="GetServerVersion",le="+Inf"} 1)"),
           std::string(R"(korvane_requests_total{class="TKorvane",method="PacotesIndicadores",status="500"} 2)"),
           std::string(R"(korvane_method_errors_total{class="TKorvane",method="GetEmpresaDefault",cause="login_refused"} 1)"),
           std::string(R"(korvane_method_errors_total{class="TKorvane",method="PacotesIndicadores",cause="login_refused"} 1)"),
           std::string(R"(korvane_method_errors_total{class="TKorvane",method="PacotesIndicadores",cause="other"} 1)"),
           "korvane_sessions " + std::to_string(FHost->Server().Sessions().Count()),
           R"(korvane_db_connections{alias=")" + FAlias + R"(",state="in_use"} 0)",
           R"(korvane_db_connections{alias=")" + FAlias + R"(",state="idle"} )" + std::to_string(pool.IdleCount()),
           "korvane_db_connections_max " + std::to_string(pool.MaxConnections()),
           std::string("korvane_logins_refused_total 2"),  // the wrong password and the unknown user
       }) {
    EXPECT_THAT(text, HasSubstr(line + "\n"));
  }
  EXPECT_GT(pool.IdleCount(), 0u);
  EXPECT_THAT(text, Not(HasSubstr(FErp->Login().Password)));
  EXPECT_THAT(text, Not(HasSubstr(FErp->Login().Email)));
}

TEST_P(MonitoringTest, MetricsAnswerOnlyTheAllowedAddresses) {
  StartHost("[Monitoring]\nMetricsAllow=127.0.0.1");
  // RawGet binds its own end to the given address, so the server sees two different clients
  // although both are on this machine.
  EXPECT_THAT(RawGet("127.0.0.1", FHost->Port(), "/metrics"), HasSubstr("HTTP/1.1 200"));
  const std::string refused = RawGet("127.0.0.2", FHost->Port(), "/metrics");
  EXPECT_THAT(refused, HasSubstr("HTTP/1.1 403"));
  // Metric names start with this prefix, so the refusal must not carry any part of the report.
  EXPECT_THAT(refused, Not(HasSubstr("korvane_")));
  EXPECT_THAT(RawGet("127.0.0.2", FHost->Port(), "/health"), HasSubstr("HTTP/1.1 200")) << "/health is open to all";

  StartHost();  // by default, this machine: all of 127.0.0.0/8 and ::1
  EXPECT_THAT(RawGet("127.0.0.2", FHost->Port(), "/metrics"), HasSubstr("HTTP/1.1 200"));
}

TEST_P(MonitoringTest, HealthFailsOnceCallersMeetAWrongRolePassword) {
  std::string text = ReadFile(FErp->ConfigFile());
  const std::size_t role = text.find("[Role]");
  const std::size_t password = text.find("Password=", role);
  ASSERT_NE(password, std::string::npos);
  text.insert(password + 9, "WRONG");
  StartHostOn(text);
  Health(200);  // the users-connection account holds no role: its password cannot be tried with it
  EXPECT_EQ(Call("GetEmpresaDefault/" + FErp->Login().Email, FErp->Login().Password)->status, 500);
  const TJsonValue health = Health(503);
  ASSERT_TRUE(health.Find("databases") && health.Find("databases")->Find(FAlias));
  EXPECT_EQ(health.Find("databases")->Find(FAlias)->AsString(), "failed");

  StartHost();
  EXPECT_EQ(Call("GetEmpresaDefault/" + FErp->Login().Email, FErp->Login().Password)->status, 200);
  Health(200);
}

TEST_P(MonitoringTest, HealthLoginFindsAWrongRolePasswordBeforeAnyCall) {
  const fs::path passwordFile = FDir.Path() / "health-password";
  const std::string config = ReadFile(FErp->ConfigFile());
  std::string wrongRole = config;
  wrongRole.insert(wrongRole.find("Password=", wrongRole.find("[Role]")) + 9, "WRONG");
  const struct {
    std::string Config;
    std::string Password;
    int Status;
    std::string Login;
  } cases[] = {
      // "login refused" or "failed", as the engine tells a wrong role password
      {wrongRole, FErp->Login().Password, 503, "at the role"},
      {config, "wrong", 503, "login refused at the login"},
      {config, FErp->Login().Password, 200, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Login);
    std::ofstream(passwordFile) << c.Password << "\n";
    StartHostOn(c.Config + "\n[Monitoring]\nHealthLogin=" + FErp->Login().Email +
                "\nHealthPasswordFile=" + passwordFile.string() + "\n");
    const httplib::Result reply = Get("/health");
    ASSERT_TRUE(reply) << TransportError(reply);
    EXPECT_EQ(reply->status, c.Status) << reply->body;
    const TJsonValue health = TJsonValue::Parse(reply->body);
    ASSERT_TRUE(health.Find("login")) << reply->body;
    EXPECT_THAT(health.Find("login")->AsString(), ::testing::EndsWith(c.Login));
    EXPECT_EQ(health.Get("databases").Get(FAlias).AsString(), "ok") << "the alias itself answers";
    EXPECT_THAT(reply->body, Not(HasSubstr(FErp->Login().Email)));
    EXPECT_THAT(reply->body, Not(HasSubstr(FErp->Login().Password)));
  }
}

TEST_P(MonitoringTest, ReloadTakesNewMetricsAccessAndRefusesAFileItCannotUse) {
  StartHost("[Monitoring]\nMetricsAllow=127.0.0.1");
  EXPECT_THAT(RawGet("127.0.0.2", FHost->Port(), "/metrics"), HasSubstr("HTTP/1.1 403"));
  const fs::path config = FDir.Path() / "config.ini";
  std::ofstream(config) << ReadFile(FErp->ConfigFile()) << "\n[Monitoring]\nMetricsAllow=127.0.0.0/8\n";
  ReloadSettings(*FHost, *FContainer, config);
  EXPECT_THAT(RawGet("127.0.0.2", FHost->Port(), "/metrics"), HasSubstr("HTTP/1.1 200"));

  std::ofstream(config) << ReadFile(FErp->ConfigFile()) << "\n[Monitoring]\nMetricsAllow=127.0.0.1\nTypo=1\n";
  ReloadSettings(*FHost, *FContainer, config);
  EXPECT_THAT(RawGet("127.0.0.2", FHost->Port(), "/metrics"), HasSubstr("HTTP/1.1 200")) << "a refused file changed it";
  EXPECT_TRUE(FHost->Active());
}

TEST_P(MonitoringTest, HealthWithoutAliasesIsUnavailable) {
  StartHostOn("[Listener]\nBindAddress=127.0.0.1\n");
  const TJsonValue health = Health(503);
  ASSERT_TRUE(health.Find("configuration"));
  EXPECT_EQ(health.Find("configuration")->AsString(), "no database alias in [Databases]");
}

// Supplies the engines to the parameterised tests above; EngineParamName makes the suffix that
// tells the runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, MonitoringTest, AllEngines, EngineParamName);

TEST(MonitoringSettingsTest, BadValuesAreRefusedNamingTheirKey) {
  const struct {
    const char* Ini;
    const char* Key;
  } cases[] = {
      {"[Monitoring]\nMetricsAllow=127.0.0.1, intranet", "MetricsAllow"},
      {"[Monitoring]\nHealthTimeoutMs=0", "HealthTimeoutMs"},
      {"[Monitoring]\nHealthTimeoutMs=soon", "HealthTimeoutMs"},
      {"[Monitoring]\nHealthLogin=monitor@example.com", "HealthPasswordFile"},
      {"[Monitoring]\nHealthPasswordFile=/etc/passwd", "HealthLogin"},
      {"[Monitoring]\nHealthLogin=monitor@example.com\nHealthPasswordFile=/no/such/file", "HealthPasswordFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ini);
    try {
      TMonitoringSettings::FromIni(TIniFile::Parse(c.Ini));
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.Key));
    }
  }
  const TMonitoringSettings defaults = TMonitoringSettings::FromIni(TIniFile::Parse(""));
  EXPECT_EQ(defaults.HealthTimeout, std::chrono::milliseconds(2000));
  EXPECT_TRUE(defaults.HealthAliases.empty());
  EXPECT_FALSE(defaults.HealthLogin);
  EXPECT_TRUE(defaults.MetricsAllow.Contains("::1"));
  EXPECT_FALSE(defaults.MetricsAllow.Contains("192.168.1.1"));
}

// Every request is labelled with a route of a bounded set: the published classes and
// methods, the server's own pages, and one word for anything else.
TEST(ServerMetricsTest, RequestsAreLabelledByPublishedRoutesOnly) {
  // The published classes and methods come from the container's registry, so a path counts as
  // known only if it is registered there.
  const TServerContainer1 container;
  const TServerMetrics metrics(container.Registry());
  // The paths have the form used in the request log, where an argument count may follow in
  // brackets; it is cut off before the lookup. An escaped name is decoded and loses its quotes, so
  // %22ApplyChanges%22 becomes ApplyChanges, while the broken escape %zz ends as (unknown). An
  // unknown class makes the method unknown too, whatever it is called. Web pages must match
  // exactly: /health/../x is other, not /health.
  const struct {
    const char* Path;
    const char* Class;
    const char* Method;
  } cases[] = {
      {"/datasnap/rest/TKorvane/PacotesPendentes (1 argument(s))", "TKorvane", "PacotesPendentes"},
      {"/datasnap/rest/TKorvane/GetServerVersion", "TKorvane", "GetServerVersion"},
      {"/datasnap/rest/TKorvane/%22ApplyChanges%22", "TKorvane", "ApplyChanges"},
      {"/datasnap/rest/TMeridel/GetDate", "TMeridel", "GetDate"},
      {"/datasnap/rest/TKorvane/NoSuchMethod (3 argument(s))", "TKorvane", "(unknown)"},
      {"/datasnap/rest/TKorvane/%zz", "TKorvane", "(unknown)"},
      {"/datasnap/rest/TNoSuchClass/X", "(unknown)", "(unknown)"},
      {"/datasnap/rest", "(unknown)", "(unknown)"},
      {"/", "web", "/"},
      {"/health", "web", "/health"},
      {"/metrics", "web", "/metrics"},
      {"/ServerFunctionInvoker", "web", "/ServerFunctionInvoker"},
      {"/css/site.css", "web", "other"},
      {"/health/../x", "web", "other"},
  };
  // Only the path is filled in, as the route depends on nothing else in these cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TRequestLogEntry entry;
    entry.Path = c.Path;
    const TRequestRoute route = metrics.RouteOf(entry);
    EXPECT_EQ(route.Class, c.Class);
    EXPECT_EQ(route.Method, c.Method);
  }
}

}  // namespace
}  // namespace korvane::test
