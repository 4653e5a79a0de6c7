// The traceability API client against the sandbox service in-process: the token, accepted
// and refused stage posts with what they report, the dry run, and TLS that trusts only the
// sandbox's own certificate.

#include "client/sending/TraceabilityApi.h"

#include "support/SandboxFixture.h"
#include "tools/traceability-sandbox/lib/Certificate.h"
#include "tools/traceability-sandbox/lib/SamplePayload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

struct TLine {
  std::string Text;
  TMsgTypes Type;
  friend bool operator==(const TLine&, const TLine&) = default;
};

struct TLogEntry {
  std::int64_t PackageId;
  std::string Process;
  int ErrorCode;
  std::string Status;
  std::string Message;
  friend bool operator==(const TLogEntry&, const TLogEntry&) = default;
};

class TRecordingReporter : public TSendReporter {
public:
  void AddMsg(const std::string& text, TMsgTypes type) override { Lines.push_back({text, type}); }
  void ChangeLastMsg(const std::string& text, TMsgTypes type) override {
    if (Lines.empty()) Lines.push_back({"", type});
    Lines.back().Text += text;
    Lines.back().Type = type;
  }
  void LogEnvio(std::int64_t packageId, const std::string& process, int errorCode, const std::string& status,
                const std::string& message) override {
    Entries.push_back({packageId, process, errorCode, status, message});
  }
  std::vector<TLine> Lines;
  std::vector<TLogEntry> Entries;
};

std::string StageBody(const char* stage) { return EncodeRequestBody(BuildSampleBody(*FindStageLayout(stage))); }

class TraceabilityApiTest : public test::TSandboxTest {
protected:
  TTraceabilitySettings Settings() const {
    TTraceabilitySettings settings;
    settings.BaseUrl = FServer->ApiUrl();
    settings.User = test::kSandboxUser;
    settings.Password = test::kSandboxPassword;
    settings.Http.CaCertFile = FServer->CertificateFile().string();
    settings.Retry.FirstWait = std::chrono::milliseconds(5);
    return settings;
  }
  // An API client with a token, and the package's first stage line already shown.
  std::unique_ptr<TTraceabilityApi> SignedIn() {
    auto api = std::make_unique<TTraceabilityApi>(Settings(), FReporter);
    api->SetPackageId(1042);
    api->SetToken(api->GetToken());
    return api;
  }
  std::size_t RequestsTo(const std::string& resource) const {
    std::size_t count = 0;
    for (const auto& entry : FServer->Journal())
      if (entry.Find("path") && entry.Get("path").AsString() == "/api/v4/" + resource) ++count;
    return count;
  }

  TRecordingReporter FReporter;
};

TEST_F(TraceabilityApiTest, AcceptedPostsTakeTheirRequestIds) {
  StartSandbox();
  auto api = SignedIn();
  EXPECT_FALSE(api->Token().empty());

  FReporter.AddMsg("Enviando dados de Escala Abate...", TMsgTypes::mtSuccess);
  const auto answer = api->PostJson("escalas", StageBody("escalas"), "");
  ASSERT_TRUE(answer);
  EXPECT_EQ(api->IdIntegracao("escalas"), answer->Get("request_id").AsString());
  EXPECT_EQ(FReporter.Lines.back(), (TLine{"Enviando dados de Escala Abate...[Ok]", TMsgTypes::mtSuccess}));

  const auto element = api->PostJson("processados", StageBody("processados"), "");
  ASSERT_TRUE(element);
  EXPECT_EQ(api->IdIntegracao("processados"), element->Get("request_id").AsString());
  EXPECT_EQ(FReporter.Lines.size(), 1u) << "an element's post adds nothing to the lines";
  EXPECT_FALSE(api->ContemErros());
  EXPECT_TRUE(FReporter.Entries.empty());
}

