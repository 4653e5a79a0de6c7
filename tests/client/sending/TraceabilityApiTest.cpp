// The traceability API client against the sandbox service in-process: the token, accepted
// and refused stage posts with the outcomes they give back, the notices of retries and new
// tokens, the dry run, and TLS that trusts only the sandbox's own certificate.

#include "client/sending/TraceabilityApi.h"
#include "client/shell/Messages.h"

#include "support/SandboxFixture.h"
#include "tools/traceability-sandbox/lib/Certificate.h"
#include "tools/traceability-sandbox/lib/SamplePayload.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using TTexts = std::vector<std::string>;

std::string StageBody(const char* stage) { return EncodeRequestBody(sandbox::BuildSampleBody(*sandbox::FindStageLayout(stage))); }

class TraceabilityApiTest : public test::TSandboxTest {
protected:
  TTraceabilitySettings Settings() const {
    TTraceabilitySettings settings;
    settings.BaseUrl = FServer->ApiUrl();
    settings.User = test::SandboxUser;
    settings.Password = test::SandboxPassword;
    settings.Http.CaCertFile = FServer->CertificateFile().string();
    settings.Retry.FirstWait = std::chrono::milliseconds(5);
    return settings;
  }
  // An API client whose notices are recorded, with a token.
  std::unique_ptr<TTraceabilityApi> SignedIn(TTraceabilitySettings settings) {
    auto api = std::make_unique<TTraceabilityApi>(std::move(settings),
                                                  [this](const std::string& text) { FNotices.push_back(text); });
    api->SetToken(api->GetToken());
    return api;
  }
  std::unique_ptr<TTraceabilityApi> SignedIn() { return SignedIn(Settings()); }
  std::size_t RequestsTo(const std::string& resource) const {
    std::size_t count = 0;
    for (const auto& entry : FServer->Journal())
      if (entry.Find("path") && entry.Get("path").AsString() == "/api/v4/" + resource) ++count;
    return count;
  }

  // Shared by the clients a test makes through SignedIn, so a test that counts notices per client
  // has to clear it between them.
  TTexts FNotices;
};

TEST_F(TraceabilityApiTest, AcceptedPostsTakeTheirRequestIds) {
  StartSandbox();
  auto api = SignedIn();
  EXPECT_FALSE(api->Token().empty());

  // One stage of each kind: "escalas" is posted as an array, "processados" element by element.
  for (const char* stage : {"escalas", "processados"}) {
    SCOPED_TRACE(stage);
    const TPostOutcome outcome = api->Post(stage, StageBody(stage), "");
    EXPECT_EQ(outcome.Result, TPostResult::Accepted);
    EXPECT_EQ(outcome.Status, 200);
    // ASSERT rather than EXPECT, because the answer is dereferenced below and an empty one must
    // end the test here.
    ASSERT_TRUE(outcome.Answer);
    EXPECT_FALSE(outcome.Receipt.empty());
    EXPECT_EQ(outcome.Receipt, outcome.Answer->Get("request_id").AsString());
    EXPECT_EQ(api->IdIntegracao(stage), outcome.Receipt);
    EXPECT_TRUE(outcome.Messages.empty());
    EXPECT_FALSE(outcome.WithoutReceipt());
  }
  EXPECT_FALSE(api->ContemErros());
  EXPECT_TRUE(api->LastError().empty());
  EXPECT_TRUE(FNotices.empty());
}

