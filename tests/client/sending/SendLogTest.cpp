// The send log written as text is, byte for byte, the log the package row has always kept:
// the JSON array of stage entries written as ASCII, and, for the payload file, as UTF-8.

#include "client/sending/SendLog.h"
#include "client/sending/TraceabilityApi.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

struct TPost {
  std::optional<std::string> Answer;  // JSON text of the answer object
  std::string EchoName;
  std::string Payload;  // JSON text of what was posted
};

struct TStageCase {
  std::string Stage;
  std::vector<TPost> Posts;
};

// The log as a tree of values, written whole at the end.
TJsonValue TreeLog(const std::vector<TStageCase>& stages) {
  TJsonValue log = TJsonValue::Array();
  for (const TStageCase& stage : stages) {
    TJsonValue result = TJsonValue::Array();
    for (const TPost& post : stage.Posts) {
      result.Add(post.Answer ? TJsonValue::Parse(*post.Answer) : TJsonValue());
      TJsonValue echo = TJsonValue::Object();
      echo.Append(post.EchoName, TJsonValue::Parse(post.Payload));
      result.Add(std::move(echo));
    }
    if (result.Size() == 0) continue;
    TJsonValue entry = TJsonValue::Object();
    entry.Append(stage.Stage, std::move(result));
    log.Add(std::move(entry));
  }
  return log;
}

TSendLog TextLog(const std::vector<TStageCase>& stages) {
  TSendLog log;
  for (const TStageCase& stage : stages) {
    log.BeginStage(stage.Stage);
    for (const TPost& post : stage.Posts) {
      const std::optional<TJsonValue> answer =
          post.Answer ? std::optional(TJsonValue::Parse(*post.Answer)) : std::nullopt;
      log.AddPost(answer, post.EchoName, EncodeRequestBody(TJsonValue::Parse(post.Payload)));
    }
    log.EndStage();
  }
  return log;
}

TEST(SendLog, TextIsTheLogTheRowKeeps) {
  const std::string box = R"({"campo_livre":{"id_pk":88},"descricao":"Picanha maturada ç/ osso","peso":12.50,"obs":"a\tb\u0001"})";
  const std::string refusal = R"({"message":["caixas[0]: peso inválido","nr_op: \"obrigatório\""]})";
  const struct {
    const char* Name;
    std::vector<TStageCase> Stages;
  } cases[] = {
      {"nothing sent", {}},
      {"a stage without posts", {{"escalas", {}}}},
      {"a whole array", {{"animais", {{R"({"request_id":"r-1"})", "request_animais", R"([{"brinco":"BR 01"},{"brinco":"BR 02"}])"}}}}},
      {"elements, one refused and one without an answer object",
       {{"caixas",
         {{R"({"request_id":"r-2"})", "request_caixas_id_88", box},
          {refusal, "request_caixas_id_89", box},
          {std::nullopt, "request_caixas_id_0", "{}"}}}}},
      {"stages around one cancelled",
       {{"desossas", {{R"({"request_id":"r-3","extra":[1,2.0,null,true]})", "request_desossas", "[]"}}},
        {"processados", {}},
        {"movimentacoes", {{R"({"request_id":"r-4"})", "request_movimentacoes_id_7", R"({"nf_xml":"<nfe>é</nfe>"})"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TJsonValue tree = TreeLog(c.Stages);
    const TSendLog text = TextLog(c.Stages);
    EXPECT_EQ(text.Text(), tree.ToAsciiString());
    EXPECT_EQ(text.ToJson().ToString(), tree.ToString());
  }
}

// A send that fails in the middle of a stage writes back what the stages before it posted.
TEST(SendLog, AStageNotEndedIsNoPartOfTheText) {
  TSendLog log = TextLog({{"escalas", {{R"({"request_id":"r-1"})", "request_escalas", "[1]"}}}});
  log.BeginStage("processados");
  log.AddPost(TJsonValue::Parse(R"({"request_id":"r-2"})"), "request_processados_id_5", "{}");
  const std::string ended = R"([{"escalas":[{"request_id":"r-1"},{"request_escalas":[1]}]}])";
  EXPECT_EQ(log.Text(), ended);
  EXPECT_EQ(log.TextWithoutBodies(),
            TJsonValue::Parse(R"([{"escalas":[{"request_id":"r-1"},{"request_escalas":"não gravado: 3 bytes"}]}])")
                .ToAsciiString());
  EXPECT_EQ(log.TakeText(), ended);
}

TEST(SendLog, WithoutBodiesEachEchoSaysTheSizeOfWhatWasPosted) {
  const std::string animals = "[" + std::string(1500, ' ') + "]";
  const TSendLog log = TextLog({{"animais", {{R"({"request_id":"r-1"})", "request_animais", animals}}},
                                {"processados", {}},
                                {"caixas",
                                 {{R"({"message":["recusado"]})", "request_caixas_id_88", R"({"peso":12.5})"},
                                  {std::nullopt, "request_caixas_id_89", "{}"}}}});
  // What was posted is the body as encoded: the payload parsed and written compact.
  const TJsonValue expected = TJsonValue::Parse(
      R"([{"animais":[{"request_id":"r-1"},{"request_animais":"não gravado: 2 bytes"}]},)"
      R"({"caixas":[{"message":["recusado"]},{"request_caixas_id_88":"não gravado: 13 bytes"},)"
      R"(null,{"request_caixas_id_89":"não gravado: 2 bytes"}]}])");
  EXPECT_EQ(log.TextWithoutBodies(), expected.ToAsciiString());
}

}  // namespace
}  // namespace korvane
