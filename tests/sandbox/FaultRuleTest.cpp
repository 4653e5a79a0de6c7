// Fault rules as written on the command line or in the X-Sandbox-Fault header.

#include <string>

#include <gtest/gtest.h>

#include "tools/traceability-sandbox/lib/FaultRule.h"

namespace korvane {
namespace {

// Spaces around keys and semicolons are ignored, but body takes the rest of the text, semicolons
// included: a;b survives uncut. This means body has to come last, as any key after it would become
// part of the body.
TEST(FaultRule, ReadsEveryKeyAndKeepsTheBodyWhole) {
  std::string error;
  const auto rule = ParseFaultRule("stage=caixas; element=2 ;status=500;body=<html><p>a;b</p></html>", &error);
  ASSERT_TRUE(rule) << error;
  EXPECT_EQ(rule->FStage, "caixas");
  EXPECT_EQ(rule->FElement, 2);
  EXPECT_EQ(rule->FStatus, 500);
  EXPECT_EQ(rule->FBody, "<html><p>a;b</p></html>");

  const auto others = ParseFaultRule("id_pk=42;delay=250;token=expire", &error);
  ASSERT_TRUE(others) << error;
  EXPECT_EQ(others->FIdPk, 42);
  EXPECT_EQ(others->FDelay.count(), 250);
  EXPECT_TRUE(others->FExpireToken);
  // drop stands alone as a key without a value.
  EXPECT_TRUE(ParseFaultRule("stage=autenticacao;drop", &error)->FDrop);
}

// The texts fail either on a single key's value or on the combination: a rule without an effect, a
// body without a status, or drop beside a status. Just a fragment of the message is compared, so
// its wording may grow around that.
TEST(FaultRule, RefusesWhatItCannotCarryOut) {
  const struct {
    const char* FText;
    const char* FError;
  } cases[] = {
      {"stage=escala;status=500", "unknown stage \"escala\""},
      {"status=99", "status must be an HTTP status from 100 to 599"},
      {"status=abc", "status must be an HTTP status"},
      {"element=0;status=500", "element must be a whole number from 1"},
      {"delay=-5", "delay must be milliseconds"},
      {"colour=red;status=500", "unknown key \"colour\""},
      {"stage=caixas", "a fault needs status, delay, drop or token=expire"},
      {"body={\"message\":[]}", "body needs a status"},
      {"drop;status=500", "drop cannot be combined"},
      {"token=renew", "token only takes \"expire\""},
  };
  for (const auto& test : cases) {
    std::string error;
    EXPECT_FALSE(ParseFaultRule(test.FText, &error)) << test.FText;
    EXPECT_NE(error.find(test.FError), std::string::npos) << test.FText << " gave: " << error;
  }
}

TEST(FaultRule, MatchesByStageRequestNumberAndIdPk) {
  std::string error;
  // Stage and request number must both agree; the number counts from 1.
  const auto second = *ParseFaultRule("stage=processados;element=2;status=503", &error);
  EXPECT_FALSE(second.Matches("processados", 1, nullptr));
  EXPECT_TRUE(second.Matches("processados", 2, nullptr));
  EXPECT_FALSE(second.Matches("caixas", 2, nullptr));

  // A rule without a stage applies to any stage, so the id alone decides. In an array one matching
  // element is enough: 7 fails but 42 hits. A lone object is examined the same way, and a request
  // without JSON cannot match an id rule.
  const auto byId = *ParseFaultRule("id_pk=42;status=400", &error);
  const auto array = TJsonValue::Parse(R"([{"campo_livre":{"id_pk":7}},{"campo_livre":{"id_pk":42}}])");
  const auto other = TJsonValue::Parse(R"({"campo_livre":{"id_pk":7}})");
  EXPECT_TRUE(byId.Matches("escalas", 1, &array));
  EXPECT_FALSE(byId.Matches("caixas", 1, &other));
  EXPECT_FALSE(byId.Matches("caixas", 1, nullptr));
}

// The type is worked out from the body text itself, as a rule has no key for it: JSON and HTML are
// recognised, and other text falls back to plain.
TEST(FaultRule, BodyContentTypeFollowsItsText) {
  EXPECT_EQ(FaultBodyContentType(R"({"message":["a"]})"), "application/json; charset=utf-8");
  EXPECT_EQ(FaultBodyContentType("<html><body>Erro</body></html>"), "text/html; charset=utf-8");
  EXPECT_EQ(FaultBodyContentType("Service Unavailable"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace korvane
