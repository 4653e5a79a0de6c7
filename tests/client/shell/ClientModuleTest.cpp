// The application-server connection against a real listener on loopback: a stand-in
// remote class TKorvane with the methods of the real one records what reaches it, and the
// proxy must call each with its verb, path and argument encoding and decode its result.

#include "client/shell/ClientModule.Korvane.h"

#include "KorvaneVersion.h"

#include "platform/data/DataError.h"
#include "platform/rest/HttpText.h"
#include "platform/rest/InvocationMetadata.h"
#include "platform/rest/RestServer.h"
#include "server/traceability/ServerMethods.Korvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace {

using K = TParamKind;
using R = TResultKind;

const std::string User = "ana@example.com";
// The Authenticate hook compares with this text exactly, whatever the user name. Logon() adds a
// blank after it, so a call is accepted only if the client trims the password first.
const std::string Password = "s3cr3t";

// What reached the stand-in server.
struct TServerLog {
  // Guards the lists, which the listener's threads extend while the test thread reads them.
  std::mutex Lock;
  std::vector<std::string> Calls;    // "Method(arg|arg)"
  std::vector<std::string> Targets;  // raw request targets seen under the script path
  std::vector<std::string> Users;
  std::string FailWith;              // non-empty: every method answers the error reply with it
  std::string PayloadWritten;        // non-empty: the JSON array methods' result text, as written

  // The mutex is not recursive, so a caller must not hold Lock when it calls this or Snapshot;
  // doing so would block the thread on itself.
  void Add(std::vector<std::string>& list, std::string entry) {
    std::lock_guard lock(Lock);
    list.push_back(std::move(entry));
  }
  // Returns a copy taken under the lock, so the caller can walk it while further requests extend
  // the original.
  std::vector<std::string> Snapshot(const std::vector<std::string>& list) {
    std::lock_guard lock(Lock);
    return list;
  }
};

// Turns one decoded argument into the text that TMethodCase::Args expects. The accessor must fit
// the declared kind; a delta list has no case of its own and comes out as its JSON through the
// default.
std::string ArgumentText(const TRemoteArguments& args, std::size_t i, TParamKind kind) {
  switch (kind) {
    case K::String: return args.String(i);
    // The shortest form gives "1042" for 1042.0, "0.1" for 0.1 and "1e+21" for 1e21.
    case K::Double: return ShortestDouble(args.Double(i));
    case K::Integer: return std::to_string(args.Integer(i));
    case K::DateTime: return args.DateTime(i).ToWireText();
    default: return args.Json(i).ToString();
  }
}

// This text and the two below are also the expected results, compared as text after a trip through
// the server and the client. They must therefore be written exactly as ToString() writes them,
// without blanks.
const char* const DataSetListText =
    R"({"tSequence":{"fields":[{"name":"ID","type":"decimal","size":38}],"rows":[[77]]}})";
// The trailing zero of 245.50 matters: a client or server that turned the number into 245.5 would
// fail the comparison.
const char* const PayloadText = R"([{"campo_livre":{"id_pk":1},"peso":245.50}])";
const char* const AnswerText = R"({"status":200,"mensagem":"Data processada"})";

// Keyed by result kind alone, so methods of the same kind share an answer. The values must agree
// with Result_ in MethodCases(): 7 for an integer, "true" for a boolean. A method without a result
// takes the default and answers empty.
TRemoteResult CannedResult(TResultKind kind) {
  switch (kind) {
    case R::String: return std::string(KorvaneServerVersion);
    case R::Integer: return 7;
    case R::Boolean: return true;
    case R::DataSetList: return TJsonValue::Parse(DataSetListText);
    case R::JsonArray: return TJsonValue::Parse(PayloadText);
    case R::JsonObject: return TJsonValue::Parse(AnswerText);
    default: return {};
  }
}

std::string Describe(const TDataSetList& list) { return list.ToJson().ToString(); }
std::string Describe(const TJsonValue& json) { return json.ToString(); }

