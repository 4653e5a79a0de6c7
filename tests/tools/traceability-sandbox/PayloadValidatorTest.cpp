// The stage layouts and the validator: the sample of every stage passes, and each kind of
// broken payload is reported with the path of the key at fault.

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/common/Text.h"
#include "tools/traceability-sandbox/lib/PayloadValidator.h"
#include "tools/traceability-sandbox/lib/SamplePayload.h"
#include "tools/traceability-sandbox/lib/StageLayouts.h"

namespace korvane::sandbox {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs stage payloads through ValidateStageBody and compares the fault lines it returns. A test
// looks up a layout by resource name, has BuildSampleBody produce a valid body for it, changes
// that body in place through a dotted path, and validates the result. The sample being valid is
// what the rest stands on: any line returned then comes from the change just made. Two further
// tests check the layout table itself, its order, posting kind and size. An unknown resource or
// object member throws, so a mistyped name ends the test instead of passing unnoticed.
const TStageLayout& Stage(std::string_view resource) {
  const TStageLayout* stage = FindStageLayout(resource);
  if (!stage) throw std::runtime_error("no stage " + std::string(resource));
  return *stage;
}

// The value at a dotted path: names step into objects, numbers into arrays ("0.currais.1").
TJsonValue& At(TJsonValue& root, std::string_view path) {
  TJsonValue* value = &root;
  while (!path.empty()) {
    const auto dot = path.find('.');
    // On the last step dot is npos, so substr takes all that remains and the path becomes empty,
    // which ends the loop. "0.currais.1" gives the steps "0", "currais" and "1"; an empty path
    // gives the root itself.
    const std::string_view step = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    // A step made of digits is always an index, so an object key consisting of digits cannot be
    // reached this way.
    if (IsDigits(step)) {
      value = &value->Items().at(static_cast<std::size_t>(ParseInteger(step).value()));
    } else {
      value = value->Find(step);
      if (!value) throw std::runtime_error("no member " + std::string(step));
    }
  }
  return *value;
}

void RemoveMember(TJsonValue& object, std::string_view name) {
  auto& members = object.Members();
  // Removes every member with that name. A name that is absent changes nothing, and the case using
  // it would then fail for want of the expected line.
  std::erase_if(members, [name](const TJsonValue::TMember& member) { return member.first == name; });
}

void SwapMembers(TJsonValue& object, std::size_t first, std::size_t second) {
  // Name and value move together, so only the order of the keys changes.
  std::swap(object.Members().at(first), object.Members().at(second));
}

TEST(StageLayouts, SixStagesInSendingOrderWithTheirPosting) {
  std::vector<std::string> names;
  for (const auto& stage : StageLayouts()) {
    names.emplace_back(stage.Resource);
    // The name was added just above, so size() is the stage's position counted from 1: escalas,
    // animais and desossas are posted as whole arrays, the other three as one object per request.
    EXPECT_EQ(stage.Posting, names.size() <= 3 ? TPosting::WholeArray : TPosting::OneObject) << stage.Resource;
    EXPECT_EQ(stage.Fields.front().Key, "campo_livre") << stage.Resource;
  }
  EXPECT_THAT(names, ElementsAre("escalas", "animais", "desossas", "processados", "caixas", "movimentacoes"));
  // The lookup is case-sensitive and returns null for a name it does not know.
  EXPECT_EQ(FindStageLayout("Escalas"), nullptr);
}

// The validator tracks keys in a 64-bit set.
TEST(StageLayouts, NoLayoutHasMoreThanSixtyFourKeys) {
  // A std::function held by name, because the lambda calls itself through the captured reference.
  // The recursion stops at fields whose Nested is empty. The limit applies to each object level
  // separately, not to the sum of a stage's keys.
  std::function<void(std::span<const TFieldLayout>)> check = [&](std::span<const TFieldLayout> layout) {
    EXPECT_LE(layout.size(), 64u);
    for (const auto& field : layout) check(field.Nested);
  };
  for (const auto& stage : StageLayouts()) check(stage.Fields);
}

TEST(PayloadValidator, SampleOfEveryStageIsValid) {
  for (const auto& stage : StageLayouts()) {
    SCOPED_TRACE(std::string(stage.Resource));
    EXPECT_THAT(ValidateStageBody(stage, BuildSampleBody(stage, {.Objects = 3})), IsEmpty());
    // Empty lists are lists too, and a stage with no rows is an empty array.
    EXPECT_THAT(ValidateStageBody(stage, BuildSampleBody(stage, {.Objects = 0, .ListLength = 0})), IsEmpty());
  }
}

TEST(PayloadValidator, ValuesAtTheEdgesOfTheirKindAreAccepted) {
  TJsonValue body = BuildSampleBody(Stage("escalas"));
  At(body, "0.dt_abate") = TJsonValue::String("1899-12-30");
  // 2024 is a leap year, so 29 February exists, and the time is the last millisecond of a day. The
  // same day in 2023 is refused further down.
  At(body, "0.dt_compra") = TJsonValue::String("2024-02-29T23:59:59.999Z");
  // The smallest 32-bit integer; 2147483648, one above the largest, is among the broken cases.
  At(body, "0.qtde_animais") = TJsonValue::Number("-2147483648");
  // Numbers are given as text because their spelling matters: a decimal needs a point or an
  // exponent, so "0.0" passes here while "1500" is refused below.
  At(body, "0.prop_geo_lat_long.0") = TJsonValue::Number("1.5E-5");
  At(body, "0.prop_geo_lat_long.1") = TJsonValue::Number("0.0");
  At(body, "0.prop_nr_car") = TJsonValue::String("");
  EXPECT_THAT(ValidateStageBody(Stage("escalas"), body), IsEmpty());

  TJsonValue animal = BuildSampleBody(Stage("animais"));
  At(animal, "0.peso_carcaca") = TJsonValue::Number("0.00");
  // Fifteen digits: the rule sets a minimum of 14 and no exact length.
  At(animal, "0.cnpj_industria_abate") = TJsonValue::String("123456789012345");
  EXPECT_THAT(ValidateStageBody(Stage("animais"), animal), IsEmpty());
}

// One way to spoil a valid body. Break edits the sample of Stage in place, and Expected is the
// complete list of fault lines in order, not a selection.
struct TBrokenCase {
  const char* Name;
  const char* Stage;
  std::function<void(TJsonValue&)> Break;
  std::vector<std::string> Expected;
};

TEST(PayloadValidator, BrokenPayloadsAreReportedKeyByKey) {
  // Expected paths start with the resource name. A stage posted as an array adds an index, as in
  // "animais[0].nr_banda"; a stage posted as one object goes straight to the key, so in
  // "caixas.caixas[1].peso_liquido" the first word is the stage and the second its list. Number
  // cases turn on spelling too: "231.4" and "45.500" both fail for not having exactly two
  // decimals, and "7.0" is not an integer.
  const std::vector<TBrokenCase> cases = {
      {"weight with one decimal", "animais", [](TJsonValue& b) { At(b, "0.peso_carcaca") = TJsonValue::Number("231.4"); },
       {"animais[0].peso_carcaca: deve ser número com duas casas decimais"}},
      {"weight as text", "caixas", [](TJsonValue& b) { At(b, "caixas.1.peso_liquido") = TJsonValue::String("1.20"); },
       {"caixas.caixas[1].peso_liquido: deve ser número com duas casas decimais"}},
      {"weight with three decimals", "desossas",
       [](TJsonValue& b) { At(b, "0.entradas_quarto_desossa.0.peso_corte") = TJsonValue::Number("45.500"); },
       {"desossas[0].entradas_quarto_desossa[0].peso_corte: deve ser número com duas casas decimais"}},
      {"date in the display form", "escalas", [](TJsonValue& b) { At(b, "0.dt_abate") = TJsonValue::String("05/03/2024"); },
       {"escalas[0].dt_abate: deve ser data no formato AAAA-MM-DD"}},
      {"date that does not exist", "movimentacoes",
       [](TJsonValue& b) { At(b, "nota_fiscal.dt_emissao") = TJsonValue::String("2023-02-29"); },
       {"movimentacoes.nota_fiscal.dt_emissao: deve ser data no formato AAAA-MM-DD"}},
      {"timestamp without milliseconds", "escalas",
       [](TJsonValue& b) { At(b, "0.dt_compra") = TJsonValue::String("2024-03-05T14:07:09Z"); },
       {"escalas[0].dt_compra: deve ser data e hora UTC no formato AAAA-MM-DDThh:mm:ss.zzzZ"}},
      {"timestamp with an offset instead of Z", "processados",
       [](TJsonValue& b) { At(b, "dt_hora_transmissao") = TJsonValue::String("2024-03-05T14:07:09.000-03:00"); },
       {"processados.dt_hora_transmissao: deve ser data e hora UTC no formato AAAA-MM-DDThh:mm:ss.zzzZ"}},
      {"timestamp at hour 24", "animais",
       [](TJsonValue& b) { At(b, "0.hr_ultima_pesagem") = TJsonValue::String("2024-03-05T24:00:00.000Z"); },
       {"animais[0].hr_ultima_pesagem: deve ser data e hora UTC no formato AAAA-MM-DDThh:mm:ss.zzzZ"}},
      {"CNPJ of thirteen digits", "animais",
       [](TJsonValue& b) { At(b, "0.cnpj_industria_abate") = TJsonValue::String("1234567800019"); },
       {"animais[0].cnpj_industria_abate: deve ser texto com ao menos 14 dígitos"}},
      {"CNPJ with punctuation", "animais",
       [](TJsonValue& b) { At(b, "0.cnpj_industria_abate") = TJsonValue::String("12.345.678/0001-95"); },
       {"animais[0].cnpj_industria_abate: deve ser texto com ao menos 14 dígitos"}},
      {"null inside a nested object", "movimentacoes", [](TJsonValue& b) { At(b, "nota_fiscal.xml") = TJsonValue::Null(); },
       {"movimentacoes.nota_fiscal.xml: não pode ser nulo"}},
      {"null nested list", "desossas", [](TJsonValue& b) { At(b, "0.habilitacoes") = TJsonValue::Null(); },
       {"desossas[0].habilitacoes: não pode ser nulo"}},
      {"integer with a fraction", "escalas", [](TJsonValue& b) { At(b, "0.qtde_animais") = TJsonValue::Number("7.0"); },
       {"escalas[0].qtde_animais: deve ser número inteiro de 32 bits"}},
      {"integer beyond 32 bits", "caixas", [](TJsonValue& b) { At(b, "campo_livre.id_pk") = TJsonValue::Number("2147483648"); },
       {"caixas.campo_livre.id_pk: deve ser número inteiro de 32 bits"}},
      {"integer as text", "processados", [](TJsonValue& b) { At(b, "nr_op_processado") = TJsonValue::String("12"); },
       {"processados.nr_op_processado: deve ser número inteiro de 32 bits"}},
      {"flag as a number", "animais", [](TJsonValue& b) { At(b, "0.flag_contusao") = TJsonValue::Integer(1); },
       {"animais[0].flag_contusao: deve ser true ou false"}},
      {"decimal without point", "movimentacoes", [](TJsonValue& b) { At(b, "qtde_total_pedido") = TJsonValue::Number("1500"); },
       {"movimentacoes.qtde_total_pedido: deve ser número decimal (com ponto ou expoente)"}},
      {"coordinate pair of three", "escalas",
       [](TJsonValue& b) { At(b, "0.prop_geo_lat_long").Add(TJsonValue::Number("1.0")); },
       {"escalas[0].prop_geo_lat_long: deve ser lista com exatamente 2 elementos"}},
      {"one-element list left empty", "caixas", [](TJsonValue& b) { At(b, "caixas.0.skus") = TJsonValue::Array(); },
       {"caixas.caixas[0].skus: deve ser lista com exatamente 1 elemento"}},
      {"one-element list of a number that is not whole", "animais",
       [](TJsonValue& b) { At(b, "0.id_motivo_dif.0") = TJsonValue::Number("1.5"); },
       {"animais[0].id_motivo_dif[0]: deve ser número inteiro de 32 bits"}},
      {"always-empty list with an element", "processados",
       [](TJsonValue& b) { At(b, "saida_processados.1.classificacao_especifica").Add(TJsonValue::String("x")); },
       {"processados.saida_processados[1].classificacao_especifica: deve ser lista vazia"}},
      {"nested list given as an object", "desossas", [](TJsonValue& b) { At(b, "0.habilitacoes") = TJsonValue::Object(); },
       {"desossas[0].habilitacoes: deve ser lista"}},
      {"list element of the wrong kind", "escalas", [](TJsonValue& b) { At(b, "0.currais.1") = TJsonValue::Integer(3); },
       {"escalas[0].currais[1]: deve ser texto"}},
      {"nested object given as a string", "movimentacoes",
       [](TJsonValue& b) { At(b, "nota_fiscal") = TJsonValue::String("NF 1"); },
       {"movimentacoes.nota_fiscal: deve ser objeto"}},
      {"clean text with a line break", "escalas", [](TJsonValue& b) { At(b, "0.prop_nr_car") = TJsonValue::String("CAR\r\n"); },
       {"escalas[0].prop_nr_car: deve ser texto sem TAB, quebras de linha nem espaços nas pontas"}},
      {"missing key", "animais", [](TJsonValue& b) { RemoveMember(At(b, "0"), "nr_banda"); },
       {"animais[0].nr_banda: chave obrigatória ausente"}},
      {"identification block without id_pk", "caixas", [](TJsonValue& b) { RemoveMember(At(b, "campo_livre"), "id_pk"); },
       {"caixas.campo_livre.id_pk: chave obrigatória ausente"}},
      {"key the layout does not have", "escalas",
       [](TJsonValue& b) { At(b, "0.analises.1").Append("observacao", TJsonValue::String("x")); },
       {"escalas[0].analises[1].observacao: chave não esperada"}},
      {"key repeated", "movimentacoes", [](TJsonValue& b) { b.Append("contra_marca", TJsonValue::String("x")); },
       {"movimentacoes.contra_marca: chave repetida"}},
      {"two keys swapped", "caixas", [](TJsonValue& b) { SwapMembers(At(b, "caixas.0"), 3, 4); },
       {"caixas.caixas[0].peso_liquido: fora de ordem: deve vir antes de \"peso_bruto\""}},
      {"array stage sent as one object", "escalas", [](TJsonValue& b) { b = At(b, "0"); },
       {"escalas: deve ser lista de objetos"}},
      {"array element that is not an object", "animais", [](TJsonValue& b) { b.Add(TJsonValue::String("x")); },
       {"animais[1]: deve ser objeto"}},
      {"element stage sent as an array", "processados",
       [](TJsonValue& b) {
         // Built in a separate value, since b is both the element to wrap and the body to be
         // replaced.
         TJsonValue array = TJsonValue::Array();
         array.Add(b);
         b = array;
       },
       {"processados: deve ser um único objeto por requisição, não uma lista"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    const TStageLayout& stage = Stage(test.Stage);
    // Built anew for each case, so one case's damage does not reach the next.
    TJsonValue body = BuildSampleBody(stage);
    test.Break(body);
    // Comparing the whole list also proves that one fault gives one line. Swapping the keys at
    // positions 3 and 4 reports only peso_liquido, the one that now comes too late, and a nested
    // value of the wrong kind brings no further lines about its contents.
    EXPECT_EQ(ValidateStageBody(stage, body), test.Expected);
  }
}

TEST(PayloadValidator, ManyFaultsAreCappedWithACountOfTheRest) {
  const TStageLayout& stage = Stage("animais");
  TJsonValue body = BuildSampleBody(stage, {.Objects = 80});
  // One fault per animal, so 80 objects give exactly 80 faults. "1" fails because it lacks the two
  // decimals.
  for (auto& animal : body.Items()) At(animal, "peso_carcaca") = TJsonValue::Number("1");
  const auto lines = ValidateStageBody(stage, body);
  // The extra line is the closing count. This is an ASSERT so that front and back are not read
  // from an empty list.
  ASSERT_EQ(lines.size(), MaxFaultLines + 1);
  EXPECT_EQ(lines.front(), "animais[0].peso_carcaca: deve ser número com duas casas decimais");
  // 80 faults less the 30 counted here means 50 are listed, so a change to MaxFaultLines has to
  // change this number as well.
  EXPECT_EQ(lines.back(), "… e mais 30 falhas");
}

}  // namespace
}  // namespace korvane::sandbox
