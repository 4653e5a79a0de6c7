// TMeridel's session and lookups over real HTTP on SQLite and PostgreSQL: the logins,
// the server's dates, the companies, sequences and the session entries.

#include "MeridelTestSupport.h"

#include "platform/common/IniFile.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Query.h"

#include <filesystem>
#include <fstream>
#include <regex>

namespace korvane::test {
namespace {

class MeridelSessionTest : public TMeridelTest {
protected:
  std::string WrongPasswordText() const {
    return Engine() == TEngine::Sqlite ? std::string(db_messages::LogonDenied) : "password authentication failed";
  }
  std::string ServerAlias() {
    return TIniFile::Load(Erp().ConfigFile()).ReadString("Server", "Database");
  }
  // The database server's date and time as the administrator reads it.
  TDateTime DatabaseNow() {
    auto admin = Erp().Admin();
    const TQuery query("select " + admin->Dialect().CurrentDateTime() + " now_",
                       {{"NOW_", TFieldType::DateTime}});
    return std::get<TDateTime>(query.Open(*admin).Rows().front()[0]);
  }
};

// The protocol's own error reply: 500 with the message.
void ExpectError(const TServerReply& reply, const std::string& text) {
  EXPECT_EQ(reply.Status, 500) << reply.Error;
  EXPECT_NE(reply.Body.find(text), std::string::npos) << reply.Body;
}

TEST_P(MeridelSessionTest, Logins) {
  const erp::TErpLogin& login = Server().Login();
  struct TCase {
    std::string Method;
    std::vector<std::string> Args;
    std::string Error;  // "" for success
  } cases[] = {
      {"LoginMeridel", {login.DbUser, login.Password}, ""},
      {"LoginMeridelDesktop", {login.DbUser, login.Password, ServerAlias()}, ""},
      {"LoginMeridel", {login.DbUser, "wrong-password"}, WrongPasswordText()},
      {"LoginMeridelDesktop", {login.DbUser, login.Password, "NO_SUCH_ALIAS"}, std::string(db_messages::UnknownAlias)},
      // The HTTP credentials (an e-mail, not a database user) and no database alias.
      {"GetDate", {}, std::string(db_messages::UnknownAlias)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.Method);
    const TServerReply reply = Call(c.Method, c.Args);
    if (c.Error.empty()) {
      EXPECT_EQ(reply.Status, 200) << reply.Error << reply.Body;
      EXPECT_EQ(reply.Body, R"({"result":[]})");
      // The session goes on as that database user, its role set: the role's tables answer.
      EXPECT_EQ(Call("Empresas", {}, reply.SessionId()).Status, 200);
    } else {
      ExpectError(reply, c.Error);
    }
  }
}

TEST_P(MeridelSessionTest, LoginWithoutConfigurationFileUsesAnEmptyAlias) {
  LoggedInSession();  // the pool has read the settings
  const std::filesystem::path config = Erp().ConfigFile();
  const std::filesystem::path away = config.string() + ".away";
  std::filesystem::rename(config, away);
  const TServerReply reply = Call("LoginMeridel", {Server().Login().DbUser, Server().Login().Password});
  std::filesystem::rename(away, config);
  ExpectError(reply, std::string(db_messages::UnknownAlias));
}

TEST_P(MeridelSessionTest, DatesInTheRegionalForm) {
  const std::string session = LoggedInSession();
  const std::string today = DatabaseNow().ToDateText();  // DD/MM/YYYY
  for (const char* method : {"GetDate", "ServerDate"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(Call(method, {}, session).Body, R"({"result":[")" + today + R"("]})");
  }
  for (const char* method : {"GetTimeStamp", "ServerTimestamp"}) {
    SCOPED_TRACE(method);
    const std::string text = Call(method, {}, session).Result().AsString();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d/\d\d/\d{4}( \d\d:\d\d:\d\d)?)"))) << text;
    EXPECT_EQ(text.substr(0, 10), today);
  }

  // Another regional form from config.ini, for sessions that start afterwards.
  std::ofstream(Erp().ConfigFile(), std::ios::app) << "\n[Regional]\nShortDateFormat=yyyy-mm-dd\nLongTimeFormat=hh.nn\n";
  const std::string other = LoggedInSession();
  EXPECT_EQ(Call("GetDate", {}, other).Result().AsString(), DatabaseNow().ToIsoDate());
  const std::string stamp = Call("GetTimeStamp", {}, other).Result().AsString();
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d( \d\d\.\d\d)?)"))) << stamp;
}

TEST_P(MeridelSessionTest, Empresas) {
  const std::string session = LoggedInSession();
  const TJsonValue expected = TJsonValue::Parse(
      R"([{"codigo_empresa":1,"razao_social":"Frigorífico Korvane Ltda","nome_fantasia":"01 - Korvane Matriz"},)"
      R"({"codigo_empresa":2,"razao_social":"Frigorífico Korvane Centro-Oeste Ltda","nome_fantasia":"02 - Korvane Centro-Oeste"}])");
  auto sorted = [](TJsonValue rows) {
    std::sort(rows.Items().begin(), rows.Items().end(), [](const TJsonValue& a, const TJsonValue& b) {
      return a.Get("codigo_empresa").AsInt64() < b.Get("codigo_empresa").AsInt64();
    });
    return rows;
  };
  EXPECT_EQ(sorted(Call("Empresas", {}, session).Result()), expected);

  // A third permitted company: the open query is not run again in this session, while a
  // new session, and GetEmpresa (which closes the query), see it.
  {
    auto admin = Erp().Admin();
    admin->Execute("INSERT INTO talvor_fis.empresa (codigo_empresa, razao_social, nome_fantasia, cnpj)"
                   " VALUES (3, 'Terceira Ltda', 'Terceira', '11222333000181')");
    admin->Execute("INSERT INTO talvor.usuario_empresa (usuario, codigo_empresa) VALUES (:u, 3)",
                   {{"u", Server().Login().DbUser}});
  }
  EXPECT_EQ(sorted(Call("Empresas", {}, session).Result()), expected);
  EXPECT_EQ(Call("Empresas", {}, LoggedInSession()).Result().Size(), 3u);

  const TJsonValue list = Call("GetEmpresa", {}, session).Result();
  EXPECT_EQ(list.Get("qEmpresa").Get("rows").Size(), 3u);
  EXPECT_EQ(list.Get("qEmpresa").Get("fields").ToString(),
            R"([{"name":"CODIGO_EMPRESA","type":"decimal","size":38,"required":true},)"
            R"({"name":"RAZAO_SOCIAL","type":"string","size":60},{"name":"NOME_FANTASIA","type":"string","size":66}])");
  EXPECT_EQ(Call("Empresas", {}, session).Result().Size(), 3u);
}

TEST_P(MeridelSessionTest, EmpresasWithoutPermittedCompaniesIsNull) {
  const erp::TErpLogin loner = UniqueLogin("semempresa");
  Erp().AddLogin(loner);
  EXPECT_EQ(Call("Empresas", {}, LoggedInSession(loner)).Body, R"({"result":[null]})");
}

TEST_P(MeridelSessionTest, NextVal) {
  const std::string session = LoggedInSession();
  const double first = Call("NextVal", {"talvor.sq_notificacao"}, session).Result().AsDouble();
  const double second = Call("NextVal", {"TALVOR.SQ_NOTIFICACAO"}, session).Result().AsDouble();
  EXPECT_GT(first, 0);
  EXPECT_GT(second, first);

  // Refused before any SQL is built, also before the login of a session without one.
  for (const std::string name : {"talvor.sq_notificacao.nextval from dual; delete from talvor.notificacao --",
                                 "dual union select 1", "a.b.c"}) {
    SCOPED_TRACE(name);
    for (const std::string& in : {session, std::string()}) {
      ExpectError(Call("NextVal", {name}, in), "Invalid sequence name '" + name + "'");
    }
  }
  EXPECT_GT(Call("NextVal", {"talvor.sq_notificacao"}, session).Result().AsDouble(), second);
}

TEST_P(MeridelSessionTest, SessionEntriesAndPrinters) {
  const std::string session = LoggedInSession();
  const TServerReply set = Call("SetEmpresa", {"7"}, session);
  EXPECT_EQ(set.Body, R"({"result":[]})");
  EXPECT_EQ(Server().Host().Server().Sessions().Find(session)->ValueOr("codigo_empresa"), "7");

  // Whatever the machine has: each name ends in CR LF; none at all without a print service.
  const std::string printers = Call("GetPrinters", {}, session).Result().AsString();
  EXPECT_TRUE(printers.empty() || printers.ends_with("\r\n")) << printers;
}

INSTANTIATE_TEST_SUITE_P(Engines, MeridelSessionTest, AllEngines, EngineParamName);

}  // namespace
}  // namespace korvane::test