// Serves twice: as the argument of the two delta methods in MethodCases(), and as the delta that
// editing the PendingPackage() row must produce. The dataset name, field definitions and values
// here have to stay in step with that table.
TDeltaList OneUpdate() {
  TDelta delta;
  delta.Fields = {{"ID_TB_APURACAO", TFieldType::Decimal, 38, true, true}, {"ENVIADO", TFieldType::Decimal, 1}};
  // The first value list is the whole row as loaded, with its key 1042 and ENVIADO "0". The second
  // holds just the field that changed, ENVIADO "1".
  delta.Changes = {{TChangeKind::Update,
                    {{"ID_TB_APURACAO", std::string("1042")}, {"ENVIADO", std::string("0")}},
                    {{"ENVIADO", std::string("1")}}}};
  TDeltaList list;
  list.Add("tPacotePendente", std::move(delta));
  return list;
}

// The remote methods of TKorvane as the client must call them, and one call of each.
struct TMethodCase {
  // Name, Verb, Params and Result are what StandInRegistry publishes; CallIt, Args, Target and
  // Result_ are what the wire test runs and checks. One row thus describes both ends of a call,
  // and the comparison with KorvaneRemoteClass ties the proxy's table to the real signatures.
  std::string Name;
  TVerb Verb;
  std::vector<TParamKind> Params;
  TResultKind Result;
  std::function<std::string(TKorvaneClient&)> CallIt;
  std::string Args;    // as the server decoded them
  std::string Target;  // the request target after ".../TKorvane/"
  std::string Result_; // the decoded result, as text
};

// Without a time part it travels as 2024-02-29T00:00:00.000, and in a path its colons become %3A.
const TDateTime LeapDay = TDateTime::FromParts(2024, 2, 29);

