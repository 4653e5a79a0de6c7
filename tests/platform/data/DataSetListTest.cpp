/*
 * Checks that a dataset list keeps its content on the way to JSON and back, and that bad data is
 * refused with a message saying where it lies. A dataset with a field of every type and its exact
 * wire text form a pair: one test writes the first and expects the second, another reads the
 * second and expects the first, so a change of format has to touch both. The remaining tests cover
 * lookup, padding and values that fail only when written. Refusals are compared as whole messages
 * through DataErrorOf.
 */
#include "DataTestSupport.h"
#include "platform/data/DataSetList.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::DataErrorOf;

// One field of every type; the first row holds values, the second NULLs and extremes.
TDataSet EveryTypeDataSet() {
  // After name and type come size, key and required. What is left out here is also absent from the
  // wire text, which names a size or flag only where one is set.
  TDataSet dataSet({
      {"ID_TB_APURACAO", TFieldType::Decimal, 38, true, true},
      {"N", TFieldType::Integer},
      {"F", TFieldType::Float},
      {"DATA_APURACAO", TFieldType::DateTime},
      {"USUARIO_APURACAO", TFieldType::String, 30},
      {"TXTREPROCESSADO", TFieldType::FixedString, 17},
      {"LOG_ENVIO", TFieldType::Memo},
      {"B", TFieldType::Blob},
  });
  // "Reprocessado: não" is 17 characters but 18 bytes in UTF-8; it fills its field of size 17
  // exactly, so sizes count characters. The blob is given its length because it starts with a NUL
  // byte.
  dataSet.AddRow({std::string("245.50"), std::int64_t{-7}, 0.1, TDateTime::FromParts(2024, 3, 5, 14, 7, 9, 123),
                  std::string("ana"), std::string("Reprocessado: não"), std::string("{\"a\":1}"),
                  std::string("\x00\xff", 2)});
  // Decimals travel as text: these 38 digits fit neither a 64-bit integer nor a double without
  // loss.
  dataSet.AddRow({std::string("12345678901234567890123456789012345678"), TFieldValue(), TFieldValue(),
                  TFieldValue(), TFieldValue(), TFieldValue(), TFieldValue(), TFieldValue()});
  return dataSet;
}

// Decimals appear as bare JSON numbers with their digits untouched, so 245.50 keeps its last zero.
// The blob bytes 00 FF become "AP8=" in base64, and a NULL of whatever type is null.
constexpr const char* KEveryTypeWire =
    R"({"tPacotesPendentes":{"fields":[)"
    R"({"name":"ID_TB_APURACAO","type":"decimal","size":38,"key":true,"required":true},)"
    R"({"name":"N","type":"integer"},{"name":"F","type":"float"},{"name":"DATA_APURACAO","type":"datetime"},)"
    R"({"name":"USUARIO_APURACAO","type":"string","size":30},{"name":"TXTREPROCESSADO","type":"fixedstring","size":17},)"
    R"({"name":"LOG_ENVIO","type":"memo"},{"name":"B","type":"blob"}],)"
    R"("rows":[[245.50,-7,0.1,"2024-03-05T14:07:09.123","ana","Reprocessado: não","{\"a\":1}","AP8="],)"
    R"([12345678901234567890123456789012345678,null,null,null,null,null,null,null]]}})";

TEST(DataSetList, WritesTheWireFormWithExactDigits) {
  TDataSetList list;
  list.Add("tPacotesPendentes", EveryTypeDataSet());
  EXPECT_EQ(list.ToJson().ToString(), KEveryTypeWire);
  std::string text;
  {
    // The inner scope ends the writer before the text is compared.
    TJsonStreamWriter out(text);
    list.WriteJson(out);
  }
  EXPECT_EQ(text, KEveryTypeWire) << "as a remote result writes it, without a value tree";
}

TEST(DataSetList, ReadsBackWhatItWrote) {
  const TDataSetList list = TDataSetList::FromJson(TJsonValue::Parse(KEveryTypeWire));
  const TDataSet& read = list.FindOrThrow("tPacotesPendentes");
  const TDataSet expected = EveryTypeDataSet();
  ASSERT_EQ(read.Fields().size(), expected.Fields().size());
  // The required flag is not compared here; the final comparison of the wire text covers it,
  // because that text carries the flag.
  for (std::size_t i = 0; i < expected.Fields().size(); ++i) {
    EXPECT_EQ(read.Fields()[i].Name, expected.Fields()[i].Name);
    EXPECT_EQ(read.Fields()[i].Type, expected.Fields()[i].Type);
    EXPECT_EQ(read.Fields()[i].Size, expected.Fields()[i].Size);
    EXPECT_EQ(read.Fields()[i].Key, expected.Fields()[i].Key);
  }
  EXPECT_EQ(read.Rows(), expected.Rows());
  EXPECT_EQ(list.ToJson().ToString(), KEveryTypeWire);
}

TEST(DataSetList, PadsFixedStringsReadFromTheWire) {
  const TDataSetList list = TDataSetList::FromJson(TJsonValue::Parse(
      R"({"t":{"fields":[{"name":"X","type":"fixedstring","size":17}],"rows":[["Reprocessado"],["não"]]}})"));
  // Padding counts characters: "Reprocessado" has 12 and gets 5 blanks, "não" has 3 (4 bytes) and
  // gets 14. The field X is also found as "x", so field names ignore letter case.
  EXPECT_EQ(list.First().Value(0, "x"), TFieldValue(std::string("Reprocessado     ")));
  EXPECT_EQ(list.First().Value(1, "X"), TFieldValue(std::string("não              ")));
}

