/*
 * Builds a seeded ERP, starts the real server on it and talks to that server over HTTP. TServerErp
 * leaves a config file that TTestServer reads, so the ERP has to exist before the server starts
 * and must outlast it. Call, Post and GetPath all end in Send, which turns an HTTP answer, or the
 * failure to get one, into a TServerReply. TServerTest owns one of each and keeps that order in
 * SetUp and TearDown.
 */
#include "support/server/ServerFixture.h"

#include "tools/korvane-erp/lib/ErpConfig.h"
#include "tools/korvane-erp/lib/ErpSecrets.h"
#include "platform/common/Text.h"
#include "platform/rest/HttpText.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace korvane::test {

namespace fs = std::filesystem;

// TestInit in ErpTest.cpp uses the same two passwords. Change them together, since both initialise
// ERPs on one PostgreSQL server, where the account is shared.
erp::TErpInitOptions TestInitOptions() {
  erp::TErpInitOptions options;
  options.UsersPassword = "kvtestuserspassword0000020";
  options.RolePassword = "KORVANETESTROLEPASSWORD000029";
  return options;
}

erp::TErpLogin UniqueLogin(const std::string& prefix, std::optional<long long> empresaDefault) {
  const std::string name = UniqueName(prefix);
  std::string dbUser = Upper("KV_" + name);
  for (char& c : dbUser) {
    // Keeps the database user a plain identifier: prefix "my-user" gives KV_MY_USER_ and the
    // unique part, while the e-mail and password keep the hyphen.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return erp::TErpLogin{name + "@plant.test", dbUser, "Senha-" + name, empresaDefault, {}};
}

// ---------------------------------------------------------------------------------------

TServerErp::TServerErp(TEngine engine, erp::TSeedOptions seed, const std::string& pgAdmin)
    : FEngine(engine), FDir(std::make_unique<TTempDir>("korvane-server")) {
  if (engine == TEngine::Sqlite) {
    FTarget = erp::TErpTarget::Parse("sqlite3:" + (FDir->Path() / "erp").string());
  } else {
    // Odbc takes this branch too; it differs only in the server's configuration, written below.
    FPg = std::make_unique<TPostgresDatabase>(pgAdmin);
    FTarget = erp::TErpTarget::Parse("postgresql:" + FPg->ConnInfo());
  }
  erp::InitErp(FTarget, TestInitOptions());
  // Filled in before seeding, so that FSeeded.Login is a login the test can use.
  if (!seed.Login) seed.Login = UniqueLogin("srv");
  FSeeded = erp::SeedErp(FTarget, seed);
  FConfigFile = FDir->Path() / "config.ini";
  erp::TServerConfigOptions config;
  if (engine == TEngine::Odbc) {
    const std::optional<std::string> odbc = PostgresOdbcConnection(FPg->ConnInfo());
    if (!odbc) throw std::runtime_error("psqlODBC is not installed");
    config.OdbcConnection = *odbc;
  }
  erp::WriteServerConfig(FTarget, FConfigFile, config);
}

TServerErp::~TServerErp() = default;

std::string TServerErp::PostgresDatabaseName() const { return FPg ? FPg->Name() : std::string(); }

std::unique_ptr<TDbConnection> TServerErp::Admin() const { return erp::OpenErp(FTarget, erp::TErpOpen::Existing); }

void TServerErp::AddLogin(const erp::TErpLogin& login) const {
  auto admin = Admin();
  erp::CreateLogin(*admin, erp::LoadSecrets(*admin, FTarget), login);
}

// ---------------------------------------------------------------------------------------

std::string TServerReply::Header(const std::string& name) const {
  for (const auto& [key, value] : Headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return {};
}

std::string TServerReply::SessionId() const { return SessionIdFromPragma(Header("Pragma")).value_or(""); }

TJsonValue TServerReply::Json() const { return TJsonValue::Parse(Body); }

TJsonValue TServerReply::Result() const {
  const TJsonValue json = Json();
  const TJsonValue& result = json.Get("result");
  // The body goes into the message so that a failed test shows what the server really answered.
  if (result.Size() != 1) throw EJsonError("The reply holds " + std::to_string(result.Size()) + " results: " + Body);
  return result.Items().front();
}

// ---------------------------------------------------------------------------------------

TTestServer::TTestServer(const fs::path& configFile, erp::TErpLogin login)
    : FLogin(std::move(login)), FContainer(std::make_unique<TServerContainer1>(configFile)) {
  TRestServerSettings settings;
  settings.BindAddress = "127.0.0.1";
  settings.TrustedProxies = TAddressRanges::Parse("127.0.0.1");
  // The host works on a reference to the container. FContainer is declared before FHost, so it is
  // destroyed after it.
  FHost = std::make_unique<TServerHost>(*FContainer, settings, TWebModule1(configFile.parent_path()));
  // Port 0 lets the system choose a free port; Send asks the host for the number.
  FHost->Start(0);
}

TTestServer::~TTestServer() { FHost->Stop(); }

TServerReply TTestServer::Send(const std::string& verb, const std::string& target, const std::string& body,
                               const TCallOptions& options) const {
  httplib::Client client("127.0.0.1", FHost->Port());
  // Targets arrive already encoded; encoding them again would turn %22 into %2522.
  client.set_url_encode(false);
  client.set_read_timeout(60, 0);
  client.set_write_timeout(60, 0);
  const std::string user = options.User.value_or(FLogin.Email);
  const std::string password = options.Password.value_or(FLogin.Password);
  // An absent option falls back on the server's login, while an empty string stays empty. With
  // both empty, no credentials are sent at all.
  if (!user.empty() || !password.empty()) client.set_basic_auth(user, password);
  httplib::Headers headers;
  if (!options.Session.empty()) headers.emplace("Pragma", "dssession=" + options.Session);
  if (!options.ForwardedFor.empty()) headers.emplace("X-Forwarded-For", options.ForwardedFor);
  // Any verb other than POST is sent as GET, and the body is then dropped.
  httplib::Result result = verb == "POST" ? client.Post(target, headers, body, "application/json")
                                          : client.Get(target, headers);
  TServerReply reply;
  // Without an HTTP answer Status stays 0 and Error carries the reason, so nothing is thrown here.
  if (!result) {
    reply.Error = httplib::to_string(result.error());
    return reply;
  }
  reply.Status = result->status;
  reply.Reason = result->reason;
  reply.Body = result->body;
  for (const auto& [name, value] : result->headers) reply.Headers.emplace(name, value);
  return reply;
}

TServerReply TTestServer::Call(const std::string& method, const std::vector<std::string>& args,
                               const TCallOptions& options) const {
  std::string target = "/datasnap/rest/" + options.Class + "/" + method;
  // An empty argument still adds its slash, so positions hold: "7" and "" give /7/.
  for (const std::string& arg : args) target += "/" + PercentEncode(arg);
  return Send("GET", target, {}, options);
}

TServerReply TTestServer::Post(const std::string& method, const std::vector<TJsonValue>& parameters,
                               const TCallOptions& options) const {
  TJsonValue body = TJsonValue::Object();
  // Set hands back the stored array, so the parameters are added in place inside the body.
  TJsonValue& list = body.Set("_parameters", TJsonValue::Array());
  for (const TJsonValue& parameter : parameters) list.Add(parameter);
  return Send("POST", "/datasnap/rest/" + options.Class + "/%22" + method + "%22", body.ToString(), options);
}

TServerReply TTestServer::GetPath(const std::string& target, const TCallOptions& options) const {
  return Send("GET", target, {}, options);
}

std::string DateArg(int year, int month, int day, int hour, int minute, int second) {
  return TDateTime::FromParts(year, month, day, hour, minute, second).ToWireText();
}

// ---------------------------------------------------------------------------------------

erp::TSeedOptions TServerTest::SeedOptions() const {
  erp::TSeedOptions seed;
  seed.Kind = erp::TSeedKind::Demo;
  seed.Days = 12;
  return seed;
}

void TServerTest::SetUp() {
  std::string pgAdmin;
  if (GetParam() != TEngine::Sqlite) {
    // The macro skips or fails by returning, so it has to stand in SetUp itself and not in a
    // helper. FErp is then still null, which TearDown tolerates.
    KORVANE_REQUIRE_POSTGRES(conninfo);
    pgAdmin = conninfo;
  }
  if (GetParam() == TEngine::Odbc) {
    // Checked before the costly ERP is built. It also registers the driver before the server opens
    // its first ODBC connection.
    KORVANE_REQUIRE_ODBC(odbc, pgAdmin);
  }
  FErp = std::make_unique<TServerErp>(GetParam(), SeedOptions(), pgAdmin);
  StartServer();
}

// Call StopServer first: on assignment the old server would go only after the new one has started.
void TServerTest::StartServer() { FServer = std::make_unique<TTestServer>(FErp->ConfigFile(), FErp->Login()); }

void TServerTest::TearDown() {
  // The server goes first, as it still uses the ERP's files or database.
  FServer.reset();
  FErp.reset();
}

}  // namespace korvane::test