std::vector<TMethodCase> MethodCases() {
  const std::string set = DataSetListText;
  const std::string payload = PayloadText;
  const std::string answer = AnswerText;
  return {
      {"GetServerVersion", TVerb::Get, {}, R::String, [](auto& c) { return c.GetServerVersion(); }, "",
       "GetServerVersion", std::string(KorvaneServerVersion)},
      {"GetEmpresaDefault", TVerb::Get, {K::String}, R::Integer,
       [](auto& c) { return std::to_string(c.GetEmpresaDefault("ana@example.com/ç x")); }, "ana@example.com/ç x",
       "GetEmpresaDefault/ana%40example.com%2F%C3%A7%20x", "7"},
      {"GetSequence", TVerb::Get, {K::String}, R::DataSetList,
       [](auto& c) { return Describe(c.GetSequence("talvor_pec.sq_tb_apuracao_logenvio")); },
       "talvor_pec.sq_tb_apuracao_logenvio", "GetSequence/talvor_pec.sq_tb_apuracao_logenvio", set},
      {"Logoff", TVerb::Get, {}, R::Boolean, [](auto& c) { return std::string(c.Logoff() ? "true" : "false"); }, "",
       "Logoff", "true"},
      {"ApplyChanges", TVerb::Post, {K::DeltaList}, R::None,
       [](auto& c) {
         // The method returns nothing, so the lambda supplies "done" as its text; reaching that
         // line shows that the call did not throw.
         c.ApplyChanges(OneUpdate());
         return std::string("done");
       },
       OneUpdate().ToJson().ToString(), "%22ApplyChanges%22", "done"},
      {"PacotesPendentes", TVerb::Get, {K::Double}, R::DataSetList, [](auto& c) { return Describe(c.PacotesPendentes(12)); },
       "12", "PacotesPendentes/12", set},
      {"PacotePendente", TVerb::Get, {K::Double}, R::DataSetList, [](auto& c) { return Describe(c.PacotePendente(1042)); },
       "1042", "PacotePendente/1042", set},
      {"Inconsistencias", TVerb::Get, {K::Double}, R::DataSetList, [](auto& c) { return Describe(c.Inconsistencias(0.1)); },
       "0.1", "Inconsistencias/0.1", set},
      {"LogEnvio", TVerb::Get, {K::Double}, R::DataSetList, [](auto& c) { return Describe(c.LogEnvio(1e21)); }, "1e+21",
       "LogEnvio/1e%2B21", set},
      {"PacotesEnviados", TVerb::Get, {K::Double}, R::DataSetList, [](auto& c) { return Describe(c.PacotesEnviados(12)); },
       "12", "PacotesEnviados/12", set},
      {"PacotesIndicadores", TVerb::Get, {K::Double}, R::DataSetList,
       [](auto& c) { return Describe(c.PacotesIndicadores(-3)); }, "-3", "PacotesIndicadores/-3", set},
      {"PendenteDetalhes", TVerb::Get, {K::Double}, R::DataSetList,
       [](auto& c) { return Describe(c.PendenteDetalhes(1042.5)); }, "1042.5", "PendenteDetalhes/1042.5", set},
      {"EnviadoDetalhes", TVerb::Get, {K::Double}, R::DataSetList, [](auto& c) { return Describe(c.EnviadoDetalhes(1042)); },
       "1042", "EnviadoDetalhes/1042", set},
      {"EscalaAbate", TVerb::Get, {K::Double}, R::JsonArray, [](auto& c) { return Describe(c.EscalaAbate(1042)); }, "1042",
       "EscalaAbate/1042", payload},
      {"AnimaisAbate", TVerb::Get, {K::Double}, R::JsonArray, [](auto& c) { return Describe(c.AnimaisAbate(1042)); },
       "1042", "AnimaisAbate/1042", payload},
      {"Desossas", TVerb::Get, {K::Double}, R::JsonArray, [](auto& c) { return Describe(c.Desossas(1042)); }, "1042",
       "Desossas/1042", payload},
      {"Processados", TVerb::Get, {K::Double}, R::JsonArray, [](auto& c) { return Describe(c.Processados(1042)); },
       "1042", "Processados/1042", payload},
      {"Caixas", TVerb::Get, {K::Double}, R::JsonArray, [](auto& c) { return Describe(c.Caixas(1042)); }, "1042",
       "Caixas/1042", payload},
      {"Movimentacoes", TVerb::Get, {K::Double}, R::JsonArray, [](auto& c) { return Describe(c.Movimentacoes(1042)); },
       "1042", "Movimentacoes/1042", payload},
      {"ProcessadosUpd", TVerb::Get, {K::Double}, R::DataSetList, [](auto& c) { return Describe(c.ProcessadosUpd(501)); },
       "501", "ProcessadosUpd/501", set},
      {"CaixasUpd", TVerb::Get, {K::Double}, R::DataSetList, [](auto& c) { return Describe(c.CaixasUpd(502)); }, "502",
       "CaixasUpd/502", set},
      {"MoviPedidoUpd", TVerb::Get, {K::Double}, R::DataSetList, [](auto& c) { return Describe(c.MoviPedidoUpd(503)); },
       "503", "MoviPedidoUpd/503", set},
      {"ProcessarData", TVerb::Get, {K::Double, K::DateTime}, R::JsonObject,
       [](auto& c) { return Describe(c.ProcessarData(12, LeapDay)); }, "12|2024-02-29T00:00:00.000",
       "ProcessarData/12/2024-02-29T00%3A00%3A00.000", answer},
      {"ReprocessarData", TVerb::Get, {K::Double, K::DateTime}, R::JsonObject,
       [](auto& c) { return Describe(c.ReprocessarData(12, LeapDay)); }, "12|2024-02-29T00:00:00.000",
       "ReprocessarData/12/2024-02-29T00%3A00%3A00.000", answer},
      {"ClaimPackage", TVerb::Get, {K::Double, K::String, K::String, K::String, K::Double, K::Double}, R::JsonObject,
       [](auto& c) { return Describe(c.ClaimPackage(1042, "ana em pc-1 (processo 7)", "", "pc-1", 7, 0)); },
       "1042|ana em pc-1 (processo 7)||pc-1|7|0", "ClaimPackage/1042/ana%20em%20pc-1%20%28processo%207%29//pc-1/7/0",
       answer},
      {"ReleasePackage", TVerb::Get, {K::Double, K::String}, R::Boolean,
       [](auto& c) { return std::string(c.ReleasePackage(1042, "c0ffee") ? "true" : "false"); }, "1042|c0ffee",
       "ReleasePackage/1042/c0ffee", "true"},
      {"RecordIntegrationId", TVerb::Post, {K::String, K::Double, K::String, K::Double, K::String}, R::None,
       [](auto& c) {
         // The blank and the slash in "a1b2 c3/d4" must reach the server unchanged, although the
         // target shows none of the arguments.
         c.RecordIntegrationId("caixas", 502, "a1b2 c3/d4", 1042, "c0ffee");
         return std::string("done");
       },
       "caixas|502|a1b2 c3/d4|1042|c0ffee", "%22RecordIntegrationId%22", "done"},
      {"ApplyClaimedChanges", TVerb::Post, {K::Double, K::String, K::DeltaList}, R::None,
       [](auto& c) {
         // Mixes plain arguments with a delta list. The server has to see them in declared order,
         // so the expected text is the number, the token and then the delta's JSON.
         c.ApplyClaimedChanges(1042, "c0ffee", OneUpdate());
         return std::string("done");
       },
       "1042|c0ffee|" + OneUpdate().ToJson().ToString(), "%22ApplyClaimedChanges%22", "done"},
  };
}