TEST_F(TraceabilityApiTest, RefusedPostReportsEachMessageAndCancelsTheRest) {
  StartSandbox([](sandbox::TSandboxOptions& o) {
    o.Faults.push_back(*sandbox::ParseFaultRule(R"(stage=escalas;status=401;body={"message":["token inválido","tente de novo"]})",
                                        nullptr));
  });
  auto api = SignedIn();
  const TPostOutcome refusal = api->Post("escalas", StageBody("escalas"), "");

  // A 401 gets a new token once; refused again, it is the service's answer.
  EXPECT_EQ(FNotices, TTexts{"Token recusado pelo serviço (401); autenticando de novo..."});
  EXPECT_EQ(refusal.Result, TPostResult::Refused);
  EXPECT_EQ(refusal.Status, 401);
  EXPECT_EQ(refusal.Reason, "Unauthorized");
  EXPECT_FALSE(refusal.WithoutReceipt());
  EXPECT_EQ(refusal.Messages, (TTexts{"\"token inválido\"", "\"tente de novo\""}));
  EXPECT_TRUE(refusal.Answer);
  EXPECT_TRUE(refusal.Receipt.empty());
  EXPECT_TRUE(api->ContemErros());
  EXPECT_EQ(api->LastError(), "escalas: 401 Unauthorized: \"token inválido\"");

  for (const char* stage : {"animais", "caixas"}) {
    SCOPED_TRACE(stage);
    const TPostOutcome cancelled = api->Post(stage, StageBody(stage), "");
    EXPECT_EQ(cancelled.Result, TPostResult::Cancelled);
    EXPECT_EQ(cancelled.Status, 0);
    EXPECT_TRUE(cancelled.Messages.empty());
    EXPECT_FALSE(cancelled.Answer);
  }
  EXPECT_EQ(RequestsTo("animais") + RequestsTo("caixas"), 0u);
  EXPECT_EQ(api->LastError(), "escalas: 401 Unauthorized: \"token inválido\"") << "the first refusal stays the reason";
}

TEST_F(TraceabilityApiTest, ErrorBodiesThatAreNotMessageArraysAreReportedWhole) {
  const std::string html = "<html><body>Erro interno</body></html>";
  StartSandbox([&](sandbox::TSandboxOptions& o) {
    o.Faults.push_back(*sandbox::ParseFaultRule("stage=caixas;status=500;body=" + html, nullptr));
    o.Faults.push_back(*sandbox::ParseFaultRule(R"(stage=movimentacoes;status=400;body={"message":[]})", nullptr));
    o.Faults.push_back(*sandbox::ParseFaultRule("stage=processados;status=502;body=", nullptr));
  });
  // stage, status, what is reported, whether the answer comes back as a JSON object
  for (const auto& [stage, status, content, isObject] :
       {std::tuple{"caixas", 500, html, false},
        std::tuple{"movimentacoes", 400, std::string(R"({"message":[]})"), true},
        std::tuple{"processados", 502, std::string("processados: 502 Bad Gateway sem conteúdo na resposta"), false}}) {
    SCOPED_TRACE(stage);
    auto api = SignedIn();
    const TPostOutcome outcome = api->Post(stage, StageBody(stage), "");
    EXPECT_EQ(outcome.Answer.has_value(), isObject);
    EXPECT_EQ(outcome.Result, TPostResult::Refused);
    EXPECT_EQ(outcome.Status, status);
    EXPECT_FALSE(outcome.WithoutReceipt());
    EXPECT_EQ(outcome.Messages, TTexts{content});
    EXPECT_TRUE(api->ContemErros());
    EXPECT_TRUE(api->LastError().starts_with(std::string(stage) + ": " + std::to_string(status) + " "))
        << api->LastError();
  }
}

// A 200 counts only with its receipt; no id is carried over from an earlier post.
TEST_F(TraceabilityApiTest, AcceptedAnswerWithoutAReceiptIsAnError) {
  const std::string bodies[] = {R"({"ok":true})", R"({"request_id":null})", R"({"request_id":""})",
                                R"({"request_id":12})", "<html>ok</html>", ""};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    StartSandbox([&](sandbox::TSandboxOptions& o) {
      o.DataDir = FDir.Path() / test::UniqueName("case");
      o.Faults.push_back(*sandbox::ParseFaultRule("stage=desossas;status=200;body=" + body, nullptr));
    });
    auto api = SignedIn();
    api->SetIdIntegracao("desossas", "anterior");
    const TPostOutcome outcome = api->Post("desossas", StageBody("desossas"), "");
    EXPECT_EQ(api->IdIntegracao("desossas"), "");
    EXPECT_TRUE(api->ContemErros());
    EXPECT_EQ(outcome.Result, TPostResult::Refused);
    EXPECT_EQ(outcome.Status, 200);
    EXPECT_TRUE(outcome.WithoutReceipt());
    EXPECT_TRUE(outcome.Receipt.empty());
    ASSERT_EQ(outcome.Messages.size(), 1u);
    EXPECT_TRUE(outcome.Messages[0].starts_with("desossas: o serviço respondeu 200 sem recibo")) << outcome.Messages[0];
    EXPECT_EQ(api->LastError(), outcome.Messages[0]);
    FServer->Stop();
  }
}