TEST_F(TraceabilityApiTest, RefusedPostReportsEachMessageAndCancelsTheRest) {
  StartSandbox([](TSandboxOptions& o) {
    o.FFaults.push_back(*ParseFaultRule(R"(stage=escalas;status=401;body={"message":["token inválido","tente de novo"]})",
                                        nullptr));
  });
  auto api = SignedIn();
  FReporter.AddMsg("Enviando dados de Escala Abate...", TMsgTypes::mtSuccess);
  EXPECT_TRUE(api->PostJson("escalas", StageBody("escalas"), ""));

  // A 401 gets a new token once; refused again, it is the service's answer.
  const std::vector<TLine> lines = {{"Enviando dados de Escala Abate...", TMsgTypes::mtSuccess},
                                    {"Token recusado pelo serviço (401); autenticando de novo...[Erro: 401]",
                                     TMsgTypes::mtError},
                                    {"[Erro] \"token inválido\"", TMsgTypes::mtError},
                                    {"[Erro] \"tente de novo\"", TMsgTypes::mtError}};
  EXPECT_EQ(FReporter.Lines, lines);
  const std::vector<TLogEntry> entries = {{1042, "escalas", 401, "Erro", "\"token inválido\""},
                                          {1042, "escalas", 401, "Erro", "\"tente de novo\""}};
  EXPECT_EQ(FReporter.Entries, entries);
  EXPECT_TRUE(api->ContemErros());

  FReporter.AddMsg("Enviando dados de Animais Abate...", TMsgTypes::mtSuccess);
  EXPECT_FALSE(api->PostJson("animais", StageBody("animais"), ""));
  EXPECT_EQ(FReporter.Lines.back(), (TLine{"Enviando dados de Animais Abate...[Cancelado]", TMsgTypes::mtWarning}));
  EXPECT_FALSE(api->PostJson("caixas", StageBody("caixas"), ""));
  EXPECT_EQ(RequestsTo("animais") + RequestsTo("caixas"), 0u);
}

TEST_F(TraceabilityApiTest, ErrorBodiesThatAreNotMessageArraysAreReportedWhole) {
  const std::string html = "<html><body>Erro interno</body></html>";
  StartSandbox([&](TSandboxOptions& o) {
    o.FFaults.push_back(*ParseFaultRule("stage=caixas;status=500;body=" + html, nullptr));
    o.FFaults.push_back(*ParseFaultRule(R"(stage=movimentacoes;status=400;body={"message":[]})", nullptr));
    o.FFaults.push_back(*ParseFaultRule("stage=processados;status=502;body=", nullptr));
  });
  // stage, status, what is reported, whether the answer comes back as a JSON object
  for (const auto& [stage, status, content, isObject] :
       {std::tuple{"caixas", 500, html, false},
        std::tuple{"movimentacoes", 400, std::string(R"({"message":[]})"), true},
        std::tuple{"processados", 502, std::string("processados: 502 Bad Gateway sem conteúdo na resposta"), false}}) {
    SCOPED_TRACE(stage);
    FReporter = {};
    auto api = SignedIn();
    FReporter.AddMsg("Enviando...", TMsgTypes::mtSuccess);
    EXPECT_EQ(api->PostJson(stage, StageBody(stage), "").has_value(), isObject);
    const std::vector<TLine> lines = {{"Enviando...[Erro: " + std::to_string(status) + "]", TMsgTypes::mtError},
                                      {"[Erro] " + content, TMsgTypes::mtError}};
    EXPECT_EQ(FReporter.Lines, lines);
    EXPECT_EQ(FReporter.Entries, (std::vector<TLogEntry>{{1042, stage, status, "Erro", content}}));
    EXPECT_TRUE(api->ContemErros());
  }
}