// Holds no state: the registered lambdas ignore the instance and work on the log they captured.
class TStandIn {};

// A TKorvane whose methods record their call and answer a fixed value of their kind, or
// the error reply when the log asks for it.
TRemoteClassRegistry StandInRegistry(TServerLog& log) {
  // The methods keep a reference to the log, so the log must outlive the registry returned here.
  TRemoteClassOf<TStandIn> korvane("TKorvane");
  for (const TMethodCase& c : MethodCases()) {
    // Name, parameter kinds and result kind are copied into the lambda, because the vector from
    // MethodCases() is gone once the loop ends. Only the log is captured by reference.
    korvane.Method(c.Name, c.Verb, c.Params, c.Result,
                   [&log, name = c.Name, params = c.Params, result = c.Result](TStandIn&, const TRemoteArguments& args) {
                     std::string text;
                     // Joins the arguments with "|", so an empty text shows up as "||", as in the
                     // ClaimPackage row.
                     for (std::size_t i = 0; i < params.size(); ++i)
                       text += (i ? "|" : "") + ArgumentText(args, i, params[i]);
                     // Recorded before the outcome is chosen, so a call answered with an error
                     // counts too; the ApplyChanges test relies on this for its count of 2. Add
                     // takes the lock itself, which is why it stands outside the locked blocks
                     // below.
                     log.Add(log.Calls, name + "(" + text + ")");
                     std::string failure;
                     {
                       std::lock_guard lock(log.Lock);
                       failure = log.FailWith;
                     }
                     std::string written;
                     {
                       std::lock_guard lock(log.Lock);
                       written = log.PayloadWritten;
                     }
                     // Passes the test's text on without parsing it. Parsing and writing it again
                     // would lose the blanks and escapes whose handling by the client is being
                     // tested.
                     if (failure.empty() && result == R::JsonArray && !written.empty())
                       return TRemoteResult::WrittenJson(TJsonValue::TKind::Array, TTextBlocks(written));
                     if (failure.empty()) return CannedResult(result);
                     // Status, reason, content type and body of the error reply. The client test
                     // finds them again as Status(), Reason() and ResponseText(), so the reason
                     // carries the method name.
                     InvocationMetadata() = {500, "Server App Error (" + name + ")",
                                             "application/json; charset=utf-8", failure};
                     return TRemoteResult();
                   });
  }
  TRemoteClassRegistry registry;
  registry.Add(std::move(korvane).Build());
  return registry;
}