TEST(DataSetList, FindsDatasetsByExactNameInOrder) {
  TDataSetList list;
  list.Add("tLogEnvio", TDataSet({{"A", TFieldType::Integer}}));
  list.Add("tSequence", TDataSet({{"ID", TFieldType::Decimal}}));
  // Comparing addresses proves that Find hands out the list's own dataset and not a copy.
  EXPECT_EQ(list.Find("tSequence"), &list.Items()[1].Value);
  EXPECT_EQ(&list.First(), &list.Items()[0].Value);
  // Unlike field names, dataset names must match in letter case too.
  EXPECT_EQ(list.Find("tsequence"), nullptr);
  EXPECT_EQ(DataErrorOf([&] { list.FindOrThrow("tPacotePendente"); }),
            "Dataset 'tPacotePendente' not found in the dataset list");
  EXPECT_EQ(DataErrorOf([] { TDataSetList().First(); }), "The dataset list holds no dataset");
  // The order of the datasets must survive the trip through the JSON object.
  EXPECT_EQ(TDataSetList::FromJson(list.ToJson()).Items()[1].Name, "tSequence");
}

TEST(DataSetList, RefusesMalformedInputWithTheDatasetRowAndField) {
  // Two valid fields shared by the row cases, so that only the row can be at fault.
  const std::string fieldsAB = R"("fields":[{"name":"A","type":"decimal"},{"name":"D","type":"datetime"}])";
  // Messages narrow from the dataset to the row or field. Rows count from 1: in [[1,null],[1]] the
  // second row is short, and the message says row 2.
  const std::pair<std::string, std::string> cases[] = {
      {R"([])", "A dataset list must be a JSON object"},
      {R"({"t":[]})", "Dataset 't': must be a JSON object"},
      {R"({"t":{"rows":[]}})", "Dataset 't': member 'fields' missing"},
      {R"({"t":{"fields":[]}})", "Dataset 't': member 'rows' missing"},
      {R"({"t":{"fields":[{"name":"A","type":"money"}],"rows":[]}})", "Dataset 't': field 'A': unknown type \"money\""},
      {R"({"t":{"fields":[{"type":"memo"}],"rows":[]}})", "Dataset 't': member 'name' missing"},
      {R"({"t":{"fields":[{"name":"A","type":"string","size":-1}],"rows":[]}})",
       "Dataset 't': field 'A': member 'size' must be a whole number from 0"},
      // Found by fuzzing: each short value would be padded to 222 million blanks.
      {R"({"t":{"fields":[{"name":"X","type":"fixedstring","size":222222225}],"rows":[["Reprosado"]]}})",
       "Dataset 't': field 'X': member 'size' of a fixedstring field must be at most 2000"},
      {R"({"t":{"fields":[{"name":"A","type":"memo"},{"name":"a","type":"memo"}],"rows":[]}})",
       "Dataset 't': field 'a' is defined twice"},
      {"{\"t\":{" + fieldsAB + R"(,"rows":[[1,null],[1]]}})", "Dataset 't': row 2: has 1 values for 2 fields"},
      {"{\"t\":{" + fieldsAB + R"(,"rows":[{"A":1}]}})", "Dataset 't': row 1: must be a JSON array"},
      {"{\"t\":{" + fieldsAB + R"(,"rows":[["1",null]]}})",
       "Dataset 't': row 1: Field 'A' (decimal): expected a number, got string"},
      {"{\"t\":{" + fieldsAB + R"(,"rows":[[1,"2024-02-30T00:00:00.000"]]}})",
       "Dataset 't': row 1: Field 'D' (datetime): '2024-02-30T00:00:00.000' is not a date-time (YYYY-MM-DDTHH:MM:SS.zzz)"},
      {"{\"t\":{" + fieldsAB + R"(,"rows":[[1,20240305]]}})",
       "Dataset 't': row 1: Field 'D' (datetime): expected a date-time string, got number"},
      {R"({"t":{"fields":[{"name":"N","type":"integer"}],"rows":[[1.5]]}})",
       "Dataset 't': row 1: Field 'N' (integer): '1.5' is not a whole number"},
      {R"({"t":{"fields":[{"name":"B","type":"blob"}],"rows":[["AP8"]]}})",
       "Dataset 't': row 1: Field 'B' (blob): not valid base64 text"},
      {R"({"t":{"fields":[{"name":"S","type":"string"}],"rows":[[true]]}})",
       "Dataset 't': row 1: Field 'S' (string): expected a string, got boolean"},
  };
  for (const auto& [text, message] : cases) {
    // Parsing happens inside the lambda, but each text is well-formed JSON, so the refusal comes
    // from FromJson.
    EXPECT_EQ(DataErrorOf([&] { TDataSetList::FromJson(TJsonValue::Parse(text)); }), message) << text;
  }
}

TEST(DataSetList, RefusesToWriteAValueThatDoesNotFitItsField) {
  TDataSetList list;
  // Add returns a reference to the dataset held by the list, so the rows changed below are the
  // ones ToJson writes.
  TDataSet& dataSet = list.Add("tSequence", TDataSet({{"ID", TFieldType::Decimal}}));
  // AddRow takes the value without checking it against the field; the comma is refused only when
  // the list is written.
  dataSet.AddRow({std::string("1,5")});
  EXPECT_EQ(DataErrorOf([&] { list.ToJson(); }),
            "Dataset 'tSequence': row 1: Field 'ID' (decimal): '1,5' is not a decimal number");
  // Rows can be replaced in place, past AddRow, so the number of values has to be checked at
  // writing too.
  dataSet.Rows()[0] = {std::string("1"), std::string("extra")};
  EXPECT_EQ(DataErrorOf([&] { list.ToJson(); }), "Dataset 'tSequence': row 1: has 2 values for 1 fields");
}

}  // namespace
}  // namespace korvane