// A 200 counts only with its receipt; no id is carried over from an earlier post.
TEST_F(TraceabilityApiTest, AcceptedAnswerWithoutAReceiptIsAnError) {
  const std::string bodies[] = {R"({"ok":true})", R"({"request_id":null})", R"({"request_id":""})",
                                R"({"request_id":12})", "<html>ok</html>", ""};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    StartSandbox([&](TSandboxOptions& o) {
      o.FDataDir = FDir.Path() / test::UniqueName("case");
      o.FFaults.push_back(*ParseFaultRule("stage=desossas;status=200;body=" + body, nullptr));
    });
    FReporter = {};
    auto api = SignedIn();
    api->SetIdIntegracao("desossas", "anterior");
    FReporter.AddMsg("Enviando dados de Desossas...", TMsgTypes::mtSuccess);
    api->PostJson("desossas", StageBody("desossas"), "");
    EXPECT_EQ(api->IdIntegracao("desossas"), "");
    EXPECT_TRUE(api->ContemErros());
    ASSERT_EQ(FReporter.Lines.size(), 2u);
    EXPECT_EQ(FReporter.Lines[0].Text, "Enviando dados de Desossas...[Erro: 200 sem recibo]");
    EXPECT_TRUE(FReporter.Lines[1].Text.starts_with("[Erro] desossas: o serviço respondeu 200 sem recibo"))
        << FReporter.Lines[1].Text;
    ASSERT_EQ(FReporter.Entries.size(), 1u);
    EXPECT_EQ(FReporter.Entries[0].ErrorCode, 200);
    FServer->Stop();
  }
}

// What the service did not receive, or asked to repeat, is posted again under the same key.
TEST_F(TraceabilityApiTest, PostsTheServiceDidNotTakeAreTriedAgainUnderTheSameKey) {
  struct TCase {
    const char* Fault;
    std::size_t Requests;
  };
  for (const TCase& c : {TCase{"stage=escalas;drop;count=2", 3}, TCase{"stage=escalas;status=503;retry_after=0;count=1", 2},
                         TCase{"stage=escalas;status=429;retry_after=0;count=3", 4}, TCase{"stage=escalas;token=expire;count=1", 2},
                         TCase{"stage=escalas;late=3000;count=1", 2}}) {
    SCOPED_TRACE(c.Fault);
    StartSandbox([&](TSandboxOptions& o) {
      o.FDataDir = FDir.Path() / test::UniqueName("case");
      o.FFaults.push_back(*ParseFaultRule(c.Fault, nullptr));
    });
    FReporter = {};
    TTraceabilitySettings settings = Settings();
    settings.Http.ReadTimeout = std::chrono::seconds(1);
    TTraceabilityApi api(settings, FReporter);
    api.SetToken(api.GetToken());
    const std::string body = StageBody("escalas");
    const std::string key = IdempotencyKey(1, 1042, "escalas", "array", body);
    ASSERT_TRUE(api.PostJson("escalas", body, key));
    EXPECT_FALSE(api.ContemErros());
    EXPECT_FALSE(api.IdIntegracao("escalas").empty());
    EXPECT_EQ(RequestsTo("escalas"), c.Requests);
    EXPECT_EQ(FServer->AcceptedCount("escalas"), 1);
    for (const auto& entry : FServer->Journal()) {
      if (entry.Get("resource").AsString() == "escalas") {
        EXPECT_EQ(entry.Get("request").Get("idempotency_key").AsString(), key);
      }
    }
    FServer->CutDelaysShort();
    FServer->Stop();
  }
}

TEST_F(TraceabilityApiTest, WithoutAReceiptAfterTheRetriesTheMessageSaysTheServiceMayHoldIt) {
  StartSandbox([](TSandboxOptions& o) { o.FFaults.push_back(*ParseFaultRule("stage=escalas;drop", nullptr)); });
  auto api = SignedIn();
  try {
    api->PostJson("escalas", StageBody("escalas"), "k");
    ADD_FAILURE() << "a post that never got an answer should throw";
  } catch (const ETraceabilityError& e) {
    EXPECT_NE(std::string(e.what()).find("pode tê-lo recebido"), std::string::npos) << e.what();
  }
  EXPECT_EQ(RequestsTo("escalas"), 4u);
  std::size_t waits = 0;
  for (const TLine& line : FReporter.Lines) waits += line.Text.find("nova tentativa em") != std::string::npos;
  EXPECT_EQ(waits, 3u);
}

TEST(IdempotencyKeyTest, TheSamePostGivesTheSameKeyAndAnyChangeAnother) {
  const std::string key = IdempotencyKey(1, 1042, "caixas", "77", R"({"a":1})");
  EXPECT_EQ(key, IdempotencyKey(1, 1042, "caixas", "77", R"({"a":1})"));
  EXPECT_EQ(key.size(), 64u);
  for (const std::string& other :
       {IdempotencyKey(2, 1042, "caixas", "77", R"({"a":1})"), IdempotencyKey(1, 1043, "caixas", "77", R"({"a":1})"),
        IdempotencyKey(1, 1042, "processados", "77", R"({"a":1})"), IdempotencyKey(1, 1042, "caixas", "78", R"({"a":1})"),
        IdempotencyKey(1, 1042, "caixas", "77", R"({"a":2})")})
    EXPECT_NE(key, other);
}

