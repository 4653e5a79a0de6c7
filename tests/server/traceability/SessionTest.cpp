// TKorvane's database session over real HTTP: the login through the users table, the
// error reply, GetEmpresaDefault, GetSequence, Logoff and the recovery from a database
// outage, on SQLite and PostgreSQL.

#include "KorvaneTestSupport.h"
#include "KorvaneVersion.h"

#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace korvane::test {
namespace {

class SessionTest : public TServerTest {
protected:
  // The demo seed's extra e-mails on the same database user: gerente.<login> (company 2)
  // and auditoria.<login> (no default company).
  std::string SecondEmail(const std::string& prefix) { return prefix + "." + Server().Login().Email; }
};

TEST_P(SessionTest, VersionWithoutDatabase) {
  const TServerReply reply = Server().Call("GetServerVersion", {}, TCallOptions::As("nobody@x", "x"));
  EXPECT_EQ(reply.Status, 200) << reply.Error;
  EXPECT_EQ(reply.Body, R"({"result":[")" + std::string(KorvaneServerVersion) + R"("]})");
}

// Credentials that reach the database login, on methods of every module: each error
// becomes the 500 reply named after the method.
TEST_P(SessionTest, LoginFailuresBecomeTheMethodsErrorReply) {
  const auto& login = Server().Login();
  const std::string wrongPasswordText =
      Engine() == TEngine::Sqlite ? std::string(db_messages::LogonDenied) : "password authentication failed";
  struct TCase {
    std::string Method;
    std::vector<std::string> Args;
    std::string User, Password;
    std::string Message;  // the whole body, or a part of it for the database's own text
  } cases[] = {
      {"PacotesPendentes", {"1"}, login.Email, "wrong-password", wrongPasswordText},
      {"GetSequence", {"talvor_pec.sq_tb_apuracao_logenvio"}, login.Email, "wrong-password", wrongPasswordText},
      {"ProcessarData", {"1", DateArg(2024, 3, 12)}, "nobody@plant.test", login.Password, "Usuário ou senha inválidos!"},
      {"GetEmpresaDefault", {login.Email}, Upper(login.Email), login.Password, "Usuário ou senha inválidos!"},
      {"GetEmpresaDefault", {Upper(login.Email)}, login.Email, login.Password, "Usuário ou senha inválidos!"},
      {"EscalaAbate", {"1"}, Upper(login.Email), login.Password, "Usuário ou senha inválidos!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Method + " as " + c.User);
    const TServerReply reply = Server().Call(c.Method, c.Args, TCallOptions::As(c.User, c.Password));
    EXPECT_EQ(reply.Status, 500) << reply.Error;
    EXPECT_EQ(reply.Reason, "Server App Error (" + c.Method + ")");
    EXPECT_EQ(reply.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_NE(reply.Body.find(c.Message), std::string::npos) << reply.Body;
  }
}

TEST_P(SessionTest, EmpresaDefault) {
  const auto& login = Server().Login();
  // Own e-mail: the seed's company 1; NULL reads 0; another e-mail before the login answers
  // the session user's company, since the login moves the users table to that row.
  EXPECT_EQ(Server().Call("GetEmpresaDefault", {login.Email}).Body, R"({"result":[1]})");
  EXPECT_EQ(Server().Call("GetEmpresaDefault", {SecondEmail("auditoria")},
                          TCallOptions::As(SecondEmail("auditoria"), login.Password)).Body,
            R"({"result":[0]})");
  const TServerReply first = Server().Call("GetEmpresaDefault", {SecondEmail("gerente")});
  EXPECT_EQ(first.Body, R"({"result":[1]})");
  // Once logged in, the same session reads the row of the e-mail asked for.
  const TServerReply again = Server().Call("GetEmpresaDefault", {SecondEmail("gerente")},
                                           TCallOptions::InSession(first.SessionId()));
  EXPECT_EQ(again.Body, R"({"result":[2]})");
}

TEST_P(SessionTest, SequenceValuesIncrease) {
  std::vector<long long> values;
  for (int i = 0; i < 2; ++i) {
    const TServerReply reply = Server().Call("GetSequence", {"talvor_pec.sq_tb_apuracao_logenvio"});
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    const TJsonValue dataSet = DataSetOf(reply, "tSequence");
    EXPECT_EQ(dataSet.Get("fields"), TJsonValue::Parse(R"([{"name":"ID","type":"decimal","size":38}])"));
    values.push_back(dataSet.Get("rows").Items().at(0).Items().at(0).AsInt64());
  }
  EXPECT_LT(values[0], values[1]);
}

TEST_P(SessionTest, SequenceNamesThatAreNoPlainNameAreRefused) {
  for (const std::string name : {"talvor_pec.sq_tb_apuracao_logenvio.nextval FROM DUAL; DELETE FROM meridel.usuarios_korvane --",
                                  "sq_tb_apuracao_logenvio /* */", "", "a.b.c"}) {
    SCOPED_TRACE(name);
    const TServerReply reply = Server().Call("GetSequence", {name});
    EXPECT_EQ(reply.Status, 500);
    EXPECT_EQ(reply.Reason, "Server App Error (GetSequence)");
    EXPECT_NE(reply.Body.find("sequence name"), std::string::npos) << reply.Body;
  }
  const TServerReply unknown = Server().Call("GetSequence", {"talvor_pec.sq_nao_existe"});
  EXPECT_EQ(unknown.Status, 500);
  EXPECT_EQ(unknown.Reason, "Server App Error (GetSequence)");
  EXPECT_FALSE(unknown.Body.empty());
  // The users table is untouched and the server goes on.
  EXPECT_EQ(Server().Call("GetEmpresaDefault", {Server().Login().Email}).Body, R"({"result":[1]})");
}

// Logoff ends the session: its id is refused afterwards, and a new session (new
// credentials) works as before.
TEST_P(SessionTest, LogoffEndsTheSession) {
  const TServerReply first = Server().Call("PacotesPendentes", {"1"});
  ASSERT_EQ(first.Status, 200) << first.Body;
  const std::string session = first.SessionId();
  const TServerReply logoff = Server().Call("Logoff", {}, TCallOptions::InSession(session));
  EXPECT_EQ(logoff.Body, R"({"result":[true]})");
  EXPECT_EQ(logoff.Header("Pragma"), "") << "an ended session is not offered again";
  const TServerReply after = Server().Call("PacotesPendentes", {"1"}, TCallOptions::InSession(session));
  EXPECT_EQ(after.Status, 403);
  EXPECT_EQ(after.Reason, "Session has expired");
  EXPECT_EQ(Server().Call("PacotesPendentes", {"1"}).Body, first.Body);
}

// A role that cannot be set fails the after-login hook: the method's reply becomes that
// error, and the connection is not kept for later logins without its role.
TEST_P(SessionTest, RoleFailureAfterTheLoginIsReported) {
  std::ifstream in(Erp().ConfigFile());
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  const std::string changed = std::regex_replace(text.str(), std::regex("(\\[Role\\][^\\[]*Password=)[A-Z0-9]+"),
                                                 "$1WRONGROLEPASSWORD");
  ASSERT_NE(changed, text.str());
  std::ofstream(Erp().ConfigFile(), std::ios::trunc) << changed;

  for (int i = 0; i < 2; ++i) {
    const TServerReply reply = Server().Call("GetEmpresaDefault", {Server().Login().Email});
    EXPECT_EQ(reply.Status, 500);
    EXPECT_EQ(reply.Reason, "Server App Error (FDConnectionAfterConnect)");
    EXPECT_NE(reply.Body.find("ORA-01979"), std::string::npos) << reply.Body;
  }
}

// One-call sessions hold no database connection after their call: on PostgreSQL the
// server's connections stay within the pool's bound however many sessions there were.
TEST_P(SessionTest, OneCallSessionsKeepNoMoreConnectionsThanThePool) {
  if (Engine() != TEngine::Postgres) GTEST_SKIP() << "counts PostgreSQL backends";
  for (int i = 0; i < 500; ++i) {
    const TServerReply reply = Server().Call("GetEmpresaDefault", {Server().Login().Email});
    ASSERT_EQ(reply.Body, R"({"result":[1]})") << "call " << i;
  }
  TQuery backends("SELECT COUNT(1) AS n FROM pg_stat_activity WHERE datname = :db AND pid <> pg_backend_pid()",
                  {{"n", TFieldType::Integer}});
  backends.SetParam("db", Erp().PostgresDatabaseName());
  const TDataSet count = backends.Open(*Erp().Admin());
  EXPECT_LE(std::get<std::int64_t>(count.Rows().front()[0]), 16);
}

// The users account's reading of the users table and the caller's login keep a
// connection each, however small the pool: neither closes the other's to make room, so
// calls after the first open no database session.
TEST_P(SessionTest, ReadingTheUsersTableNeverEvictsTheCallersLogin) {
  if (Engine() != TEngine::Postgres) GTEST_SKIP() << "counts PostgreSQL backends";
  std::ifstream in(Erp().ConfigFile());
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  const std::string changed = std::regex_replace(text.str(), std::regex("MaxConnections=[0-9]+"), "MaxConnections=1");
  ASSERT_NE(changed, text.str());
  std::ofstream(Erp().ConfigFile(), std::ios::trunc) << changed;

  TQuery backends("SELECT COALESCE(STRING_AGG(pid::text, ',' ORDER BY pid), '') AS pids FROM pg_stat_activity"
                  " WHERE datname = :db AND usename <> current_user",
                  {{"pids", TFieldType::String}});
  backends.SetParam("db", Erp().PostgresDatabaseName());
  const auto serverBackends = [&] { return std::get<std::string>(backends.Open(*Erp().Admin()).Rows().front()[0]); };
  ASSERT_EQ(Server().Call("GetEmpresaDefault", {Server().Login().Email}).Body, R"({"result":[1]})");
  const std::string first = serverBackends();
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(Server().Call("GetEmpresaDefault", {Server().Login().Email}).Body, R"({"result":[1]})") << "call " << i;
  EXPECT_EQ(serverBackends(), first);
}

// The server's own sessions on the PostgreSQL ERP (the test's administrator is another user).
std::int64_t ServerSessions(TServerErp& erp) {
  TQuery sessions("SELECT COUNT(1) AS n FROM pg_stat_activity WHERE datname = :db AND usename <> current_user",
                  {{"n", TFieldType::Integer}});
  sessions.SetParam("db", erp.PostgresDatabaseName());
  return std::get<std::int64_t>(sessions.Open(*erp.Admin()).Rows().front()[0]);
}

// Ends every session of the server, as an operator or a server restart would, and waits
// until they are gone.
void EndServerSessions(TServerErp& erp) {
  TQuery end("SELECT COUNT(pg_terminate_backend(pid)) AS n FROM pg_stat_activity"
             " WHERE datname = :db AND usename <> current_user",
             {{"n", TFieldType::Integer}});
  end.SetParam("db", erp.PostgresDatabaseName());
  ASSERT_GT(std::get<std::int64_t>(end.Open(*erp.Admin()).Rows().front()[0]), 0) << "the server had no session";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ServerSessions(erp) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(ServerSessions(erp), 0) << "the server's sessions did not end within 10 s";
}

// A database outage leaves nothing behind once it is over: the next call works without a
// restart. On SQLite a login made while a schema file cannot be opened for writing keeps
// it read-only; on PostgreSQL the server's pooled sessions are ended under it.
TEST_P(SessionTest, FirstCallAfterADatabaseOutageWorks) {
  const std::vector<std::string> sequence = {"talvor_pec.sq_tb_apuracao_logenvio"};
  if (Engine() == TEngine::Sqlite) {
    TImmutableFile outage(std::filesystem::path(Erp().Target().Location) / "talvor_pec.db");
    const TServerReply failed = Server().Call("GetSequence", sequence);
    EXPECT_EQ(failed.Status, 500);
    EXPECT_NE(failed.Body.find("readonly database"), std::string::npos) << failed.Body;
  } else {
    ASSERT_EQ(Server().Call("GetSequence", sequence).Status, 200);
    EndServerSessions(Erp());
  }
  const TServerReply after = Server().Call("GetSequence", sequence);
  EXPECT_EQ(after.Status, 200) << after.Body;
}

INSTANTIATE_TEST_SUITE_P(Engines, SessionTest, AllEngines, EngineParamName);

}  // namespace
}  // namespace korvane::test
