#pragma once
// The real server over real HTTP on loopback, on a seeded stand-in ERP, for server and
// client tests on SQLite and PostgreSQL.
//
//   TServerErp      a fresh ERP of one engine (SQLite in a temporary folder, PostgreSQL in
//                   a fresh database of the test server, reached by the server through
//                   libpq or, as TEngine::Odbc, through psqlODBC), initialised with the fixed test
//                   passwords (the users account and the role are cluster-wide on
//                   PostgreSQL, so every test process must agree on them), seeded (demo or
//                   edge) with a login of its own (unique e-mail and database user), and
//                   its config.ini written.
//   TTestServer     the server program's container and listener (TServerHost) on
//                   127.0.0.1, port 0, reading that config.ini; Call/Post send a remote
//                   call with Basic credentials and, optionally, a session id.
//   TServerTest     a gtest fixture parameterised over TEngine that builds both in SetUp
//                   (a PostgreSQL case is skipped when no test server is configured).
//
// Usage:
//
//   class MyTest : public korvane::test::TServerTest {};
//   TEST_P(MyTest, Version) {
//     auto reply = Server().Call("GetServerVersion");
//     EXPECT_EQ(reply.Status, 200);
//     EXPECT_EQ(reply.Body, R"({"result":[")" + std::string(korvane::KorvaneServerVersion) + R"("]})");
//   }
//   INSTANTIATE_TEST_SUITE_P(Engines, MyTest, korvane::test::AllEngines, korvane::test::EngineParamName);
//
// A fixture that needs another seed overrides Seed() (or SeedOptions()).

#include "tools/korvane-erp/lib/ErpAccounts.h"
#include "tools/korvane-erp/lib/ErpInit.h"
#include "tools/korvane-erp/lib/ErpSeed.h"
#include "tools/korvane-erp/lib/ErpTarget.h"
#include "platform/db/DbConnection.h"
#include "platform/json/JsonValue.h"
#include "server/common/ServerDatabase.h"
#include "server/host/lib/ServerHost.h"
#include "support/Engines.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

// The ERP of TEngine::Odbc is a PostgreSQL one, built, seeded and inspected through libpq
// all the same.

// The fixed passwords every test ERP is initialised with.
erp::TErpInitOptions TestInitOptions();
// A login of its own: unique e-mail "<name>@plant.test", database user "KV_<NAME>".
erp::TErpLogin UniqueLogin(const std::string& prefix, std::optional<long long> empresaDefault = std::nullopt);

class TServerErp {
public:
  // Creates and initialises the ERP (the PostgreSQL one needs the admin connection string
  // of the test server), seeds it with `seed` (its Login made unique when absent) and
  // writes config.ini into a folder of its own.
  TServerErp(TEngine engine, erp::TSeedOptions seed, const std::string& pgAdmin = {});
  ~TServerErp();

  TEngine Engine() const { return FEngine; }
  const erp::TErpTarget& Target() const { return FTarget; }
  const erp::TSeedResult& Seeded() const { return FSeeded; }
  const erp::TErpLogin& Login() const { return FSeeded.Login; }
  const std::filesystem::path& ConfigFile() const { return FConfigFile; }
  // The database name on PostgreSQL ("" on SQLite).
  std::string PostgresDatabaseName() const;

  // The administrator's connection (no login check; on SQLite its session user is "KORVANE_ERP").
  std::unique_ptr<TDbConnection> Admin() const;
  // Adds another login (database user and users-table entry).
  void AddLogin(const erp::TErpLogin& login) const;

private:
  TEngine FEngine;
  std::unique_ptr<TTempDir> FDir;
  std::unique_ptr<TPostgresDatabase> FPg;
  erp::TErpTarget FTarget;
  erp::TSeedResult FSeeded;
  std::filesystem::path FConfigFile;
};

struct TServerReply {
  int Status = 0;  // 0 when the request did not get through (Error then says why)
  std::string Reason;
  std::multimap<std::string, std::string> Headers;  // names as sent
  std::string Body;
  std::string Error;

  std::string Header(const std::string& name) const;  // first of that name (letter case ignored), or ""
  std::string SessionId() const;                      // from the Pragma header, or ""
  TJsonValue Json() const;                            // the body parsed (throws EJsonError)
  // The one value of a success envelope {"result":[value]} (throws EJsonError otherwise).
  TJsonValue Result() const;
};

struct TCallOptions {
  std::optional<std::string> User;      // the server's login e-mail when absent
  std::optional<std::string> Password;  // the login's password when absent
  std::string Session;                  // sent as Pragma: dssession=… when not empty
  std::string ForwardedFor;             // sent as X-Forwarded-For when not empty
  std::string Class = "TKorvane";

  static TCallOptions As(std::string user, std::string password) {
    TCallOptions options;
    options.User = std::move(user);
    options.Password = std::move(password);
    return options;
  }
  static TCallOptions InSession(std::string session) {
    TCallOptions options;
    options.Session = std::move(session);
    return options;
  }
};

class TTestServer {
public:
  // Starts the listener on 127.0.0.1, a free port, with config.ini of `configFile`. The
  // loopback counts as a trusted proxy: a call with ForwardedFor comes from that client.
  TTestServer(const std::filesystem::path& configFile, erp::TErpLogin login);
  ~TTestServer();

  int Port() const { return FHost->Port(); }
  const erp::TErpLogin& Login() const { return FLogin; }
  TServerHost& Host() { return *FHost; }
  // The settings, pool and clock the server's classes share (SetClock moves its time).
  TKorvaneDatabase& Database() { return FContainer->KorvaneDatabase(); }

  // GET /datasnap/rest/{Class}/{method}/{arg}… (each argument percent-encoded).
  TServerReply Call(const std::string& method, const std::vector<std::string>& args = {},
                    const TCallOptions& options = {}) const;
  // POST /datasnap/rest/{Class}/%22{method}%22 with body {"_parameters":[…]}.
  TServerReply Post(const std::string& method, const std::vector<TJsonValue>& parameters,
                    const TCallOptions& options = {}) const;
  // Any request target, GET.
  TServerReply GetPath(const std::string& target, const TCallOptions& options = {}) const;

private:
  TServerReply Send(const std::string& verb, const std::string& target, const std::string& body,
                    const TCallOptions& options) const;
  erp::TErpLogin FLogin;
  std::unique_ptr<TServerContainer1> FContainer;
  std::unique_ptr<TServerHost> FHost;
};

// A date-time argument in the protocol's form (YYYY-MM-DDTHH:MM:SS.zzz).
std::string DateArg(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

class TServerTest : public ::testing::TestWithParam<TEngine> {
protected:
  void SetUp() override;
  void TearDown() override;

  // The seed of this fixture's ERP: the demo seed by default (12 days ending 15/03/2024).
  virtual erp::TSeedOptions SeedOptions() const;

  TServerErp& Erp() { return *FErp; }
  TTestServer& Server() { return *FServer; }
  // Stops the server as a crash would leave it (sessions and pooled connections gone), and
  // starts a new one on the same ERP (on another port).
  void StopServer() { FServer.reset(); }
  void StartServer();
  TEngine Engine() const { return GetParam(); }

private:
  std::unique_ptr<TServerErp> FErp;
  std::unique_ptr<TTestServer> FServer;
};

}  // namespace korvane::test