// GoogleTest builds a new fixture for each test, so the log, the listener, the sessions and the
// client module start fresh every time.
class ClientModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    TRestSecurityHooks hooks;
    hooks.Authenticate = [this](const std::string& user, const std::string& password, TRestSession&) {
      FLog.Add(FLog.Users, user);
      return password == Password;
    };
    TRestServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    // Port 0 lets the system choose a free port, which Logon() then asks the server for. A fixed
    // number could clash with another process.
    settings.Port = 0;
    settings.ThreadCount = 4;
    FServer = std::make_unique<TRestServer>(FRegistry, hooks, settings);
    // Built after the server because it shares that server's sessions. It serves requests that
    // arrive below the script path, while the server itself answers those at the root.
    FDispatcher = std::make_unique<TRestDispatcher>(FRegistry, FServer->Sessions(), hooks);
    // A server published under the script path: record the target, then serve the call.
    FServer->SetPageHandler([this](const THttpRequest& request) {
      const std::string prefix = "/" + std::string(KorvaneServerUrlPath);
      if (!request.Target.starts_with(prefix + "/")) return ProtocolErrorReply(404, "not under the script path");
      // Stores the target as received, still percent-encoded, so that the tests can check the
      // client's encoding and not just the decoded arguments.
      FLog.Add(FLog.Targets, request.Target);
      THttpRequest inner = request;
      // The prefix must go from both Target and Path, or the two would disagree:
      // /KorvaneServer.dll/datasnap/rest/TKorvane/Logoff becomes /rest/TKorvane/Logoff.
      inner.Target = request.Target.substr(prefix.size());
      inner.Path = request.Path.substr(prefix.size());
      return FDispatcher->Dispatch(inner);
    });
    FServer->Start();
  }
  void TearDown() override {
    FModule.ClearLogonSettings();  // closes the kept-alive connection, so the listener stops at once
    FServer->Stop();
  }

  // Developer mode calls the contexts at the server's root, the production form below
  // /KorvaneServer.dll/datasnap.
  enum class TMode { Production, Developer };
  // Host, user and password are padded with blanks or a tab on purpose, so a successful call also
  // shows that the module trims them. The port comes from the running server, so this is called
  // after SetUp has started it.
  TServerLogon Logon(TMode mode = TMode::Developer) const {
    return {" 127.0.0.1 ", static_cast<std::int32_t>(FServer->Port()), " " + User + "\t", Password + " ", false,
            mode == TMode::Developer};
  }

  std::size_t CallCount() { return FLog.Snapshot(FLog.Calls).size(); }

  // Must stay above FRegistry, whose initialiser passes it by reference. Members are destroyed in
  // reverse order, so the log also outlives the registry, the server and the dispatcher.
  TServerLog FLog;
  TRemoteClassRegistry FRegistry = StandInRegistry(FLog);
  std::unique_ptr<TRestServer> FServer;
  std::unique_ptr<TRestDispatcher> FDispatcher;
  TClientModuleKorvane FModule;
};

// Compares kinds by name, so a mismatch prints readable words instead of enum numbers.
std::vector<std::string_view> KindNames(std::span<const TParamKind> kinds) {
  std::vector<std::string_view> names;
  for (const TParamKind kind : kinds) names.push_back(ParamKindName(kind));
  return names;
}