TEST_F(TraceabilityApiTest, TokenAnswers) {
  StartSandbox([](TSandboxOptions& o) {
    o.FFaults.push_back(*ParseFaultRule("stage=autenticacao;element=2;status=200;body=ok", nullptr));
    o.FFaults.push_back(*ParseFaultRule(R"(stage=autenticacao;element=3;status=200;body={"refresh_token":"r"})", nullptr));
    o.FFaults.push_back(*ParseFaultRule(R"(stage=autenticacao;element=4;status=200;body=["token-secreto"])", nullptr));
  });
  TTraceabilityApi api(Settings(), FReporter);
  try {
    api.GetToken(test::kSandboxUser, "wrong");
    ADD_FAILURE() << "a refused token request should throw";
  } catch (const ETraceabilityError& e) {
    EXPECT_STREQ(e.what(), "Erro ao autenticar: 401 - Unauthorized");
  }
  EXPECT_EQ(api.GetToken(), "") << "an answer that is not JSON gives an empty token";
  try {
    api.GetToken();
    ADD_FAILURE() << "an answer without access_token should throw";
  } catch (const EJsonError& e) {
    EXPECT_NE(std::string(e.what()).find("access_token"), std::string::npos) << e.what();
  }
  try {
    api.GetToken();
    ADD_FAILURE() << "an answer that is JSON but no object should throw";
  } catch (const EJsonError& e) {
    EXPECT_EQ(std::string(e.what()).find("token-secreto"), std::string::npos) << "the answer may hold a token: " << e.what();
  }
}

TEST_F(TraceabilityApiTest, DryRunReachesNothing) {
  StartSandbox();
  TTraceabilityApi api(Settings(), FReporter);
  api.SetDoNotSend(true);
  EXPECT_EQ(api.GetToken(), TTraceabilityApi::DryRunToken);
  EXPECT_EQ(TTraceabilityApi::DryRunToken.size(), 29u);
  EXPECT_THROW(api.PostJson("escalas", "[]", ""), ETraceabilityError);
  EXPECT_TRUE(FServer->Journal().empty());
}

TEST_F(TraceabilityApiTest, TrustsOnlyTheConfiguredCertificate) {
  StartSandbox();
  const TCertificateFiles other{FDir.Path() / "other.pem", FDir.Path() / "other-key.pem"};
  WriteSelfSignedCertificate(other);
  for (const std::string& ca : {other.FCertificate.string(), std::string()}) {
    SCOPED_TRACE(ca.empty() ? "system store" : ca);
    TTraceabilitySettings settings = Settings();
    settings.Http.CaCertFile = ca;
    TTraceabilityApi api(settings, FReporter);
    try {
      api.GetToken();
      ADD_FAILURE() << "an untrusted certificate must not be accepted";
    } catch (const ERestNoAnswerError& e) {
      EXPECT_EQ(e.TransportError(), "SSLServerVerification") << e.what();
    }
  }
  EXPECT_TRUE(FServer->Journal().empty());
}

TEST(TraceabilityStagesTest, ArrayStagesAndAsciiBodies) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"escalas", true},  {"animais", true},        {"desossas", true}, {"processados", false},
      {"caixas", false},  {"movimentacoes", false}, {"Escalas", false}, {"", false}};
  for (const auto& [name, array] : cases) EXPECT_EQ(IsArrayStage(name), array) << name;
  EXPECT_EQ(Stages().size(), 6u);
  EXPECT_EQ(EncodeRequestBody(TJsonValue::Parse("[{\"nome\":\"Açougue\\n\",\"peso\":245.50}]")),
            R"([{"nome":"A\u00e7ougue\u000a","peso":245.50}])");
}

}  // namespace
}  // namespace korvane
