// Fault rules as written on the command line or in the X-Sandbox-Fault header.

#include <string>

#include <gtest/gtest.h>

#include "tools/traceability-sandbox/lib/FaultRule.h"

namespace korvane::sandbox {
namespace {

// Checks how a line of fault text becomes a rule and how a rule is then chosen for a request.
// ParseFaultRule yields a rule, or nothing plus a message in the error string. A parsed rule is
// asked through Matches about a resource, a request number and an optional JSON body.
// TFaultRuleSet keeps rules in order and spends their counts as Pick is called, so there the
// sequence of calls decides the result.
TEST(FaultRule, ReadsEveryKeyAndKeepsTheBodyWhole) {
  std::string error;
  // Spaces around a key or value are dropped, as in "; element=2 ;". The body runs to the end of
  // the text, so the semicolon in "a;b" does not split it, and body has to be the last key.
  const auto rule = ParseFaultRule("stage=caixas; element=2 ;status=500;body=<html><p>a;b</p></html>", &error);
  ASSERT_TRUE(rule) << error;
  EXPECT_EQ(rule->Stage, "caixas");
  EXPECT_EQ(rule->Element, 2);
  EXPECT_EQ(rule->Status, 500);
  EXPECT_EQ(rule->Body, "<html><p>a;b</p></html>");

  const auto others = ParseFaultRule("id_pk=42;delay=250;token=expire;count=3", &error);
  ASSERT_TRUE(others) << error;
  EXPECT_EQ(others->IdPk, 42);
  EXPECT_EQ(others->Delay.count(), 250);
  EXPECT_TRUE(others->ExpireToken);
  EXPECT_EQ(others->Count, 3);

  const auto busy = ParseFaultRule("status=503;retry_after=7", &error);
  ASSERT_TRUE(busy) << error;
  EXPECT_EQ(busy->RetryAfter, 7);
  const auto late = ParseFaultRule("stage=caixas;late=1500", &error);
  ASSERT_TRUE(late) << error;
  EXPECT_EQ(late->Late.count(), 1500);
  // late alone makes a valid rule but not one that answers, in line with late being refused next
  // to status or drop below.
  EXPECT_FALSE(late->Answers());
  EXPECT_TRUE(ParseFaultRule("stage=autenticacao;drop", &error)->Drop);
}

TEST(FaultRule, RefusesWhatItCannotCarryOut) {
  const struct {
    const char* Text;
    // A fragment of the message, looked up with find, so the words around it may change without
    // breaking a case.
    const char* Error;
  } cases[] = {
      {"stage=escala;status=500", "unknown stage \"escala\""},
      {"status=99", "status must be an HTTP status from 100 to 599"},
      {"status=abc", "status must be an HTTP status"},
      {"element=0;status=500", "element must be a whole number from 1"},
      {"delay=-5", "delay must be milliseconds"},
      {"colour=red;status=500", "unknown key \"colour\""},
      {"stage=caixas", "a fault needs status, delay, late, drop or token=expire"},
      {"stage=caixas;count=2", "a fault needs status, delay, late, drop or token=expire"},
      {"drop;count=0", "count must be a whole number from 1"},
      {"late=600001", "late must be milliseconds from 0 to 600000"},
      {"late=100;status=500", "late cannot be combined"},
      {"late=100;drop", "late cannot be combined"},
      {"retry_after=5;drop", "retry_after needs a status"},
      {"status=429;retry_after=soon", "retry_after must be seconds"},
      {"body={\"message\":[]}", "body needs a status"},
      {"drop;status=500", "drop cannot be combined"},
      {"token=renew", "token only takes \"expire\""},
  };
  for (const auto& test : cases) {
    // Fresh for each case, so a message left by one refusal cannot satisfy the next.
    std::string error;
    EXPECT_FALSE(ParseFaultRule(test.Text, &error)) << test.Text;
    EXPECT_NE(error.find(test.Error), std::string::npos) << test.Text << " gave: " << error;
  }
}

TEST(FaultRule, MatchesByStageRequestNumberAndIdPk) {
  std::string error;
  const auto second = *ParseFaultRule("stage=processados;element=2;status=503", &error);
  EXPECT_FALSE(second.Matches("processados", 1, nullptr));
  EXPECT_TRUE(second.Matches("processados", 2, nullptr));
  EXPECT_FALSE(second.Matches("caixas", 2, nullptr));

  const auto byId = *ParseFaultRule("id_pk=42;status=400", &error);
  // The wanted id_pk sits in the second object, so matching has to look past the first element of
  // an array body. The rule names no stage, so escalas is matched by id_pk alone.
  const auto array = TJsonValue::Parse(R"([{"campo_livre":{"id_pk":7}},{"campo_livre":{"id_pk":42}}])");
  const auto other = TJsonValue::Parse(R"({"campo_livre":{"id_pk":7}})");
  EXPECT_TRUE(byId.Matches("escalas", 1, &array));
  EXPECT_FALSE(byId.Matches("caixas", 1, &other));
  EXPECT_FALSE(byId.Matches("caixas", 1, nullptr));
}

TEST(FaultRule, CountedRuleGivesWayToTheNextOnceUsedUp) {
  std::string error;
  // Both rules match processados, and the earlier one wins while it has uses left: requests 1 and
  // 2 get the drop, request 3 falls through to the 503.
  TFaultRuleSet rules({*ParseFaultRule("stage=processados;drop;count=2", &error),
                       *ParseFaultRule("stage=processados;status=503", &error)});
  // A call can spend a use of the rule it returns, so the expectations below depend on their
  // order.
  const auto pick = [&rules](std::string_view resource, std::int64_t number) {
    const auto rule = rules.Pick(resource, number, nullptr);
    return rule ? rule->Text : std::string("none");
  };
  EXPECT_EQ(pick("caixas", 1), "none");  // a request the rule does not match uses none of its count
  EXPECT_EQ(pick("processados", 1), "stage=processados;drop;count=2");
  EXPECT_EQ(pick("processados", 2), "stage=processados;drop;count=2");
  EXPECT_EQ(pick("processados", 3), "stage=processados;status=503");

  // Replace discards the old list, 503 rule included, which is why request 5 finds nothing once
  // the single drop is spent.
  rules.Replace({*ParseFaultRule("stage=processados;drop;count=1", &error)});
  EXPECT_EQ(pick("processados", 4), "stage=processados;drop;count=1");
  EXPECT_EQ(pick("processados", 5), "none");
}

TEST(FaultRule, BodyContentTypeFollowsItsText) {
  EXPECT_EQ(FaultBodyContentType(R"({"message":["a"]})"), "application/json; charset=utf-8");
  EXPECT_EQ(FaultBodyContentType("<html><body>Erro</body></html>"), "text/html; charset=utf-8");
  EXPECT_EQ(FaultBodyContentType("Service Unavailable"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace korvane::sandbox
