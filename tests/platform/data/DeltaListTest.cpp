/*
 * Pins the JSON form of a delta list, which carries the inserts, updates and deletes of one or
 * more tables. KDocumentedDeltaList is the shared reference: it is parsed, inspected and written
 * back, and a TMemTable edited in the same way must produce the same delta. The other tests feed
 * in malformed changes, or build one in memory, and compare the full error message, which names
 * the delta, the change and, where one is involved, the field.
 */
#include "DataTestSupport.h"
#include "platform/data/DeltaList.h"
#include "platform/data/MemTable.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::DataErrorOf;

// The example of docs/protocol.md: the package row marked as sent, and one send-log row.
constexpr const char* KDocumentedDeltaList =
    R"({"tPacotePendente":{"fields":[)"
    R"({"name":"ID_TB_APURACAO","type":"decimal","key":true,"required":true},)"
    R"({"name":"ENVIADO","type":"decimal","size":1},{"name":"DATA_ENVIO","type":"datetime"}],)"
    R"("changes":[{"kind":"update","old":{"ID_TB_APURACAO":1042,"ENVIADO":null,"DATA_ENVIO":null},)"
    R"("new":{"ENVIADO":1,"DATA_ENVIO":"2024-03-06T08:15:02.250"}}]},)"
    R"("tLogEnvio":{"fields":[{"name":"ID_TB_APURACAO_LOGENVIO","type":"decimal","key":true,"required":true},)"
    R"({"name":"MENSAGEM","type":"string","size":2000}],)"
    R"("changes":[{"kind":"insert","new":{"ID_TB_APURACAO_LOGENVIO":77,"MENSAGEM":"Erro"}},)"
    R"({"kind":"delete","old":{"ID_TB_APURACAO_LOGENVIO":76}}]}})";

TEST(DeltaList, ReadsAndWritesTheDocumentedForm) {
  const TDeltaList list = TDeltaList::FromJson(TJsonValue::Parse(KDocumentedDeltaList));
  ASSERT_EQ(list.Size(), 2u);
  const TDelta& package = list.FindOrThrow("tPacotePendente");
  ASSERT_EQ(package.Changes.size(), 1u);
  const TChange& update = package.Changes[0];
  EXPECT_EQ(update.Kind, TChangeKind::Update);
  // Field names are matched without regard to case, and the JSON number 1042 is held as decimal
  // text.
  EXPECT_EQ(*update.OldValue("id_tb_apuracao"), TFieldValue(std::string("1042")));
  EXPECT_EQ(*update.NewValue("DATA_ENVIO"), TFieldValue(TDateTime::FromParts(2024, 3, 6, 8, 15, 2, 250)));
  // A null pointer means that the field is absent from 'new', so the update leaves it alone. That
  // differs from a field set to NULL, which is present and holds an empty value.
  EXPECT_EQ(update.NewValue("ID_TB_APURACAO"), nullptr);
  EXPECT_EQ(list.FindOrThrow("tLogEnvio").Changes[1].Kind, TChangeKind::Delete);
  EXPECT_EQ(list.ToJson().ToString(), KDocumentedDeltaList);
  // Delta names are matched exactly, unlike the field names above.
  EXPECT_EQ(list.Find("tpacotependente"), nullptr);
  EXPECT_EQ(DataErrorOf([&] { list.FindOrThrow("tCaixasUpd"); }), "Delta 'tCaixasUpd' not found in the delta list");
}

TEST(DeltaList, TheDocumentedPackageChangeIsWhatTheMemoryTableSends) {
  // Key and required are set on the ID alone, and its size 0 leaves "size" out of the JSON, as in
  // the reference text.
  TDataSet row({{"ID_TB_APURACAO", TFieldType::Decimal, 0, true, true},
                {"ENVIADO", TFieldType::Decimal, 1},
                {"DATA_ENVIO", TFieldType::DateTime}});
  row.AddRow({std::string("1042"), TFieldValue(), TFieldValue()});
  TMemTable table("tPacotePendente");
  table.LoadFrom(row);
  // No Locate is needed: after LoadFrom the cursor stands on the first row.
  table.Edit();
  // The integer 1 goes into a decimal field, so it has to be converted before the two deltas can
  // match.
  table.FieldByName("ENVIADO").SetValue(std::int64_t{1});
  table.FieldByName("DATA_ENVIO").SetValue(TDateTime::FromParts(2024, 3, 6, 8, 15, 2, 250));
  table.Post();
  TDeltaList sent;
  sent.Add(table.Name(), table.GetDelta());
  const TDeltaList documented = TDeltaList::FromJson(TJsonValue::Parse(KDocumentedDeltaList));
  // The first member alone is compared, because the reference text also holds a tLogEnvio delta
  // that this table does not produce. The key was not edited, yet it must appear in 'old' so that
  // the row can be found.
  EXPECT_EQ(sent.ToJson().Members()[0], documented.ToJson().Members()[0]);
}