// The proxy's table against the server's own TKorvane: each entry names a method the server
// publishes, with its verb, parameter kinds and result kind, and every published method
// has its entry.
TEST_F(ClientModuleTest, ProxyTableMatchesTheServersRemoteClass) {
  // The null argument is enough here because the class is only inspected; none of its methods is
  // called.
  const TRemoteClass server = KorvaneRemoteClass(nullptr);
  ASSERT_EQ(server.Name(), KorvaneClassName);
  std::set<std::string> published, proxied;
  for (const TRemoteMethod* method : server.Methods()) published.insert(method->Name);
  for (const TProxyMethod& entry : KorvaneProxyMethods()) {
    SCOPED_TRACE(entry.Name);
    proxied.insert(std::string(entry.Name));
    const TRemoteMethod* method = server.FindMethod(entry.Name);
    // Stops the test on a missing method, since the lines below dereference the pointer.
    ASSERT_NE(method, nullptr) << "the server publishes no such method";
    EXPECT_EQ(VerbName(entry.Verb), VerbName(method->Verb));
    EXPECT_EQ(KindNames(entry.Params), KindNames(method->Params));
    EXPECT_EQ(ResultKindName(entry.Result), ResultKindName(method->Result));
  }
  // The loop finds proxy entries that the server does not publish; this comparison also finds
  // published methods that have no proxy entry.
  EXPECT_EQ(proxied, published);
}

TEST_F(ClientModuleTest, EveryProxyMethodHasItsWireCase) {
  // Keeps MethodCases() complete: a method added to the proxy's table without a row there fails
  // here, instead of going untested in the wire test.
  std::set<std::string> cases, proxied;
  for (const auto& c : MethodCases()) cases.insert(c.Name);
  for (const auto& m : KorvaneProxyMethods()) proxied.insert(std::string(m.Name));
  EXPECT_EQ(cases, proxied);
}

TEST_F(ClientModuleTest, EveryMethodWithItsVerbPathArgumentsAndResult) {
  // Production mode is needed because the page handler, which fills Targets, sees only requests
  // below the script path.
  FModule.SetLogonSettings(Logon(TMode::Production));
  for (const TMethodCase& c : MethodCases()) {
    SCOPED_TRACE(c.Name);
    std::string result;
    try {
      result = c.CallIt(FModule.CRMClient());
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      // Skips the comparisons after a failed call. Nothing new may have been logged, so back()
      // would give the previous method's entry or, on an empty list, be undefined.
      continue;
    }
    EXPECT_EQ(result, c.Result_);
    // The calls run one after another, so the last entry belongs to this method.
    EXPECT_EQ(FLog.Snapshot(FLog.Calls).back(), c.Name + "(" + c.Args + ")");
    EXPECT_EQ(FLog.Snapshot(FLog.Targets).back(), "/KorvaneServer.dll/datasnap/rest/TKorvane/" + c.Target);
  }
  const auto users = FLog.Snapshot(FLog.Users);
  EXPECT_TRUE(std::all_of(users.begin(), users.end(), [](const auto& u) { return u == User; }))
      << "the user name travels trimmed on every call";
}

TEST_F(ClientModuleTest, DeveloperModeCallsTheContextsAtTheRoot) {
  FModule.SetLogonSettings(Logon(TMode::Developer));
  EXPECT_EQ(FModule.CRMClient().GetServerVersion(), KorvaneServerVersion);
  // A request at the root does not pass through the recording page handler, so an empty list shows
  // that the script path was left out.
  EXPECT_TRUE(FLog.Snapshot(FLog.Targets).empty());
  EXPECT_EQ(FModule.ConnectionSettings().UrlPath, "");
}

