// The traceability API client against the sandbox service in-process: the token, accepted
// and refused stage posts with what they report, the dry run, and TLS that trusts only the
// sandbox's own certificate.

#include "client/sending/TraceabilityApi.h"

#include "sandbox/SandboxFixture.h"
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
  const auto answer = api->PostJson("escalas", StageBody("escalas"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(api->IdIntegracao("escalas"), answer->Get("request_id").AsString());
  EXPECT_EQ(FReporter.Lines.back(), (TLine{"Enviando dados de Escala Abate...[Ok]", TMsgTypes::mtSuccess}));

  const auto element = api->PostJson("processados", StageBody("processados"));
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
  EXPECT_TRUE(api->PostJson("escalas", StageBody("escalas")));

  const std::vector<TLine> lines = {{"Enviando dados de Escala Abate...[Erro: 401]", TMsgTypes::mtError},
                                    {"[Erro] \"token inválido\"", TMsgTypes::mtError},
                                    {"[Erro] \"tente de novo\"", TMsgTypes::mtError}};
  EXPECT_EQ(FReporter.Lines, lines);
  const std::vector<TLogEntry> entries = {{1042, "escalas", 401, "Erro", "\"token inválido\""},
                                          {1042, "escalas", 401, "Erro", "\"tente de novo\""}};
  EXPECT_EQ(FReporter.Entries, entries);
  EXPECT_TRUE(api->ContemErros());

  FReporter.AddMsg("Enviando dados de Animais Abate...", TMsgTypes::mtSuccess);
  EXPECT_FALSE(api->PostJson("animais", StageBody("animais")));
  EXPECT_EQ(FReporter.Lines.back(), (TLine{"Enviando dados de Animais Abate...[Cancelado]", TMsgTypes::mtWarning}));
  EXPECT_FALSE(api->PostJson("caixas", StageBody("caixas")));
  EXPECT_EQ(RequestsTo("animais") + RequestsTo("caixas"), 0u);
}

TEST_F(TraceabilityApiTest, ErrorBodiesThatAreNotMessageArraysAreReportedWhole) {
  const std::string html = "<html><body>Erro interno</body></html>";
  StartSandbox([&](TSandboxOptions& o) {
    o.FFaults.push_back(*ParseFaultRule("stage=caixas;status=500;body=" + html, nullptr));
    o.FFaults.push_back(*ParseFaultRule(R"(stage=movimentacoes;status=400;body={"message":[]})", nullptr));
  });
  // stage, status, body, whether the answer comes back as a JSON object
  for (const auto& [stage, status, content, isObject] :
       {std::tuple{"caixas", 500, html, false},
        std::tuple{"movimentacoes", 400, std::string(R"({"message":[]})"), true}}) {
    SCOPED_TRACE(stage);
    FReporter = {};
    auto api = SignedIn();
    FReporter.AddMsg("Enviando...", TMsgTypes::mtSuccess);
    EXPECT_EQ(api->PostJson(stage, StageBody(stage)).has_value(), isObject);
    const std::vector<TLine> lines = {{"Enviando...[Erro: " + std::to_string(status) + "]", TMsgTypes::mtError},
                                      {"[Erro] " + content, TMsgTypes::mtError}};
    EXPECT_EQ(FReporter.Lines, lines);
    EXPECT_EQ(FReporter.Entries, (std::vector<TLogEntry>{{1042, stage, status, "Erro", content}}));
    EXPECT_TRUE(api->ContemErros());
  }
}

TEST_F(TraceabilityApiTest, AcceptedAnswerWithoutRequestIdKeepsThePreviousId) {
  StartSandbox([](TSandboxOptions& o) {
    o.FFaults.push_back(*ParseFaultRule(R"(stage=desossas;status=200;body={"ok":true})", nullptr));
  });
  auto api = SignedIn();
  api->SetIdIntegracao("desossas", "anterior");
  FReporter.AddMsg("Enviando dados de Desossas...", TMsgTypes::mtSuccess);
  const auto answer = api->PostJson("desossas", StageBody("desossas"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->ToString(), R"({"ok":true})");
  EXPECT_EQ(api->IdIntegracao("desossas"), "anterior");
  EXPECT_FALSE(api->ContemErros());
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
  EXPECT_THROW(api.PostJson("escalas", "[]"), ETraceabilityError);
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

TEST_F(TraceabilityApiTest, DroppedConnectionIsAnError) {
  StartSandbox([](TSandboxOptions& o) { o.FFaults.push_back(*ParseFaultRule("stage=escalas;drop", nullptr)); });
  auto api = SignedIn();
  EXPECT_THROW(api->PostJson("escalas", StageBody("escalas")), ERestNoAnswerError);
  EXPECT_FALSE(api->ContemErros());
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