TEST(DeltaList, RefusesMalformedChangesWithTheDeltaChangeAndField) {
  const std::string fields =
      R"("fields":[{"name":"ID","type":"decimal","key":true},{"name":"D","type":"datetime"}])";
  // Wraps a list of changes into a delta 't' with key ID and date-time D. Cases that break the
  // outer structure spell out their JSON instead.
  const auto delta = [&](const std::string& changes) { return "{\"t\":{" + fields + ",\"changes\":[" + changes + "]}}"; };
  // The kind decides which halves a change carries: an insert has 'new', a delete has 'old', an
  // update has both. An update also needs the key in 'old' and at least one field in 'new'.
  // Changes are numbered from 1, so a bad one after a good one is "change 2".
  const std::pair<std::string, std::string> cases[] = {
      {R"("x")", "A delta list must be a JSON object"},
      {R"({"t":{"changes":[]}})", "Delta 't': member 'fields' missing"},
      {"{\"t\":{" + fields + "}}", "Delta 't': member 'changes' missing"},
      {delta(R"({"kind":"upsert","new":{"ID":1}})"), "Delta 't': change 1: unknown kind \"upsert\" (insert, update or delete)"},
      {delta(R"({"new":{"ID":1}})"), "Delta 't': change 1: member 'kind' missing"},
      {delta(R"({"kind":"insert","old":{"ID":1},"new":{"ID":1}})"), "Delta 't': change 1: kind 'insert' carries no 'old'"},
      {delta(R"({"kind":"insert"})"), "Delta 't': change 1: kind 'insert' needs 'new'"},
      {delta(R"({"kind":"update","old":{"ID":1}})"), "Delta 't': change 1: kind 'update' needs 'new'"},
      {delta(R"({"kind":"update","old":{"ID":1},"new":{}})"), "Delta 't': change 1: an update changes no field"},
      {delta(R"({"kind":"update","old":{"D":null},"new":{"D":null}})"),
       "Delta 't': change 1: 'old' lacks the key field 'ID'"},
      {delta(R"({"kind":"delete","old":{"ID":1},"new":{"ID":1}})"), "Delta 't': change 1: kind 'delete' carries no 'new'"},
      {delta(R"({"kind":"delete","old":{"ID":1}},{"kind":"delete","old":[1]})"),
       "Delta 't': change 2: 'old' must be a JSON object"},
      {delta(R"({"kind":"insert","new":{"ID":1,"SENHA":"x"}})"),
       "Delta 't': change 1: field 'SENHA' is not in the delta's fields"},
      {delta(R"({"kind":"insert","new":{"ID":1,"id":2}})"), "Delta 't': change 1: field 'id' given twice in 'new'"},
      {delta(R"({"kind":"insert","new":{"ID":"1"}})"),
       "Delta 't': change 1: Field 'ID' (decimal): expected a number, got string"},
      {delta(R"({"kind":"insert","new":{"D":"06/03/2024"}})"),
       "Delta 't': change 1: Field 'D' (datetime): '06/03/2024' is not a date-time (YYYY-MM-DDTHH:MM:SS.zzz)"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(DataErrorOf([&] { TDeltaList::FromJson(TJsonValue::Parse(text)); }), message) << text;
  }
}

TEST(DeltaList, RefusesToWriteAChangeNamingAFieldItDoesNotDefine) {
  TDeltaList list;
  TDelta delta;
  delta.Fields = {{"ID", TFieldType::Decimal, 0, true}};
  // The members are kind, old values and new values; an insert leaves the old ones empty. EXTRA is
  // missing from Fields, and the error comes when the list is written, not when the delta is
  // added.
  delta.Changes.push_back({TChangeKind::Insert, {}, {{"ID", std::string("1")}, {"EXTRA", std::string("x")}}});
  list.Add("t", delta);
  EXPECT_EQ(DataErrorOf([&] { list.ToJson(); }), "Delta 't': change 1: field 'EXTRA' is not in the delta's fields");
}

}  // namespace
}  // namespace korvane
