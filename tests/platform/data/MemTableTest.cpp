/*
 * Exercises TMemTable, an in-memory table with a cursor, an edit state and a log of changes since
 * it was loaded or last committed. Most tests start from LoadedTable, change rows through Edit or
 * Append, SetValue and Post, and then look at ChangeCount or at the delta, rendered as JSON by
 * DeltaText. The log holds the net effect per row, not the single steps. CommitUpdates makes the
 * current rows the new starting point, while CancelUpdates goes back to the last one.
 */
#include "DataTestSupport.h"
#include "platform/data/DeltaList.h"
#include "platform/data/MemTable.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvane {
namespace {

using test::DataErrorOf;

// ID is the key, so its old value is what identifies a row in updates and deletes.
std::vector<TFieldDef> LogFields() {
  return {{"ID", TFieldType::Decimal, 38, true, true}, {"NOME", TFieldType::String, 20}, {"VALOR", TFieldType::Decimal}};
}

// A table "t" loaded with rows (1, "a", 10.00) and (2, "b", 20.00).
TMemTable LoadedTable() {
  TDataSet dataSet(LogFields());
  dataSet.AddRow({std::string("1"), std::string("a"), std::string("10.00")});
  dataSet.AddRow({std::string("2"), std::string("b"), std::string("20.00")});
  TMemTable table("t");
  table.LoadFrom(dataSet);
  return table;
}

// Renders the pending changes as the JSON sent for this table. The table is const here: asking for
// the delta does not clear the log.
std::string DeltaText(const TMemTable& table) {
  TDeltaList list;
  list.Add(table.Name(), table.GetDelta());
  return list.ToJson().ToString();
}

// Leaves VALOR unset, so an appended row sends it as null.
void AppendRow(TMemTable& table, std::int64_t id, const std::string& name) {
  table.Append();
  table.FieldByName("ID").SetValue(id);
  table.FieldByName("NOME").SetValue(name);
  table.Post();
}

// Finds the row by its current ID, which after a key change is the new one. A failed ASSERT_TRUE
// returns from this helper alone and lets the calling test go on; it also requires the helper to
// return void.
void EditField(TMemTable& table, std::int64_t id, const std::string& field, TFieldValue value) {
  ASSERT_TRUE(table.Locate("ID", id));
  table.Edit();
  table.FieldByName(field).SetValue(std::move(value));
  table.Post();
}

void DeleteRow(TMemTable& table, std::int64_t id) {
  ASSERT_TRUE(table.Locate("ID", id));
  table.Delete();
}

constexpr const char* KIdField = R"({"name":"ID","type":"decimal","size":38,"key":true,"required":true})";
constexpr const char* KNomeField = R"({"name":"NOME","type":"string","size":20})";
constexpr const char* KValorField = R"({"name":"VALOR","type":"decimal"})";

// Builds the expected text from the fields that should appear and the changes, already joined by
// commas. No fields and an empty string give the delta of an unchanged table, with two empty
// arrays.
std::string Delta(const std::vector<const char*>& fields, const std::string& changes) {
  std::string text = R"({"t":{"fields":[)";
  for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + std::string(fields[i]);
  return text + R"(],"changes":[)" + changes + "]}}";
}

// Act runs on a fresh LoadedTable; afterwards the table must report ChangeCount pending changes
// and yield exactly the text in Delta.
struct TScenario {
  const char* Name;
  std::function<void(TMemTable&)> Act;
  std::size_t ChangeCount;
  std::string Delta;
};

class MemTableChangeLog : public ::testing::TestWithParam<TScenario> {};

TEST_P(MemTableChangeLog, LogsTheNetChangeAndSendsItAsDocumented) {
  TMemTable table = LoadedTable();
  GetParam().Act(table);
  EXPECT_EQ(table.ChangeCount(), GetParam().ChangeCount);
  EXPECT_EQ(DeltaText(table), GetParam().Delta);
}

// An insert sends its full row. An update sends the key and the changed fields, and a delete just
// the key, so the delta's field list shrinks to what its changes use. In
// SameDecimalValueIsNoChange, 10.0 is stored over "10.00": the texts differ, but the value is
// equal and nothing is logged.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, MemTableChangeLog,
    ::testing::Values(
        TScenario{"Insert", [](TMemTable& tbl) { AppendRow(tbl, 3, "c"); }, 1,
                  Delta({KIdField, KNomeField, KValorField},
                        R"({"kind":"insert","new":{"ID":3,"NOME":"c","VALOR":null}})")},
        TScenario{"Edit", [](TMemTable& tbl) { EditField(tbl, 2, "NOME", std::string("B")); }, 1,
                  Delta({KIdField, KNomeField}, R"({"kind":"update","old":{"ID":2,"NOME":"b"},"new":{"NOME":"B"}})")},
        TScenario{"Delete", [](TMemTable& tbl) { DeleteRow(tbl, 1); }, 1,
                  Delta({KIdField}, R"({"kind":"delete","old":{"ID":1}})")},
        TScenario{"InsertThenEditStaysOneInsert",
                  [](TMemTable& tbl) {
                    AppendRow(tbl, 3, "c");
                    // The server does not know row 3 yet, so the edit has to be folded into the
                    // pending insert; an update would find no row.
                    EditField(tbl, 3, "VALOR", std::string("1.50"));
                  },
                  1,
                  Delta({KIdField, KNomeField, KValorField},
                        R"({"kind":"insert","new":{"ID":3,"NOME":"c","VALOR":1.50}})")},
        TScenario{"InsertThenDeleteLeavesNothing",
                  [](TMemTable& tbl) {
                    AppendRow(tbl, 3, "c");
                    // Insert and delete cancel out, as the row was not part of the loaded data.
                    DeleteRow(tbl, 3);
                  },
                  0, Delta({}, "")},
        TScenario{"EditTwiceKeepsTheFirstOldValues",
                  [](TMemTable& tbl) {
                    EditField(tbl, 2, "NOME", std::string("x"));
                    // The old value must stay "b", the one that was loaded, and not the "x" in
                    // between.
                    EditField(tbl, 2, "NOME", std::string("y"));
                    EditField(tbl, 2, "VALOR", std::string("30"));
                  },
                  1,
                  Delta({KIdField, KNomeField, KValorField},
                        R"({"kind":"update","old":{"ID":2,"NOME":"b","VALOR":20.00},"new":{"NOME":"y","VALOR":30}})")},
        TScenario{"EditBackToTheOldValuesLeavesNothing",
                  [](TMemTable& tbl) {
                    EditField(tbl, 2, "NOME", std::string("x"));
                    // The entry made by the first edit has to be taken out again once the row
                    // equals its old values.
                    EditField(tbl, 2, "NOME", std::string("b"));
                  },
                  0, Delta({}, "")},
        TScenario{"SameDecimalValueIsNoChange", [](TMemTable& tbl) { EditField(tbl, 1, "VALOR", 10.0); }, 0, Delta({}, "")},
        TScenario{"KeyChangeLocatesByTheOldKey", [](TMemTable& tbl) { EditField(tbl, 2, "ID", std::int64_t{5}); }, 1,
                  Delta({KIdField}, R"({"kind":"update","old":{"ID":2},"new":{"ID":5}})")},
        TScenario{"EditThenDeleteDeletesByTheOldKey",
                  [](TMemTable& tbl) {
                    EditField(tbl, 2, "ID", std::int64_t{5});
                    // The row is located by its current ID 5 but must be deleted by ID 2, the one
                    // it was loaded with. The earlier update disappears into the delete.
                    DeleteRow(tbl, 5);
                  },
                  1, Delta({KIdField}, R"({"kind":"delete","old":{"ID":2}})")},
        TScenario{"CancelledEditLeavesNothing",
                  [](TMemTable& tbl) {
                    // Acts on row 1, where the cursor stands after loading.
                    tbl.Edit();
                    tbl.FieldByName("NOME").SetValue(std::string("z"));
                    tbl.Cancel();
                  },
                  0, Delta({}, "")},
        TScenario{"ChangesKeepTheOrderTheyWereMade",
                  [](TMemTable& tbl) {
                    // The rows are touched in the order 2, 3, 1, so a log sorted by key or grouped
                    // by kind would fail here.
                    DeleteRow(tbl, 2);
                    AppendRow(tbl, 3, "c");
                    EditField(tbl, 1, "NOME", TFieldValue());
                  },
                  3,
                  Delta({KIdField, KNomeField, KValorField},
                        R"({"kind":"delete","old":{"ID":2}},)"
                        R"({"kind":"insert","new":{"ID":3,"NOME":"c","VALOR":null}},)"
                        R"({"kind":"update","old":{"ID":1,"NOME":"a"},"new":{"NOME":null}})")}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

TEST(MemTable, AfterPostRunsOnceThePostedRowIsStoredAndLogged) {
  TMemTable table = LoadedTable();
  std::vector<std::string> seen;
  table.OnAfterPost = [&](TMemTable& t) {
    // The state is printed as its enum number, so reordering TDataSetState changes the expected
    // text.
    seen.push_back(t.FieldByName("NOME").AsString() + " state=" + std::to_string(static_cast<int>(t.State())) +
                   " changes=" + std::to_string(t.ChangeCount()) + " rows=" + std::to_string(t.RecordCount()));
    t.CommitUpdates();  // as a hook that sends the change to the server does
  };
  AppendRow(table, 3, "c");
  EditField(table, 1, "NOME", std::string("z"));
  // The second post shows one change again, not two, because the hook committed the first. Two
  // entries in all prove that the hook ran once per post.
  EXPECT_EQ(seen, (std::vector<std::string>{"c state=1 changes=1 rows=3", "z state=1 changes=1 rows=3"}));
  EXPECT_EQ(table.ChangeCount(), 0u);
}

TEST(MemTable, AnErrorOfTheAfterPostHookReachesThePosterAndTheChangeStaysPending) {
  TMemTable table = LoadedTable();
  // Post stores and logs the row before it calls the hook, so this error does not undo the post.
  // The checks below find the table back in Browse with the new value and the change still waiting
  // to be sent.
  table.OnAfterPost = [](TMemTable&) { throw EDataError("server unreachable"); };
  table.Edit();
  table.FieldByName("NOME").SetValue(std::string("z"));
  EXPECT_EQ(DataErrorOf([&] { table.Post(); }), "server unreachable");
  EXPECT_EQ(table.State(), TDataSetState::Browse);
  EXPECT_EQ(table.FieldByName("NOME").AsString(), "z");
  EXPECT_EQ(table.ChangeCount(), 1u);
}

TEST(MemTable, CommitUpdatesMakesTheCurrentRowsTheNewBaseline) {
  TMemTable table = LoadedTable();
  EditField(table, 2, "NOME", std::string("x"));
  table.CommitUpdates();
  EXPECT_EQ(table.ChangeCount(), 0u);
  // The old value in the delta is now "x", from the commit, and not the loaded "b".
  EditField(table, 2, "NOME", std::string("y"));
  EXPECT_EQ(DeltaText(table),
            Delta({KIdField, KNomeField}, R"({"kind":"update","old":{"ID":2,"NOME":"x"},"new":{"NOME":"y"}})"));
}

TEST(MemTable, CancelUpdatesRestoresEveryRowInItsPlace) {
  TMemTable table = LoadedTable();
  const TDataSet before = table.ToDataSet();
  // Removing the first row makes the restore harder: it has to return to the front, not to the
  // end.
  DeleteRow(table, 1);
  EditField(table, 2, "VALOR", std::string("99"));
  AppendRow(table, 3, "c");
  // This append is left open, so CancelUpdates must also drop a row that was not posted yet.
  table.Append();
  table.CancelUpdates();
  EXPECT_EQ(table.State(), TDataSetState::Browse);
  EXPECT_EQ(table.ChangeCount(), 0u);
  EXPECT_EQ(table.ToDataSet().Rows(), before.Rows());
  EXPECT_EQ(table.RecNo(), 1u);
}

TEST(MemTable, CursorWalksTheRowsAndLocateFindsByValue) {
  TMemTable table = LoadedTable();
  std::vector<std::string> names;
  // Eof becomes true once Next moves past the last row. The lower-case "nome" finds NOME.
  for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName("nome").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(table.Locate("ID", 2.0));  // the double a remote call carries finds decimal "2"
  EXPECT_EQ(table.RecNo(), 2u);
  // A search without a match leaves the cursor where it was, on row 2.
  EXPECT_FALSE(table.Locate("ID", std::string("3")));
  EXPECT_EQ(table.RecNo(), 2u);
  // All listed fields must match on the same row. The text "10" finds 10.00 because decimals are
  // compared by value.
  EXPECT_TRUE(table.Locate({"NOME", "VALOR"}, {std::string("a"), std::string("10")}));
  EXPECT_EQ(table.RecNo(), 1u);
  EXPECT_EQ(table.FieldByName("VALOR").AsFloat(), 10.0);
  EXPECT_EQ(table.FieldByName("ID").AsInteger(), 1);
}

TEST(MemTable, LoadFromKeepsTheTablesFieldsMatchedByName) {
  // The dataset's columns differ on purpose: "id" matches ID by name but is an integer, OUTRO has
  // no counterpart and is dropped, and DATA is missing and becomes NULL.
  TDataSet dataSet({{"id", TFieldType::Integer}, {"OUTRO", TFieldType::String}, {"TXT", TFieldType::String}});
  dataSet.AddRow({std::int64_t{41}, std::string("ignored"), std::string("não")});
  TMemTable table("tSeq", {{"ID", TFieldType::Decimal, 38, true}, {"TXT", TFieldType::FixedString, 5},
                           {"DATA", TFieldType::DateTime}});
  table.Open();
  table.Append();
  table.Post();  // a pending change the load drops
  table.LoadFrom(dataSet);
  EXPECT_EQ(table.ChangeCount(), 0u);
  EXPECT_EQ(table.Fields().size(), 3u);
  // The integer 41 is now decimal text, since the table's own field types win over those of the
  // dataset; for the same reason TXT is padded to 5 characters.
  EXPECT_EQ(table.FieldByName("ID").Value(), TFieldValue(std::string("41")));
  EXPECT_EQ(table.FieldByName("TXT").AsString(), "não  ");
  EXPECT_TRUE(table.FieldByName("DATA").IsNull());
}

TEST(MemTable, LoadFromAnEmptyDatasetLeavesTheTableOpenAndEmpty) {
  TMemTable table("t");
  table.LoadFrom(TDataSet(LogFields()));
  EXPECT_TRUE(table.Active());
  EXPECT_TRUE(table.Eof());
  // Record numbers count from 1, and 0 means that there is no current row. Reading a field then
  // gives NULL instead of an error.
  EXPECT_EQ(table.RecNo(), 0u);
  EXPECT_TRUE(table.FieldByName("ID").IsNull());
}

TEST(MemTable, MisuseEndsInAClearError) {
  TMemTable table = LoadedTable();
  // Has fields but is not opened yet, so that the first use of it below can fail for that reason.
  TMemTable closed("tLogEnvio", LogFields());
  TMemTable noKey("tNoKey", {{"A", TFieldType::String}});
  noKey.Open();
  AppendRow(table, 9, "x");
  // The calls share three tables and run in list order, so moving one can change its result. The
  // third leaves 't' in edit mode, which is why the fourth starts with Cancel. The append to
  // 'tLogEnvio' expects a closed table, the next call opens it, and the delete after that relies
  // on it being open and empty.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { table.FieldByName("NOME").SetValue(std::string("x")); },
       "Table 't': not in edit or insert mode (call Edit or Append first)"},
      {[&] { table.FieldByName("MISSING"); }, "Table 't': field 'MISSING' not found"},
      {[&] { table.Edit(); table.Next(); }, "Table 't': post or cancel the row being edited first"},
      {[&] { table.Cancel(); table.Edit(); table.FieldByName("ID").SetValue(std::string("1,0")); },
       "Table 't': Field 'ID' (decimal): '1,0' is not a decimal number"},
      {[&] { closed.Append(); }, "Table 'tLogEnvio': the table is not open"},
      {[&] { closed.Open(); closed.Edit(); }, "Table 'tLogEnvio': the table is empty: there is no row to edit"},
      {[&] { closed.Delete(); }, "Table 'tLogEnvio': the table is empty: there is no row to delete"},
      {[&] { TMemTable("empty").Open(); }, "Table 'empty': a table without fields cannot be opened"},
      {[&] { closed.LoadFrom(TDataSet({{"OTHER", TFieldType::Integer}})); },
       "Table 'tLogEnvio': no field in common with the dataset"},
      {[&] {
         noKey.Append();
         noKey.Post();
         // Without this commit the delete would cancel the pending insert and leave nothing to
         // send, so the missing key would not matter.
         noKey.CommitUpdates();
         noKey.Delete();
         noKey.GetDelta();
       },
       "Table 'tNoKey': no key field marks its rows, so its updates and deletes cannot be sent"},
  };
  for (const auto& [call, message] : cases) EXPECT_EQ(DataErrorOf(call), message);
}

}  // namespace
}  // namespace korvane
