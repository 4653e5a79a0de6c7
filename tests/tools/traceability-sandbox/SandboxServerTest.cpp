// The sandbox over real HTTPS on loopback: authentication, the stage resources, injected
// faults and the journal.

#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/SandboxFixture.h"
#include "tools/traceability-sandbox/lib/SamplePayload.h"
#include "tools/traceability-sandbox/lib/StageLayouts.h"

namespace korvane::test {
namespace {

using namespace korvane::sandbox;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Returns the strings of the answer's "message" array in the order they were sent, so callers can
// check both how many there are and their order.
std::vector<std::string> Messages(const std::string& body) {
  const TJsonValue answer = TJsonValue::Parse(body);
  std::vector<std::string> lines;
  for (const auto& item : answer.Get("message").Items()) lines.push_back(item.AsString());
  return lines;
}

// The resource has to be a name FindStageLayout knows, because its result is dereferenced
// unchecked. The id is what tells two samples of one resource apart: Sample("caixas", 1) repeated
// counts as the same body under an idempotency key, while Sample("caixas", 2) counts as another.
std::string Sample(std::string_view resource, std::int64_t idPk = 1) {
  return BuildSampleBody(*FindStageLayout(resource), {.FirstIdPk = idPk}).ToAsciiString();
}

// An empty string means there is no receipt: either no answer came or its status was not 200. Two
// failed requests would therefore compare equal, which is why tests assert that an id is not empty
// before they compare it.
std::string RequestId(const httplib::Result& result) {
  if (!result || result->status != 200) return {};
  return TJsonValue::Parse(result->body).Get("request_id").AsString();
}

class SandboxServer : public TSandboxTest {
protected:
  // The headers are taken by value so that the key can be added to the caller's fault headers.
  // httplib::Headers is a multimap, so emplace adds an entry and does not replace one already
  // there; callers should not pass an Idempotency-Key of their own.
  httplib::Result PostWithKey(const std::string& resource, const std::string& body, const std::string& token,
                              const std::string& key, httplib::Headers headers = {}) {
    headers.emplace("Idempotency-Key", key);
    return PostStage(resource, body, token, std::move(headers));
  }
};

TEST_F(SandboxServer, AuthenticationGivesFreshTokensOnlyToTheAccount) {
  StartSandbox();
  auto first = Authenticate();
  ASSERT_TRUE(first) << httplib::to_string(first.error());
  ASSERT_EQ(first->status, 200);
  const auto answer = TJsonValue::Parse(first->body);
  // The members are checked by position, so the order in the answer is part of the contract:
  // refresh_token comes before access_token.
  ASSERT_EQ(answer.Members().at(0).first, "refresh_token");
  ASSERT_EQ(answer.Members().at(1).first, "access_token");
  EXPECT_THAT(answer.Get("access_token").AsString(), MatchesRegex("[0-9a-f]{64}"));
  // A second authentication with the same account has to give another token, not hand out the
  // first one again.
  EXPECT_NE(TJsonValue::Parse(Authenticate()->body).Get("access_token"), answer.Get("access_token"));

  // Well-formed credentials with one wrong value get 401. A missing member, members of the wrong
  // type and a body that is not JSON get 400, since there is no pair to compare.
  const struct {
    const char* Body;
    int Status;
  } refused[] = {
      {R"({"username":"5f0c2a8e-1b7d-4c3a-9e61-2d8f4b7a9c10","password":"wrong"})", 401},
      {R"({"username":"someone-else","password":"Tr4c3!Pass#2024"})", 401},
      {R"({"username":"5f0c2a8e-1b7d-4c3a-9e61-2d8f4b7a9c10"})", 400},
      {R"({"username":1,"password":2})", 400},
      {"username=x&password=y", 400},
  };
  for (const auto& test : refused) {
    auto result = Client()->Post("/api/v4/autenticacao", test.Body, "application/json");
    ASSERT_TRUE(result) << test.Body;
    EXPECT_EQ(result->status, test.Status) << test.Body;
    // One message is expected even where both members are wrong, as in the case with numbers for
    // username and password.
    EXPECT_EQ(Messages(result->body).size(), 1u) << test.Body;
  }
}

TEST_F(SandboxServer, StagesRefuseRequestsWithoutAValidToken) {
  StartSandbox();
  // No header, a scheme with nothing after it, an unknown token and another scheme all get the
  // same message, so the answer does not tell the caller which of them applied.
  for (const auto& headers : {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer "}},
                              httplib::Headers{{"Authorization", "Bearer 0123abcd"}},
                              httplib::Headers{{"Authorization", "Basic dXNlcjpwYXNz"}}}) {
    auto result = PostStage("escalas", Sample("escalas"), "", headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_THAT(Messages(result->body), ElementsAre("token de acesso ausente ou inválido"));
  }
}

TEST_F(SandboxServer, EveryStageAcceptsItsLayoutWithAUniqueRequestId) {
  StartSandbox();
  const std::string token = Token();
  std::set<std::string> ids;
  // Running over the layout table brings a newly added stage into the test without an edit here.
  // One token serves the whole loop.
  for (const auto& stage : StageLayouts()) {
    auto result = PostStage(std::string(stage.Resource), Sample(stage.Resource), token);
    ASSERT_TRUE(result) << stage.Resource;
    ASSERT_EQ(result->status, 200) << stage.Resource << ": " << result->body;
    const auto answer = TJsonValue::Parse(result->body);
    ids.insert(answer.Get("request_id").AsString());
  }
  // The set drops duplicates, so its size matches the number of stages only if no two answers
  // shared a request_id.
  EXPECT_EQ(ids.size(), StageLayouts().size());
}

TEST_F(SandboxServer, InvalidBodiesAreAnsweredWithOneMessagePerFault) {
  StartSandbox();
  // Two objects are built and the faults go into the second, so the expected messages must carry
  // the index 1 and not just the stage name.
  TJsonValue body = BuildSampleBody(*FindStageLayout("animais"), {.Objects = 2});
  // The number is given as text so that its decimals are kept: 231.4 has one decimal place where
  // the layout wants two.
  body.Items()[1].Set("peso_carcaca", TJsonValue::Number("231.4"));
  body.Items()[1].Set("flag_contusao", TJsonValue::Null());
  auto broken = PostStage("animais", body.ToAsciiString(), Token());
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  EXPECT_EQ(broken->get_header_value("Content-Type"), "application/json; charset=utf-8");
  // ElementsAre also checks the order. The null flag is reported first although it was set last,
  // so the messages do not follow the order of the edits.
  EXPECT_THAT(Messages(broken->body), ElementsAre("animais[1].flag_contusao: não pode ser nulo",
                                                  "animais[1].peso_carcaca: deve ser número com duas casas decimais"));
}

TEST_F(SandboxServer, BodiesThatAreNotPayloadsAreRefused) {
  // The limit is lowered to 4096 so that a body of 5000 spaces exceeds it. That body is not JSON
  // either, so its 413 shows that the size is judged before the content.
  StartSandbox([](TSandboxOptions& options) { options.MaxBodyBytes = 4096; });
  const std::string token = Token();
  const struct {
    const char* Resource;
    std::string Body;
    int Status;
    const char* Message;
  } cases[] = {
      {"escalas", "[{", 400, "corpo: não é JSON válido"},
      // The reader's message quotes the byte that is not UTF-8, and still goes out as JSON.
      {"escalas", "[{\"dt_abate\":\xE9}]", 400, "corpo: não é JSON válido"},
      {"processados", "[" + Sample("processados") + "]", 400, "processados: deve ser um único objeto por requisição"},
      {"abates", "[]", 404, "recurso desconhecido: POST /api/v4/abates"},
      {"caixas", std::string(5000, ' '), 413, "corpo maior que o limite de 4096 bytes"},
  };
  for (const auto& test : cases) {
    auto result = PostStage(test.Resource, test.Body, token);
    ASSERT_TRUE(result) << test.Resource;
    EXPECT_EQ(result->status, test.Status) << test.Resource;
    // A substring is enough because the reader's own detail may follow the fixed text. The checked
    // at(0) makes an answer without messages fail the test instead of reading past the end.
    EXPECT_THAT(Messages(result->body).at(0), HasSubstr(test.Message));
  }
  // The path is a known stage, but under GET it is answered like an unknown resource, with 404 and
  // not 405.
  auto get = Client()->Get("/api/v4/escalas");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 404);
}

TEST_F(SandboxServer, HeaderFaultsAnswerWithTheChosenStatusAndBody) {
  StartSandbox();
  const std::string token = Token();
  const struct {
    std::string Fault;
    int Status;
    std::string Body;
    const char* ContentType;
    // get_header_value gives an empty string for an absent header, so this default expects no
    // Retry-After at all. The case with "0" expects the header to be sent although the wait is
    // zero.
    const char* RetryAfter = "";
  } cases[] = {
      {"status=500;body=<html><body>Erro; tente depois</body></html>", 500, "<html><body>Erro; tente depois</body></html>",
       "text/html; charset=utf-8"},
      {R"(status=401;body={"message":["token inválido","acesso negado"]})", 401,
       R"({"message":["token inválido","acesso negado"]})", "application/json; charset=utf-8"},
      {"status=200;body=ok", 200, "ok", "text/plain; charset=utf-8"},
      {"stage=escalas;status=502", 502, "", nullptr},
      {"status=503;retry_after=7;body=Service Unavailable", 503, "Service Unavailable", "text/plain; charset=utf-8", "7"},
      {"status=429;retry_after=0", 429, "", nullptr, "0"},
  };
  for (const auto& test : cases) {
    auto result = PostStage("escalas", Sample("escalas"), token, {{"X-Sandbox-Fault", test.Fault}});
    ASSERT_TRUE(result) << test.Fault;
    EXPECT_EQ(result->status, test.Status) << test.Fault;
    // The first case has a semicolon inside its body. An exact match shows that body= takes the
    // rest of the rule and does not stop at the next separator.
    EXPECT_EQ(result->body, test.Body) << test.Fault;
    // The content type follows from the look of the body: markup goes out as HTML, an object as
    // JSON and other text as plain. Cases without a body have nullptr here and skip the check.
    if (test.ContentType) {
      EXPECT_EQ(result->get_header_value("Content-Type"), test.ContentType);
    }
    EXPECT_EQ(result->get_header_value("Retry-After"), test.RetryAfter) << test.Fault;
  }
  // A rule for another stage leaves the request alone; a rule that cannot be read is refused.
  auto other = PostStage("escalas", Sample("escalas"), token, {{"X-Sandbox-Fault", "stage=caixas;status=500"}});
  EXPECT_EQ(other->status, 200);
  // 700 lies outside the HTTP status classes, 1xx to 5xx. The otherwise valid request gets 400
  // with a message naming the header, so a mistyped rule is not silently ignored.
  auto unreadable = PostStage("escalas", Sample("escalas"), token, {{"X-Sandbox-Fault", "status=700"}});
  EXPECT_EQ(unreadable->status, 400);
  EXPECT_THAT(Messages(unreadable->body).at(0), HasSubstr("X-Sandbox-Fault"));
}

TEST_F(SandboxServer, RunFaultsHitTheNthElementOrTheGivenIdPk) {
  std::string error;
  StartSandbox([&](TSandboxOptions& options) {
    // The rule texts have to parse, because the results are dereferenced straight away. The
    // element rules count requests of their own stage, while the id_pk rule names no stage and
    // matches on the payload.
    options.Faults = {*ParseFaultRule("stage=processados;element=2;status=503;body=Service Unavailable", &error),
                       *ParseFaultRule("id_pk=42;status=422;body={\"message\":[\"caixa duplicada\"]}", &error),
                       *ParseFaultRule("stage=autenticacao;element=2;status=200;body=ok", &error)};
  });
  // This has to come before the Authenticate below. Token makes the first authentication request,
  // so the next one is the second and meets the element=2 rule, which answers "ok" in place of the
  // token object.
  const std::string token = Token();
  auto notJson = Authenticate();
  EXPECT_EQ(notJson->status, 200);
  EXPECT_EQ(notJson->body, "ok");
  std::vector<int> statuses;
  // The rule hits the second request to the stage and no other, so the statuses run 200, 503, 200.
  // The two authentications before do not count towards it.
  for (int idPk = 1; idPk <= 3; ++idPk) statuses.push_back(PostStage("processados", Sample("processados", idPk), token)->status);
  EXPECT_THAT(statuses, ElementsAre(200, 503, 200));

  // 41 passes and 42 is refused, so it is the value in the body that decides and not the position
  // of the request.
  EXPECT_EQ(PostStage("caixas", Sample("caixas", 41), token)->status, 200);
  auto refused = PostStage("caixas", Sample("caixas", 42), token);
  EXPECT_EQ(refused->status, 422);
  EXPECT_THAT(Messages(refused->body), ElementsAre("caixa duplicada"));
}

TEST_F(SandboxServer, FaultsReplacedWhileRunningApplyToLaterRequests) {
  StartSandbox();
  const std::string token = Token();
  std::string error;
  // True means that some answer arrived, whatever its status; a dropped connection gives an empty
  // result and so false.
  const auto post = [&] { return static_cast<bool>(PostStage("processados", Sample("processados"), token)); };
  EXPECT_TRUE(post());
  // count=2 uses the rule up after two requests, so the next two posts are dropped and the third
  // gets through without another call to SetFaults.
  FServer->SetFaults({*ParseFaultRule("stage=processados;drop;count=2", &error)});
  EXPECT_FALSE(post());
  EXPECT_FALSE(post());
  EXPECT_TRUE(post());
  // Received counts dropped requests too: one before the rule, two dropped and one after make 4.
  // Accepted counts the first and the last, which makes 2.
  EXPECT_EQ(FServer->ReceivedCount("processados"), 4);
  EXPECT_EQ(FServer->AcceptedCount("processados"), 2);
  EXPECT_EQ(FServer->ReceivedCount("caixas"), 0);
}

TEST_F(SandboxServer, DroppedConnectionGivesTheClientNoAnswer) {
  StartSandbox();
  auto result = PostStage("caixas", Sample("caixas"), Token(), {{"X-Sandbox-Fault", "drop"}});
  EXPECT_FALSE(result);
  // An empty result could also come from a failed connection. The journal entry shows that the
  // request arrived and was dropped on purpose.
  const auto journal = FServer->Journal();
  EXPECT_TRUE(journal.back().Get("answer").Get("dropped").AsBoolean());
  // The sandbox goes on serving.
  EXPECT_EQ(Authenticate()->status, 200);
}

TEST_F(SandboxServer, DelayHoldsTheAnswerAndStopCutsItShort) {
  StartSandbox();
  const std::string token = Token();
  // Delays are in milliseconds. This one is short enough for the client to wait through, so the
  // normal answer still arrives, and the journal notes the fault as it was written.
  auto delayed = PostStage("escalas", Sample("escalas"), token, {{"X-Sandbox-Fault", "delay=20"}});
  ASSERT_TRUE(delayed);
  EXPECT_EQ(delayed->status, 200);
  EXPECT_EQ(FServer->Journal().back().Get("fault").AsString(), "delay=20");

  auto client = Client();
  // The arguments are seconds and microseconds, so the client gives up after 0.2 seconds while the
  // sandbox still holds the answer. That leaves a wait underway for Stop to end.
  client->set_read_timeout(0, 200'000);
  auto timedOut = client->Post("/api/v4/escalas", {{"Authorization", "Bearer " + token}, {"X-Sandbox-Fault", "delay=600000"}},
                               Sample("escalas"), "application/json");
  EXPECT_FALSE(timedOut);
  FServer->Stop();  // does not wait out the ten minutes
}

TEST_F(SandboxServer, CutDelaysShortEndsOnlyTheWaitsUnderway) {
  StartSandbox();
  const std::string token = Token();
  // The post blocks until its answer comes, so it needs a thread of its own; launch::async rules
  // out a deferred call that would start only at get().
  auto held = std::async(std::launch::async, [&] {
    return PostStage("escalas", Sample("escalas"), token, {{"X-Sandbox-Fault", "delay=600000"}});
  });
  // The request has to reach the sandbox before the cut. A cut made earlier would find no wait to
  // end, and held.get() would then block for the full ten minutes.
  ASSERT_TRUE(WaitUntil([&] { return FServer->ReceivedCount("escalas") == 1; }));
  FServer->CutDelaysShort();
  auto released = held.get();
  ASSERT_TRUE(released);
  // Cutting the wait brings the answer forward but does not change it: the request is accepted as
  // usual.
  EXPECT_EQ(released->status, 200);

  auto client = Client();
  client->set_read_timeout(0, 200'000);
  // A delay that starts after the cut is held again, so this client runs into its 0.2 second
  // limit. CutDelaysShort leaves no lasting state that would switch delays off.
  EXPECT_FALSE(client->Post("/api/v4/escalas", {{"Authorization", "Bearer " + token}, {"X-Sandbox-Fault", "delay=600000"}},
                            Sample("escalas"), "application/json"));
}

TEST_F(SandboxServer, LateAnswerComesAfterTheRequestWasAccepted) {
  StartSandbox();
  const std::string token = Token();
  auto client = Client();
  client->set_read_timeout(0, 200'000);
  // With late the request is accepted first and only the answer is held, so the client times out
  // on something that has in fact been done.
  EXPECT_FALSE(client->Post("/api/v4/caixas",
                            {{"Authorization", "Bearer " + token}, {"Idempotency-Key", "caixa-1"}, {"X-Sandbox-Fault", "late=600000"}},
                            Sample("caixas"), "application/json"));
  ASSERT_TRUE(WaitUntil([&] { return FServer->AcceptedCount("caixas") == 1; }));
  // The ten minutes have not passed, so the entry must be written before the answer is let go. It
  // already carries the receipt the client did not get.
  const auto accepted = FServer->Journal().back();
  EXPECT_EQ(accepted.Get("answer").Get("status").AsInt64(), 200);
  const std::string requestId = accepted.Get("answer").Get("body").Get("request_id").AsString();

  // The client's retry learns the receipt it missed.
  EXPECT_EQ(RequestId(PostWithKey("caixas", Sample("caixas"), token, "caixa-1")), requestId);
  // Still 1, because the retry was answered from the stored receipt and not accepted a second
  // time.
  EXPECT_EQ(FServer->AcceptedCount("caixas"), 1);
}

TEST_F(SandboxServer, IdempotencyKeyAnswersARepeatFromTheFirstAcceptance) {
  StartSandbox();
  const std::string token = Token();
  auto first = PostWithKey("caixas", Sample("caixas", 1), token, "k-1");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;

  // The expected text of the repeat is the whole first body, request_id included. The last two
  // cases show that a key is bound to both its body and its resource: a change in either gives
  // 422.
  const struct {
    const char* Name;
    std::string Resource;
    std::string Body;
    std::string Key;
    int Status;
    std::string Answer;
  } cases[] = {
      {"the same body", "caixas", Sample("caixas", 1), "k-1", 200, first->body},
      {"another body", "caixas", Sample("caixas", 2), "k-1", 422, "já usada para outro corpo"},
      {"another resource", "movimentacoes", Sample("movimentacoes", 1), "k-1", 422, "já usada em caixas"},
  };
  for (const auto& test : cases) {
    auto result = PostWithKey(test.Resource, test.Body, token, test.Key);
    ASSERT_TRUE(result) << test.Name;
    EXPECT_EQ(result->status, test.Status) << test.Name;
    EXPECT_THAT(result->body, HasSubstr(test.Answer)) << test.Name;
  }
  // Neither the replay nor the two refusals add to the acceptances.
  EXPECT_EQ(FServer->AcceptedCount("caixas"), 1);

  const auto journal = FServer->Journal();
  // The entries are the authentication made by Token, the first acceptance, the replay and the two
  // refusals, in that order. The indexes below rely on it.
  ASSERT_EQ(journal.size(), 5u);
  const auto& accepted = journal[1];
  // Find gives nullptr for a member that is absent. The replay mark is left out of ordinary
  // entries altogether, not written as false.
  EXPECT_EQ(accepted.Find("replay"), nullptr);
  EXPECT_EQ(accepted.Get("request").Get("idempotency_key").AsString(), "k-1");
  EXPECT_THAT(accepted.Get("request").Get("body_sha256").AsString(), MatchesRegex("[0-9a-f]{64}"));
  const auto& replay = journal[2];
  EXPECT_TRUE(replay.Get("replay").AsBoolean());
  EXPECT_EQ(replay.Get("answer").Get("body"), accepted.Get("answer").Get("body"));
  EXPECT_EQ(journal[3].Find("replay"), nullptr);
}

TEST_F(SandboxServer, DuplicateOfARequestInFlightIsToldToComeBack) {
  StartSandbox();
  const std::string token = Token();
  auto held = std::async(std::launch::async, [&] {
    return PostWithKey("escalas", Sample("escalas"), token, "e-1", {{"X-Sandbox-Fault", "delay=600000"}});
  });
  // The duplicate must not overtake the held request, or it would be accepted itself and the 409
  // would not appear.
  ASSERT_TRUE(WaitUntil([&] { return FServer->ReceivedCount("escalas") == 1; }));

  // It carries no fault header, so it is answered at once while the first request still occupies
  // the key. With no receipt to repeat yet, the sandbox asks the client to try again after one
  // second.
  auto duplicate = PostWithKey("escalas", Sample("escalas"), token, "e-1");
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(duplicate->status, 409);
  EXPECT_EQ(duplicate->get_header_value("Retry-After"), "1");
  EXPECT_THAT(Messages(duplicate->body).at(0), HasSubstr("ainda está em processamento"));

  // Once the first request is let go, the key has a receipt. The same post that got 409 now gets
  // that receipt, and three requests leave one acceptance.
  FServer->CutDelaysShort();
  const std::string requestId = RequestId(held.get());
  ASSERT_FALSE(requestId.empty());
  EXPECT_EQ(RequestId(PostWithKey("escalas", Sample("escalas"), token, "e-1")), requestId);
  EXPECT_EQ(FServer->AcceptedCount("escalas"), 1);
}

TEST_F(SandboxServer, KeyOfARefusedRequestIsHandledAgain) {
  StartSandbox();
  const std::string token = Token();
  // Four ways for a request to end without being accepted, each under its own key so that the
  // cases do not affect one another.
  const struct {
    const char* Key;
    std::string Token;
    std::string Body;
    const char* Fault;
  } refusals[] = {
      {"status-fault", token, Sample("animais"), "status=500"},
      {"dropped", token, Sample("animais"), "drop"},
      {"no-token", "", Sample("animais"), nullptr},
      {"invalid-body", token, "[{}]", nullptr},
  };
  for (const auto& test : refusals) {
    httplib::Headers headers;
    if (test.Fault) headers.emplace("X-Sandbox-Fault", test.Fault);
    auto refused = PostWithKey("animais", test.Body, test.Token, test.Key, headers);
    // The dropped case has no answer at all, so the result is tested before its status is read.
    EXPECT_TRUE(!refused || refused->status != 200) << test.Key;
    // The invalid-body case sends "[{}]" first and a valid body now under the same key. It gets
    // 200 and not 422, so a refused body is not bound to its key.
    EXPECT_EQ(PostWithKey("animais", Sample("animais"), token, test.Key)->status, 200) << test.Key;
  }
  // One acceptance for each of the four keys; the refusals before them are not counted.
  EXPECT_EQ(FServer->AcceptedCount("animais"), 4);
}

TEST_F(SandboxServer, AcceptedKeysAreRememberedAfterARestart) {
  StartSandbox();
  std::string token = Token();
  const std::string before = RequestId(PostWithKey("desossas", Sample("desossas"), token, "d-1"));
  ASSERT_FALSE(before.empty());
  // A receipt made up by a fault is no acceptance.
  EXPECT_EQ(RequestId(PostWithKey("desossas", Sample("desossas", 2), token, "d-2",
                                  {{"X-Sandbox-Fault", R"(status=200;body={"request_id":"made-up"})"}})),
            "made-up");
  FServer->Stop();

  StartSandbox();
  // The token is fetched anew from the restarted sandbox; what has to outlive the restart here is
  // the record of keys.
  token = Token();
  EXPECT_EQ(RequestId(PostWithKey("desossas", Sample("desossas"), token, "d-1")), before);
  // More than the receipt is remembered: the key is still bound to its first body, so another body
  // under d-1 is refused after the restart too.
  EXPECT_EQ(PostWithKey("desossas", Sample("desossas", 2), token, "d-1")->status, 422);
  // The count belongs to the current run. It starts at zero, and neither the replay nor the 422
  // raises it.
  EXPECT_EQ(FServer->AcceptedCount("desossas"), 0);
  // The earlier 200 for d-2 came from a fault, so the key is still free and this request gets a
  // receipt of its own.
  const std::string made = RequestId(PostWithKey("desossas", Sample("desossas", 2), token, "d-2"));
  EXPECT_FALSE(made.empty());
  EXPECT_NE(made, "made-up");
  EXPECT_EQ(FServer->AcceptedCount("desossas"), 1);
}

TEST_F(SandboxServer, ServiceIgnoringKeysAcceptsEveryRepeat) {
  // Stands in for a service without idempotency: the same key and body twice give two receipts and
  // two acceptances.
  StartSandbox([](TSandboxOptions& options) { options.HonourIdempotency = false; });
  const std::string token = Token();
  const std::string first = RequestId(PostWithKey("caixas", Sample("caixas"), token, "k-1"));
  const std::string second = RequestId(PostWithKey("caixas", Sample("caixas"), token, "k-1"));
  // Both ids are checked first, because one empty id would also differ from the other and let the
  // comparison below pass.
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(FServer->AcceptedCount("caixas"), 2);
  const auto journal = FServer->Journal();
  // The key is journaled even though it has no effect, so the journal still shows that the client
  // sent it.
  EXPECT_EQ(journal.back().Get("request").Get("idempotency_key").AsString(), "k-1");
  EXPECT_EQ(journal.back().Find("replay"), nullptr);
}

TEST_F(SandboxServer, TokensExpireAfterTheirUses) {
  // The uses are counted across stages: escalas and animais take one each, so the request to
  // desossas is the third and finds the token expired.
  StartSandbox([](TSandboxOptions& options) { options.TokenUses = 2; });
  const std::string token = Token();
  EXPECT_EQ(PostStage("escalas", Sample("escalas"), token)->status, 200);
  EXPECT_EQ(PostStage("animais", Sample("animais"), token)->status, 200);
  auto expired = PostStage("desossas", Sample("desossas"), token);
  EXPECT_EQ(expired->status, 401);
  // An expired token has its own message, unlike the shared one for a missing or unknown token.
  EXPECT_THAT(Messages(expired->body), ElementsAre("token de acesso expirado"));
  EXPECT_EQ(PostStage("desossas", Sample("desossas"), Token())->status, 200);
}

TEST_F(SandboxServer, ExpireFaultEndsTheTokenAtOnce) {
  StartSandbox();
  const std::string token = Token();
  // The request that carries the fault is refused itself. The second one has no fault and is
  // refused as well, so the token has ended and not just one answer been replaced.
  EXPECT_EQ(PostStage("escalas", Sample("escalas"), token, {{"X-Sandbox-Fault", "token=expire"}})->status, 401);
  EXPECT_EQ(PostStage("escalas", Sample("escalas"), token)->status, 401);
}

TEST_F(SandboxServer, JournalKeepsPayloadsButNeverSecrets) {
  StartSandbox();
  const std::string token = Token();
  ASSERT_EQ(PostStage("animais", Sample("animais"), token)->status, 200);
  // A form body cannot be masked member by member as JSON can, so the journal holds a note that it
  // was omitted in place of the text.
  Client()->Post("/api/v4/autenticacao", std::string("user=") + SandboxUser + "&password=" + SandboxPassword,
                 "application/x-www-form-urlencoded");
  // The wrong verb reaches another handler; the body is still kept out.
  Client()->Put("/api/v4/autenticacao", std::string("user=") + SandboxUser + "&password=" + SandboxPassword,
                "application/x-www-form-urlencoded");

  const auto journal = FServer->Journal();
  // Token's authentication, the stage request, the form POST and the PUT, in that order.
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0].Get("request").Get("body").Get("password").AsString(), "***");
  EXPECT_EQ(journal[0].Get("answer").Get("body").Get("access_token").AsString(), "***");
  const auto& animal = journal[1].Get("request").Get("body").Items().at(0);
  // The weight keeps its final zero in the journal, so the text of a number is stored as sent and
  // not reformatted through a floating-point value.
  EXPECT_EQ(animal.Get("peso_carcaca").NumberText(), "245.50");
  EXPECT_EQ(journal[1].Get("request").Get("authorization").AsString(), "Bearer ***");
  EXPECT_EQ(journal[1].Get("answer").Get("status").AsInt64(), 200);
  EXPECT_THAT(journal[2].Get("request").Get("body").AsString(), HasSubstr("omitido"));
  EXPECT_EQ(journal[3].Get("answer").Get("status").AsInt64(), 404);
  EXPECT_THAT(journal[3].Get("request").Get("body").AsString(), HasSubstr("omitido"));

  // The raw file is searched as well, since a secret could stand in a member that the checks above
  // do not read.
  const std::string text = ReadFile(FServer->JournalFile());
  EXPECT_EQ(text.find(SandboxPassword), std::string::npos);
  EXPECT_EQ(text.find(token), std::string::npos);

  auto listed = Client()->Get("/sandbox/journal");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  // The listing is as long as the snapshot taken before it, so the request that reads the journal
  // is not an entry in its own answer.
  EXPECT_EQ(TJsonValue::Parse(listed->body).Size(), journal.size());
}

// What a caller sends in other shapes than the client's is masked all the same, and the
// journal is its owner's only.
TEST_F(SandboxServer, JournalMasksSecretsInAnyShape) {
  StartSandbox();
  const std::string token = Token();
  // A known scheme is kept in its usual spelling, so "bearer" is journaled as "Bearer ***". With
  // no scheme or an unknown one the whole value is masked, as any part of it might be the secret.
  const struct {
    httplib::Headers Headers;
    std::string Body;
    const char* Authorization;  // as journaled
  } cases[] = {
      {{{"Authorization", token}}, "[]", "***"},                         // a bare token, no scheme
      {{{"Authorization", "bearer " + token}}, "[]", "Bearer ***"},
      {{{"Authorization", "Secret " + token}}, "[]", "***"},
      {{}, R"({"Password":"p1","PASSWORD":"p2","conta":{"Senha":"p3","Access_Token":"p4"}})", nullptr},
  };
  // The answers are ignored on purpose: the requests are journaled whether or not they are
  // accepted.
  for (const auto& test : cases) Client()->Post("/api/v4/escalas", test.Headers, test.Body, "application/json");

  const auto journal = FServer->Journal();
  // The extra entry is the authentication made by Token, which is why case i is found at journal[i
  // + 1].
  ASSERT_EQ(journal.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const TJsonValue& request = journal[i + 1].Get("request");
    if (cases[i].Authorization) {
      EXPECT_EQ(request.Get("authorization").AsString(), cases[i].Authorization);
    }
  }
  const TJsonValue& body = journal.back().Get("request").Get("body");
  // Names are matched without regard to case and inside nested objects too. The member names keep
  // the spelling and order of the request; only the values are replaced.
  EXPECT_EQ(body.ToString(), R"({"Password":"***","PASSWORD":"***","conta":{"Senha":"***","Access_Token":"***"}})");
  const std::string text = ReadFile(FServer->JournalFile());
  // The values are looked up in quotes, as a JSON string would hold them, because something as
  // short as p1 could turn up inside longer text by chance.
  for (const std::string& secret : {token, std::string("p1"), std::string("p3")}) {
    EXPECT_EQ(text.find("\"" + secret + "\""), std::string::npos) << secret;
  }
  EXPECT_EQ(text.find(token), std::string::npos);
  // The mask keeps only the permission bits, and the comparison is exact: read and write for the
  // owner (0600), nothing for group or others.
  EXPECT_EQ(std::filesystem::status(FServer->JournalFile()).permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A fault the request asks for itself is honoured only after the service's own check: a
// caller without a valid token (or without the account) cannot make the sandbox answer in
// its name, hold the answer or drop the connection.
TEST_F(SandboxServer, HeaderFaultsNeedAValidTokenOrTheAccount) {
  StartSandbox();
  const struct {
    const char* Resource;
    std::string Token;
    std::string Body;
    int Status;
  } cases[] = {
      {"escalas", "", Sample("escalas"), 401},
      {"escalas", "0123abcd", Sample("escalas"), 401},
      {"autenticacao", "", R"({"username":"someone-else","password":"x"})", 401},
  };
  for (const auto& test : cases) {
    // Each case meets all three kinds of fault: a made-up answer, a long delay and a dropped
    // connection, which makes nine requests.
    for (const std::string& fault : {std::string(R"(status=200;body={"request_id":"made-up"})"),
                                    std::string("delay=600000"), std::string("drop")}) {
      SCOPED_TRACE(std::string(test.Resource) + " " + fault);
      auto result = PostStage(test.Resource, test.Body, test.Token, {{"X-Sandbox-Fault", fault}});
      // An answer has to arrive, which rules out the drop; had the delay been honoured, it would
      // have been held for ten minutes.
      ASSERT_TRUE(result) << httplib::to_string(result.error());
      EXPECT_EQ(result->status, test.Status);
      // The fault is missing from the entry as well, so it was left aside and not applied and then
      // overridden.
      EXPECT_EQ(FServer->Journal().back().Find("fault"), nullptr);
    }
  }
  // With the token it is honoured, as before.
  EXPECT_EQ(RequestId(PostStage("escalas", Sample("escalas"), Token(),
                                {{"X-Sandbox-Fault", R"(status=200;body={"request_id":"made-up"})"}})),
            "made-up");
}

TEST_F(SandboxServer, JournalReadWhileAnEntryIsAppendedLeavesThatEntryOut) {
  StartSandbox();
  Authenticate();
  // Imitates a writer stopped in the middle of an entry: the JSON is cut off and has no line end.
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // Journal reads it.
  std::ofstream(FServer->JournalFile(), std::ios::app | std::ios::binary) << R"({"seq":2,"method":"PO)";
  const auto journal = FServer->Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].Get("seq").AsInt64(), 1);
}

TEST_F(SandboxServer, JournalNumberingGoesOnAfterARestart) {
  StartSandbox();
  Authenticate();
  FServer->Stop();
  StartSandbox();
  Authenticate();
  const auto journal = FServer->Journal();
  // Both runs write to the same journal, so it holds two entries. The second run continues with
  // number 2 and does not start again at 1.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1].Get("seq").AsInt64(), 2);
}

}  // namespace
}  // namespace korvane::test