// A stage payload the server wrote in the writer's own form is kept as its text (posted as it
// came); any other is read into its value, as every call reads its result.
TEST_F(ClientModuleTest, APayloadKeepsItsTextOnlyWhenItIsTheWritersOwn) {
  FModule.SetLogonSettings(Logon());
  const struct {
    std::string Written;
    bool KeptAsText;
  } cases[] = {
      {R"([{"campo_livre":{"id_pk":1},"nome":"Novilha ç\n","peso":245.50}])", true},
      {R"([])", true},
      {R"([ {"peso":245.50}])", false},
      {R"([{"nome":"\u00e7"}])", false},
      {R"([{"url":"a\/b"}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    FLog.PayloadWritten = c.Written;
    const TJsonArrayReply reply = FModule.CRMClient().JsonArrayReply(TKorvaneMethod::AnimaisAbate, 1042);
    const TJsonValue value = TJsonValue::Parse(c.Written);
    // The item count must be right in both forms, so a caller need not know whether the array was
    // kept as text or read into a value.
    EXPECT_EQ(reply.Items, value.Size());
    ASSERT_EQ(reply.Text.has_value(), c.KeptAsText);
    if (reply.Text) {
      EXPECT_EQ(*reply.Text, c.Written);
      // The payload is carried once: when Text is set, Value stays null.
      EXPECT_TRUE(reply.Value.IsNull());
    } else {
      EXPECT_EQ(reply.Value, value);
    }
  }
  // A value the server writes itself is in that form.
  FLog.PayloadWritten.clear();
  EXPECT_EQ(FModule.CRMClient().JsonArrayReply(TKorvaneMethod::Caixas, 1042).Text, PayloadText);
}

TEST_F(ClientModuleTest, ServerErrorReplyBecomesExceptionWithItsText) {
  FModule.SetLogonSettings(Logon());
  // The accented letters check the encoding as well: the text must come through the error reply's
  // UTF-8 body unchanged and become the exception's message.
  FLog.FailWith = "ORA-01017: usuário ou senha inválidos";
  try {
    FModule.CRMClient().PacotesPendentes(12);
    FAIL() << "the call should fail";
  } catch (const ERestError& e) {
    EXPECT_STREQ(e.what(), "ORA-01017: usuário ou senha inválidos");
    EXPECT_EQ(e.Status(), 500);
    EXPECT_EQ(e.Reason(), "Server App Error (PacotesPendentes)");
    EXPECT_EQ(e.ResponseText(), "ORA-01017: usuário ou senha inválidos");
  }
}

TEST_F(ClientModuleTest, RefusedCredentialsAndProtocolErrorsCarryTheServersMessage) {
  TServerLogon logon = Logon();
  // Replaces the padded password, so the Authenticate hook returns false and the client must
  // report status 403.
  logon.Senha = "wrong";
  FModule.SetLogonSettings(logon);
  try {
    FModule.CRMClient().GetServerVersion();
    FAIL() << "the call should fail";
  } catch (const ERestError& e) {
    EXPECT_EQ(e.Status(), 403);
    EXPECT_STREQ(e.what(), "Usuário ou senha recusados pelo servidor de aplicação");
  }
}

TEST_F(ClientModuleTest, NoAnswerAndNoHostAreErrors) {
  TServerLogon logon = Logon();
  const int port = FServer->Port();
  // With the listener stopped, the client still has a complete address but nobody answers there,
  // which must give a no-answer error that names the address.
  FServer->Stop();
  logon.Porta = port;
  FModule.SetLogonSettings(logon);
  try {
    FModule.CRMClient().GetServerVersion();
    FAIL() << "the call should fail";
  } catch (const ERestNoAnswerError& e) {
    EXPECT_EQ(e.TransportError(), "Connection");
    EXPECT_NE(std::string(e.what()).find("http://127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
  }
  // Running again, so the next failure comes from the cleared settings and not from a stopped
  // listener, and TearDown has a started server to stop.
  FServer->Start();
  FModule.ClearLogonSettings();
  EXPECT_THROW(FModule.CRMClient().GetServerVersion(), ERestClientError);
  // Clearing puts the connection settings back to their unset state, with keep-alive off and port
  // 0.
  EXPECT_FALSE(FModule.ConnectionSettings().Http.KeepAlive);
  EXPECT_EQ(FModule.ConnectionSettings().Port, 0);
}

TEST_F(ClientModuleTest, CallsFromManyThreadsAllSucceed) {
  FModule.SetLogonSettings(Logon());
  std::vector<std::thread> threads;
  // Atomic because the four threads increment it at the same time. Four threads with five calls
  // each give the expected 20.
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // The threads share one module and each call asks it for the client anew. An exception that
      // left this lambda would end the whole test program, not just this test.
      for (int i = 0; i < 5; ++i)
        if (FModule.CRMClient().GetServerVersion() == KorvaneServerVersion) ++good;
    });
  // The joins must come before the count is read and before the fixture's members, which the
  // threads use, are torn down.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 20);
}

// A write-back table with one loaded row.
TMemTable PendingPackage() {
  // The fields repeat those in OneUpdate(), since the test compares the delta made from this table
  // with that one as text.
  TMemTable table("tPacotePendente",
                  {{"ID_TB_APURACAO", TFieldType::Decimal, 38, true, true}, {"ENVIADO", TFieldType::Decimal, 1}});
  TDataSet rows(table.Fields());
  rows.AddRow({std::string("1042"), std::string("0")});
  // Loaded rows are not pending changes, which is why the first ApplyChanges in the test below
  // sends nothing.
  table.LoadFrom(rows);
  return table;
}

TEST_F(ClientModuleTest, ApplyChangesSendsPendingChangesAndCommitsThemOnlyAfterSuccess) {
  FModule.SetLogonSettings(Logon());
  TMemTable table = PendingPackage();

  FModule.ApplyChanges(table);
  EXPECT_EQ(CallCount(), 0u) << "no request without pending changes";

  // This edit is the change that OneUpdate() describes: ENVIADO from "0" to "1" on row 1042.
  table.Edit();
  table.FieldByName("ENVIADO").SetValue(std::string("1"));
  table.Post();
  FLog.FailWith = "ORA-00001: restrição exclusiva violada";
  EXPECT_THROW(FModule.ApplyChanges(table), ERestError);
  EXPECT_TRUE(table.UpdatesPending()) << "a failed call keeps the changes pending";

  // The same changes go out again without another edit, so this step works only if the failed call
  // left them in the table.
  FLog.FailWith.clear();
  FModule.ApplyChanges(table);
  EXPECT_FALSE(table.UpdatesPending());
  EXPECT_EQ(FLog.Snapshot(FLog.Calls).back(), "ApplyChanges(" + OneUpdate().ToJson().ToString() + ")");

  FModule.ApplyChanges(table);
  // The count is 2: the failed call and its repeat. The first and last ApplyChanges found nothing
  // pending and made no request.
  EXPECT_EQ(CallCount(), 2u);
}

TEST(LoadTableTest, PicksNamedOrFirstDatasetAndOpensOnFirstRow) {
  // Needs neither a listener nor logon settings, because LoadTable works on a dataset list already
  // in memory.
  TClientModuleKorvane module;
  const auto list = TDataSetList::FromJson(TJsonValue::Parse(
      R"({"tEmpty":{"fields":[{"name":"ID","type":"integer"}],"rows":[]},)"
      R"("tTwo":{"fields":[{"name":"ID","type":"integer"}],"rows":[[1],[2]]}})"));
  TMemTable table("tAny");

  module.LoadTable(table, list, "tTwo");
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.RecordCount(), 2u);
  EXPECT_EQ(table.RecNo(), 1u);

  // Without a name the first dataset is taken, here tEmpty. It replaces the two rows loaded
  // before, and the table is open although it has no rows.
  module.LoadTable(table, list);
  EXPECT_TRUE(table.Active());
  EXPECT_TRUE(table.IsEmpty());

  EXPECT_THROW(module.LoadTable(table, list, "tNope"), EDataError);
  EXPECT_THROW(module.LoadTable(table, TDataSetList()), EDataError);
  // The table was open before the failed loads, so a failure must leave it closed rather than
  // still showing the earlier data.
  EXPECT_FALSE(table.Active());
}

}  // namespace
}  // namespace korvane