// What the service did not receive, or asked to repeat, is posted again under the same key.
// Each wait and each new token is a notice; a connection dropped without an answer on the
// connection kept from the token request is taken for one the service had closed, and the
// post goes again at once.
TEST_F(TraceabilityApiTest, PostsTheServiceDidNotTakeAreTriedAgainUnderTheSameKey) {
  struct TCase {
    const char* Fault;
    std::size_t Requests;
    std::size_t Notices;
    bool SlowedDown;  // the service asked to come back later
  };
  for (const TCase& c : {TCase{"stage=escalas;drop;count=2", 3, 1, false},
                         TCase{"stage=escalas;status=503;retry_after=0;count=1", 2, 1, true},
                         TCase{"stage=escalas;status=429;retry_after=0;count=3", 4, 3, true},
                         TCase{"stage=escalas;token=expire;count=1", 2, 1, false},
                         TCase{"stage=escalas;late=3000;count=1", 2, 1, false}}) {
    SCOPED_TRACE(c.Fault);
    StartSandbox([&](sandbox::TSandboxOptions& o) {
      o.DataDir = FDir.Path() / test::UniqueName("case");
      o.Faults.push_back(*sandbox::ParseFaultRule(c.Fault, nullptr));
    });
    FNotices.clear();
    TTraceabilitySettings settings = Settings();
    settings.Http.ReadTimeout = std::chrono::seconds(1);
    auto api = SignedIn(settings);
    const std::string body = StageBody("escalas");
    const std::string key = IdempotencyKey(1, 1042, "escalas", "array", body);
    const TPostOutcome outcome = api->Post("escalas", body, key);
    EXPECT_EQ(outcome.Result, TPostResult::Accepted);
    EXPECT_EQ(outcome.SlowedDown, c.SlowedDown);
    ASSERT_TRUE(outcome.Answer);
    EXPECT_FALSE(api->ContemErros());
    EXPECT_FALSE(api->IdIntegracao("escalas").empty());
    EXPECT_EQ(api->IdIntegracao("escalas"), outcome.Receipt);
    EXPECT_EQ(RequestsTo("escalas"), c.Requests);
    EXPECT_EQ(FNotices.size(), c.Notices);
    if (std::string_view(c.Fault).ends_with("drop;count=2")) {
      for (const std::string& notice : FNotices)
        EXPECT_TRUE(notice.starts_with("escalas: Sem resposta de https://")) << notice;
    }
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

// Element posts made at once, each on a connection of its own: all accepted, and a token
// that ends under them is asked for again once, however many of them it refused.
TEST_F(TraceabilityApiTest, PostsMadeAtOnceAreEachAcceptedAndShareOneNewToken) {
  constexpr int Posts = 4;
  StartSandbox([](sandbox::TSandboxOptions& o) {
    o.Faults.push_back(*sandbox::ParseFaultRule("stage=processados;token=expire;count=1", nullptr));
  });
  auto api = SignedIn();
  const std::string body = StageBody("processados");
  std::vector<TPostOutcome> outcomes(Posts);
  std::vector<std::thread> posts;
  for (int i = 0; i < Posts; ++i)
    posts.emplace_back([&, i] {
      outcomes[i] = api->Post("processados", body, IdempotencyKey(1, 1042, "processados", std::to_string(i), body));
    });
  for (std::thread& post : posts) post.join();
  std::set<std::string> receipts;
  for (const TPostOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.Result, TPostResult::Accepted);
    receipts.insert(outcome.Receipt);
  }
  EXPECT_EQ(receipts.size(), static_cast<std::size_t>(Posts));
  EXPECT_EQ(FServer->AcceptedCount("processados"), Posts);
  EXPECT_EQ(RequestsTo("autenticacao"), 2u) << "the first token, and one new one";
  EXPECT_EQ(FNotices, TTexts{std::string(MsgTokenRecusado)});
  EXPECT_FALSE(api->ContemErros());
}

TEST_F(TraceabilityApiTest, WithoutAReceiptAfterTheRetriesTheMessageSaysTheServiceMayHoldIt) {
  StartSandbox([](sandbox::TSandboxOptions& o) { o.Faults.push_back(*sandbox::ParseFaultRule("stage=escalas;drop", nullptr)); });
  auto api = SignedIn();
  try {
    api->Post("escalas", StageBody("escalas"), "k");
    ADD_FAILURE() << "a post that never got an answer should throw";
  } catch (const ETraceabilityError& e) {
    EXPECT_NE(std::string(e.what()).find("pode tê-lo recebido"), std::string::npos) << e.what();
  }
  // The sandbox journals a dropped request after dropping it: the client may be told first.
  // The first try went out on the connection kept from the token request, and again at once
  // on a new one; then three retries.
  test::WaitUntil([&] { return RequestsTo("escalas") >= 5u; });
  EXPECT_EQ(RequestsTo("escalas"), 5u);
  std::size_t waits = 0;
  for (const std::string& notice : FNotices) waits += notice.find("nova tentativa em") != std::string::npos;
  EXPECT_EQ(waits, 3u);
  EXPECT_FALSE(api->ContemErros()) << "a post without an answer is no refusal";
}

// A service closes an idle kept-alive connection when its keep-alive time is out (here after
// one second), and over TLS the client learns it only as it writes: a post, a token request
// and the retry after a Retry-After longer than that time each go out on a closed connection,
// and each is sent again at once on a new one, without a notice and without an attempt.
TEST_F(TraceabilityApiTest, ConnectionsTheServiceClosedWhileIdleAreNoFailure) {
  StartSandbox([](sandbox::TSandboxOptions& o) {
    o.KeepAliveTimeout = std::chrono::seconds(1);
    o.Faults = test::TestFaultRules({"stage=animais;status=503;retry_after=2;count=1"});
  });
  TTraceabilitySettings settings = Settings();
  settings.Retry.Retries = 1;
  auto api = SignedIn(settings);
  const auto waitTillTheServiceClosesIt = [&] {
    EXPECT_TRUE(test::WaitUntil([&] { return test::ServerClosedKeptConnections(FServer->Port()); }));
  };
  waitTillTheServiceClosesIt();
  EXPECT_EQ(api->Post("escalas", StageBody("escalas"), "k-escalas").Result, TPostResult::Accepted);
  waitTillTheServiceClosesIt();
  const std::string token = api->GetToken();
  EXPECT_FALSE(token.empty());
  api->SetToken(token);
  EXPECT_EQ(api->Post("animais", StageBody("animais"), "k-animais").Result, TPostResult::Accepted);

  EXPECT_EQ(FNotices.size(), 1u) << "the wait the 503 asked for, only";
  EXPECT_EQ(RequestsTo("escalas"), 1u);
  EXPECT_EQ(RequestsTo("animais"), 2u);
  EXPECT_EQ(RequestsTo("autenticacao"), 2u);
  EXPECT_FALSE(api->ContemErros());
}

// The token request is safe to repeat: it gets the posts' retries.
TEST_F(TraceabilityApiTest, TheTokenRequestIsTriedAgainLikeAPost) {
  for (const char* fault : {"stage=autenticacao;status=503;retry_after=0;count=2", "stage=autenticacao;drop;count=2",
                            "stage=autenticacao;status=429;retry_after=0;count=1"}) {
    SCOPED_TRACE(fault);
    StartSandbox([&](sandbox::TSandboxOptions& o) {
      o.DataDir = FDir.Path() / test::UniqueName("case");
      o.Faults = test::TestFaultRules({fault});
    });
    FNotices.clear();
    TTraceabilityApi api(Settings(), [this](const std::string& text) { FNotices.push_back(text); });
    EXPECT_FALSE(api.GetToken().empty());
    EXPECT_FALSE(FNotices.empty());
    for (const std::string& notice : FNotices) EXPECT_TRUE(notice.starts_with("autenticacao: ")) << notice;
    FServer->Stop();
  }
  StartSandbox([&](sandbox::TSandboxOptions& o) {
    o.DataDir = FDir.Path() / test::UniqueName("case");
    o.Faults = test::TestFaultRules({"stage=autenticacao;drop"});
  });
  TTraceabilityApi api(Settings());
  try {
    api.GetToken();
    ADD_FAILURE() << "a token request never answered should throw once the retries are spent";
  } catch (const ERestNoAnswerError& e) {
    EXPECT_EQ(e.TransportError(), "Read") << e.what();
  }
  test::WaitUntil([&] { return RequestsTo("autenticacao") >= 4u; });
  EXPECT_EQ(RequestsTo("autenticacao"), 4u);
}

// A body over the service's limit is refused by its size, stage and size named.
TEST_F(TraceabilityApiTest, ABodyOverTheServiceLimitNamesTheStageAndItsSize) {
  StartSandbox([](sandbox::TSandboxOptions& o) { o.MaxBodyBytes = 4096; });
  auto api = SignedIn();
  sandbox::TSampleShape shape;
  shape.Objects = 20;
  const std::string body = EncodeRequestBody(sandbox::BuildSampleBody(*sandbox::FindStageLayout("animais"), shape));
  ASSERT_GT(body.size(), 4096u);
  const TPostOutcome outcome = api->Post("animais", body, "k");
  EXPECT_EQ(outcome.Result, TPostResult::Refused);
  EXPECT_EQ(outcome.Status, 413);
  EXPECT_TRUE(outcome.TooLarge());
  EXPECT_EQ(outcome.Messages, TTexts{MsgTamanhoRecusado("animais", body.size())});
  EXPECT_EQ(api->LastError(), MsgTamanhoRecusado("animais", body.size()));
  EXPECT_TRUE(api->ContemErros());
  EXPECT_EQ(MsgTamanhoRecusado("animais", 73'614'208), "o serviço recusou o tamanho de animais: 73.6 MB (413)");
}

TEST(IdempotencyKeyTest, TheSamePostGivesTheSameKeyAndAnyChangeAnother) {
  const std::string key = IdempotencyKey(1, 1042, "caixas", "77", R"({"a":1})");
  EXPECT_EQ(key, IdempotencyKey(1, 1042, "caixas", "77", R"({"a":1})"));
  EXPECT_EQ(key.size(), 64u);
  // Each of these differs from the first key in exactly one argument, so an argument left out of
  // the key would show up as an equal pair.
  for (const std::string& other :
       {IdempotencyKey(2, 1042, "caixas", "77", R"({"a":1})"), IdempotencyKey(1, 1043, "caixas", "77", R"({"a":1})"),
        IdempotencyKey(1, 1042, "processados", "77", R"({"a":1})"), IdempotencyKey(1, 1042, "caixas", "78", R"({"a":1})"),
        IdempotencyKey(1, 1042, "caixas", "77", R"({"a":2})")})
    EXPECT_NE(key, other);
}

TEST_F(TraceabilityApiTest, TokenAnswers) {
  StartSandbox([](sandbox::TSandboxOptions& o) {
    o.Faults.push_back(*sandbox::ParseFaultRule("stage=autenticacao;element=2;status=200;body=ok", nullptr));
    o.Faults.push_back(*sandbox::ParseFaultRule(R"(stage=autenticacao;element=3;status=200;body={"refresh_token":"r"})", nullptr));
    o.Faults.push_back(*sandbox::ParseFaultRule(R"(stage=autenticacao;element=4;status=200;body=["token-secreto"])", nullptr));
  });
  TTraceabilityApi api(Settings());
  try {
    api.GetToken(test::SandboxUser, "wrong");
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
  TTraceabilityApi api(Settings());
  // From here GetToken gives a fixed text without asking the service, and Post throws instead of
  // pretending success. The sandbox runs all the same, so that an empty journal proves something.
  api.SetDoNotSend(true);
  EXPECT_EQ(api.GetToken(), TTraceabilityApi::DryRunToken);
  EXPECT_EQ(TTraceabilityApi::DryRunToken.size(), 29u);
  EXPECT_THROW(api.Post("escalas", "[]", ""), ETraceabilityError);
  EXPECT_TRUE(FServer->Journal().empty());
}

TEST_F(TraceabilityApiTest, TrustsOnlyTheConfiguredCertificate) {
  StartSandbox();
  const sandbox::TCertificateFiles other{FDir.Path() / "other.pem", FDir.Path() / "other-key.pem"};
  sandbox::WriteSelfSignedCertificate(other);
  for (const std::string& ca : {other.Certificate.string(), std::string()}) {
    SCOPED_TRACE(ca.empty() ? "system store" : ca);
    TTraceabilitySettings settings = Settings();
    settings.Http.CaCertFile = ca;
    TTraceabilityApi api(settings);
    try {
      api.GetToken();
      ADD_FAILURE() << "an untrusted certificate must not be accepted";
    } catch (const ERestNoAnswerError& e) {
      EXPECT_EQ(e.TransportError(), "SSLServerVerification") << e.what();
    }
  }
  EXPECT_TRUE(FServer->Journal().empty());
}

// What the client takes from an answer goes on into JSON (the send log, the run summary),
// so it is UTF-8 whatever bytes the answer brought: a Latin-1 reason phrase is read as
// such, and an excerpt of a long content is cut between characters.
TEST(TraceabilityAnswerTest, TextsTakenFromAnAnswerAreUtf8) {
  const std::string longText = std::string(299, 'x') + "ção";  // 'ç' spans bytes 300 and 301
  // The reason in the 500 case holds the single bytes E7 and E3, Latin-1 for "çã", which is not
  // valid UTF-8. In the long contents a cut after 300 bytes would split 'ç', so the expected
  // excerpt ends after the 299 x's.
  const struct {
    int FStatus;
    std::string FReason;
    std::string FContent;
    std::string FSummary;
  } cases[] = {
      {200, "OK", longText, "desossas: o serviço respondeu 200 sem recibo (\"request_id\"); o envio não foi confirmado: " +
                                std::string(299, 'x') + "..."},
      {500, "Erro de aplica\xE7\xE3o", "falhou", "desossas: 500 Erro de aplicação: falhou"},
      {400, "Bad Request", longText, "desossas: 400 Bad Request: " + std::string(299, 'x') + "..."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.FStatus);
    const TServiceAnswer answer = ReadServiceAnswer(test.FStatus, test.FReason, test.FContent, "text/plain", "");
    const TPostOutcome outcome = ReadPostAnswer("desossas", answer);
    EXPECT_EQ(outcome.Result, TPostResult::Refused);
    EXPECT_EQ(RefusalSummary("desossas", outcome), test.FSummary);
  }
}

TEST(TraceabilityStagesTest, ArrayStagesAndAsciiBodies) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"escalas", true},  {"animais", true},        {"desossas", true}, {"processados", false},
      {"caixas", false},  {"movimentacoes", false}, {"Escalas", false}, {"", false}};
  // Names are matched with case, and an unknown or empty name gives false rather than an error.
  for (const auto& [name, array] : cases) EXPECT_EQ(IsArrayStage(name), array) << name;
  EXPECT_EQ(Stages().size(), 6u);
  EXPECT_EQ(EncodeRequestBody(TJsonValue::Parse("[{\"nome\":\"Açougue\\n\",\"peso\":245.50}]")),
            R"([{"nome":"A\u00e7ougue\u000a","peso":245.50}])");
}

}  // namespace
}  // namespace korvane
