// Package edits over HTTP on the demo seed (packages of 04 to 10/03/2024; 07/03 pending),
// on SQLite and PostgreSQL: ApplyChanges writing the package row, the send log and the
// stage rows' identifiers in one transaction, and the single-row readers.

#include "platform/common/Text.h"
#include "platform/data/FieldValue.h"
#include "server/traceability/KorvaneTestSupport.h"

#include <gmock/gmock.h>

#include <future>

namespace korvane::test {
namespace {

using ::testing::StartsWith;

// Posts delta lists to ApplyChanges and reads the rows back, through the server's readers or
// straight from the database as administrator. A delta list is a JSON object with one member per
// dataset, each holding field definitions and a list of inserts, updates or deletes; UpdateOne,
// MarkSent, LogInsert and LogDelta build that text. ExpectApplied and ExpectRefused post it and
// check the form of the reply, and Read with its wrappers turns a reader's reply into values by
// field name. Identifier columns get special care: once filled they must keep their value, whether
// the write comes as a delta or through RecordIntegrationId, which also needs a claim on the row's
// package.
constexpr const char* ApplyChangesContentType = "application/json;charset=UTF-8";

class PackageEditsTest : public TServerTest {
protected:
  // Only the day varies; the tests mostly edit the package of the 7th, which the seed leaves
  // pending.
  std::string Package(int day) { return PackageId(Erp(), 1, 2024, 3, day); }

  TServerReply Apply(const std::string& deltaList) {
    // The text is parsed first, so the list travels as a JSON object among the call's parameters
    // and not as a quoted string.
    return Server().Post("ApplyChanges", {TJsonValue::Parse(deltaList)});
  }

  void ExpectApplied(const std::string& deltaList) {
    const TServerReply reply = Apply(deltaList);
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    // Success carries no data: the whole body is compared, so anything in the result array would
    // fail the test.
    EXPECT_EQ(reply.Body, R"({"result":[]})");
  }

  // The 500 reply of a failed ApplyChanges; its body, the message.
  std::string ExpectRefused(const std::string& deltaList) {
    const TServerReply reply = Apply(deltaList);
    EXPECT_EQ(reply.Status, 500) << reply.Body;
    EXPECT_EQ(reply.Reason, "Server App Error (ApplyChanges)");
    // The body of a failure is the bare message, sent under the same JSON content type; the
    // charset matters because the messages hold accented letters.
    EXPECT_EQ(reply.Header("Content-Type"), ApplyChangesContentType);
    return reply.Body;
  }

  // The one dataset of a reader's reply: its field names in order and its first row by
  // field name (empty without rows).
  struct TReadRow {
    std::vector<std::string> Fields;
    std::map<std::string, TJsonValue> Values;
  };
  TReadRow Read(const std::string& method, const std::string& key, const std::string& dataSetName) {
    const TServerReply reply = Server().Call(method, {key});
    EXPECT_EQ(reply.Status, 200) << method << ": " << reply.Body;
    const TJsonValue dataSet = DataSetOf(reply, dataSetName);
    TReadRow read;
    // The field names are collected before the test for rows, so a reply without rows still gives
    // Fields while Values stays empty.
    for (const TJsonValue& field : dataSet.Get("fields").Items()) read.Fields.push_back(field.Get("name").AsString());
    if (dataSet.Get("rows").Size() == 0) return read;
    for (std::size_t i = 0; i < read.Fields.size(); ++i) {
      // A row is an array of values without names: the value at position i belongs to the field at
      // position i. at() throws when the row is shorter than the field list.
      read.Values[read.Fields[i]] = dataSet.Get("rows").Items().front().Items().at(i);
    }
    return read;
  }
  std::map<std::string, TJsonValue> ReadRow(const std::string& method, const std::string& key,
                                            const std::string& dataSetName) {
    // An empty map means that no row was found. Callers that use [] on the map get a default value
    // for a name that is not there, so a misspelt field name does not fail by itself.
    return Read(method, key, dataSetName).Values;
  }

  std::map<std::string, TJsonValue> PackageRow(const std::string& package) {
    return ReadRow("PacotePendente", package, "tPacotePendente");
  }

  // The next value of the send-log sequence, through GetSequence.
  std::string NextLogKey() {
    // Each call takes a new value from the sequence, so two calls give two keys that can go into
    // one list.
    const TServerReply reply = Server().Call("GetSequence", {"talvor_pec.sq_tb_apuracao_logenvio"});
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    // Kept as text because the key columns are declared with 38 digits, more than a 64-bit integer
    // can hold.
    return DataSetOf(reply, "tSequence").Get("rows").Items().at(0).Items().at(0).NumberText();
  }

  // The lowest key of a table's rows (of those that match `condition` when given; "" when
  // there is none), read as the administrator.
  std::string FirstKey(const std::string& table, const std::string& key, const std::string& condition = "") {
    // MIN gives one row even when nothing matches, holding NULL, so row 0 can always be read and
    // the NULL becomes "" below.
    TQuery query("SELECT MIN(" + key + ") AS v FROM " + table + (condition.empty() ? "" : " WHERE " + condition),
                 {{"v", TFieldType::Decimal, 38}});
    const TFieldValue value = query.Open(*Erp().Admin()).Value(0, "v");
    // A field declared as Decimal holds its value as a string; std::get would throw for any other
    // type.
    return IsNull(value) ? std::string() : std::get<std::string>(value);
  }
};

std::string Text(const TJsonValue& value) {
  // NULL becomes "<null>", which keeps it apart from an empty string in a comparison. What is
  // neither NULL nor a string is read as a number, so the function suits only these three kinds.
  return value.IsNull() ? "<null>" : value.IsString() ? value.AsString() : value.NumberText();
}

// A delta list of one delta that updates one row: its key and the given new values.
std::string UpdateOne(const std::string& delta, const std::string& keyField, const std::string& key,
                      const std::string& fields, const std::string& newValues) {
  // The key under "old" finds the row and "new" holds what is written. key, fields and newValues
  // go in as raw JSON, so the caller supplies the quotes, and fields must not be empty because a
  // comma stands before it. MarkSent("42") gives "old":{"ID_TB_APURACAO":42} and
  // "new":{"ENVIADO":1}.
  return R"({")" + delta + R"(":{"fields":[{"name":")" + keyField + R"(","type":"decimal","key":true,"required":true},)" +
         fields + R"(],"changes":[{"kind":"update","old":{")" + keyField + R"(":)" + key + R"(},"new":{)" + newValues +
         "}}]}}";
}

std::string MarkSent(const std::string& package, const std::string& delta = "tPacotePendente") {
  // The delta name is a parameter so that a test can send the same valid change under a name the
  // server does not know.
  return UpdateOne(delta, "ID_TB_APURACAO", package, R"({"name":"ENVIADO","type":"decimal","size":1})",
                   R"("ENVIADO":1)");
}

// A send-log row insert for a package.
std::string LogInsert(const std::string& key, const std::string& package, const std::string& mensagem) {
  // Gives a single change object, to be joined with others by commas and wrapped by LogDelta.
  // mensagem is placed between quotes as it is, so it must hold no quote or backslash.
  return R"({"kind":"insert","new":{"ID_TB_APURACAO_LOGENVIO":)" + key + R"(,"ID_TB_APURACAO":)" + package +
         R"(,"DATA":"2024-03-07T14:05:09.123","PROCESSO":"Caixas","CODIGO_ERRO":422,"STATUS":"Erro","MENSAGEM":")" +
         mensagem + R"("}})";
}

std::string LogDelta(const std::string& changes) {
  // Defines the seven fields that LogInsert fills, in the order in which the LogEnvio reader
  // returns them. A delete in the same list needs only the key among them.
  return R"({"tLogEnvio":{"fields":[)"
         R"({"name":"ID_TB_APURACAO_LOGENVIO","type":"decimal","size":38,"key":true,"required":true},)"
         R"({"name":"ID_TB_APURACAO","type":"decimal","size":38},{"name":"DATA","type":"datetime"},)"
         R"({"name":"PROCESSO","type":"string","size":40},{"name":"CODIGO_ERRO","type":"decimal","size":5},)"
         R"({"name":"STATUS","type":"string","size":20},{"name":"MENSAGEM","type":"string","size":2000}],)"
         R"("changes":[)" +
         changes + "]}}";
}

TEST_P(PackageEditsTest, MarkingAPackageSentIsReadBackByPacotePendente) {
  const std::string package = Package(7);
  // The package must start without ENVIADO, or the 1 read back later would prove nothing.
  ASSERT_TRUE(PackageRow(package)["ENVIADO"].IsNull());
  // fields and values grow side by side: a column needs its definition in one and its value in the
  // other, so the loops below extend both.
  std::string fields = R"({"name":"ENVIADO","type":"decimal","size":1},{"name":"DATA_ENVIO","type":"datetime"},)"
                       R"({"name":"USUARIO_ENVIO","type":"string","size":60},{"name":"LOG_ENVIO","type":"memo"})";
  // The log is itself JSON, carried as a string inside JSON, hence the backslashes before its
  // quotes. The reader must give it back without them.
  std::string values = R"("ENVIADO":1,"DATA_ENVIO":"2024-03-08T06:30:15.250","USUARIO_ENVIO":"ana@plant.test",)"
                       R"("LOG_ENVIO":"{\"escalas\":\"ok\",\"mensagem\":\"Envio concluído\"}")";
  for (const char* flag : {"INTEGRACAO_ESCALA", "INTEGRACAO_ANIMAIS", "INTEGRACAO_DESOSSAS", "INTEGRACAO_PROCESSADOS",
                           "INTEGRACAO_CAIXAS", "INTEGRACAO_MOVIMENTACAO"}) {
    fields += R"(,{"name":")" + std::string(flag) + R"(","type":"decimal","size":1})";
    values += R"(,")" + std::string(flag) + R"(":1)";
  }
  for (const char* id : {"ID_INTEGRACAO_ESCALA", "ID_INTEGRACAO_ANIMAIS", "ID_INTEGRACAO_DESOSSAS"}) {
    fields += R"(,{"name":")" + std::string(id) + R"(","type":"string","size":200})";
    // "ID_INTEGRACAO_" is 14 characters long, so substr(14) leaves the last part:
    // ID_INTEGRACAO_DESOSSAS gives "id-DESOSSAS-7". The three columns get different values, so a
    // mix-up between them would show.
    values += R"(,")" + std::string(id) + R"(":"id-)" + std::string(id).substr(14) + R"(-7")";
  }
  ExpectApplied(UpdateOne("tPacotePendente", "ID_TB_APURACAO", package, fields, values));

  std::map<std::string, TJsonValue> row = PackageRow(package);
  EXPECT_EQ(Text(row["ENVIADO"]), "1");
  // The milliseconds must survive the way through the database on every engine.
  EXPECT_EQ(Text(row["DATA_ENVIO"]), "2024-03-08T06:30:15.250");
  EXPECT_EQ(Text(row["USUARIO_ENVIO"]), "ana@plant.test");
  EXPECT_EQ(Text(row["LOG_ENVIO"]), R"({"escalas":"ok","mensagem":"Envio concluído"})");
  EXPECT_EQ(Text(row["INTEGRACAO_MOVIMENTACAO"]), "1");
  EXPECT_EQ(Text(row["ID_INTEGRACAO_DESOSSAS"]), "id-DESOSSAS-7");
  EXPECT_EQ(Text(row["DATA_APURACAO"]), "2024-03-07T00:00:00.000");  // untouched
  // Takes the first column of the list of sent packages and expects this package in front.
  const std::vector<TJsonValue> sent = Column(DataSetOf(Server().Call("PacotesEnviados", {"1"}), "tPacotesEnviados"), 0);
  EXPECT_EQ(Text(sent.front()), package);
}

// A send log of megabytes, as ASCII JSON text full of escapes, written over the one a send
// that stopped half-way left (the change's old value), is stored as it was sent.
TEST_P(PackageEditsTest, AWriteBackOfMegabytesOverAnOlderLogIsStoredByteForByte) {
  const std::string package = Package(7);
  // In a raw string the backslashes are real characters, so the text already contains escapes and
  // each of them is escaped once more on the way to the server.
  std::string piece = R"({"request_animais":{"nome":"Acém \"maturado\" \\ 1/2","lote":"nº 7\n","ok":true}},)";
  // The loops add whole pieces until the limits are reached: log has at least 1,572,864 bytes and
  // older at least 1,126,400, each exceeding its limit by less than one piece before the ending is
  // added to log.
  std::string older;
  std::string log = "[";
  while (log.size() < 1536 * 1024) log += piece;
  while (older.size() < 1100 * 1024) older += piece;
  log += "\xF0\x9F\x98\x80]";
  // Built from JSON values instead of joined text, so that the quotes and backslashes in the logs
  // are escaped by the serializer.
  TJsonValue change = TJsonValue::Object();
  change.Append("kind", TJsonValue::String("update"));
  // The reference points into change. It is filled completely before change gets its next member
  // and is later moved away, so it is never used on an altered object.
  TJsonValue& old = change.Append("old", TJsonValue::Object());
  old.Append("ID_TB_APURACAO", TJsonValue::Number(package));
  // This old log is made up here and was never stored in the row, yet the change has to succeed:
  // the old value of a column that is no key need not match.
  old.Append("LOG_ENVIO", TJsonValue::String(older));
  change.Append("new", TJsonValue::Object()).Append("LOG_ENVIO", TJsonValue::String(log));
  TJsonValue delta = TJsonValue::Parse(
      R"({"fields":[{"name":"ID_TB_APURACAO","type":"decimal","key":true,"required":true},)"
      R"({"name":"LOG_ENVIO","type":"memo"}],"changes":[]})");
  // The list has to be present in the parsed text, though empty, as Find looks up an existing
  // member and its result is used directly.
  delta.Find("changes")->Add(std::move(change));
  TJsonValue deltaList = TJsonValue::Object();
  deltaList.Append("tPacotePendente", std::move(delta));

  const TServerReply reply = Server().Post("ApplyChanges", {std::move(deltaList)});
  // Cut to 300 characters, so that a failure does not print a body that may be very long.
  ASSERT_EQ(reply.Status, 200) << reply.Body.substr(0, 300);
  const std::string stored = Text(PackageRow(package)["LOG_ENVIO"]);
  EXPECT_EQ(stored.size(), log.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts of more than a megabyte.
  // The sizes checked before give a first hint of what differs.
  EXPECT_TRUE(stored == log) << "the stored log differs from the one sent";
}

// Another writer holds the SQLite ERP (the whole file): ApplyChanges waits for it, within
// the busy time-out, rather than failing at once with "database is locked".
TEST_P(PackageEditsTest, ApplyChangesWaitsForAnotherWriterOfTheSqliteFile) {
  if (Engine() != TEngine::Sqlite) GTEST_SKIP() << "PostgreSQL locks rows, not the database";
  const std::string package = Package(7);
  auto writer = Erp().Admin();
  // Begins the transaction that blocks the call below. It has to be open before the other thread
  // starts, or the call could finish without meeting a lock.
  writer->BeginWrite();
  // Sets the column to its own value and touches the package of the 8th, not the 7th. The two
  // writers share no row, so the wait can only come from the lock on the file.
  writer->Execute("UPDATE talvor_pec.tb_apuracao SET enviado = enviado WHERE id_tb_apuracao = :id",
                  {{"id", ParseInteger(Package(8)).value()}});
  // std::launch::async forces a thread of its own. With the default policy the call might be
  // deferred until get(), and wait_for would then report deferred and not a time-out.
  auto applied = std::async(std::launch::async, [&] {
    return Server().Post("ApplyChanges", {TJsonValue::Parse(MarkSent(package))});
  });
  // A call that does not wait is answered while the writer still holds the ERP.
  ASSERT_EQ(applied.wait_for(std::chrono::seconds(1)), std::future_status::timeout) << applied.get().Body;
  // Has to come before get(): the call waits for this writer, and the test would otherwise wait
  // for the call until its busy time-out ran out.
  writer->Rollback();
  const TServerReply reply = applied.get();
  EXPECT_EQ(reply.Status, 200) << reply.Body;
  EXPECT_EQ(Text(PackageRow(package)["ENVIADO"]), "1");
}

TEST_P(PackageEditsTest, SendLogRowsWithKeysFromGetSequence) {
  const std::string package = Package(7);
  ExpectApplied("{}");  // an empty list commits an empty transaction
  // Both keys are fetched before the list is built, as the client supplies the key of each
  // inserted row itself.
  const std::string first = NextLogKey();
  const std::string second = NextLogKey();
  ExpectApplied(LogDelta(LogInsert(first, package, "CNPJ inválido") + "," + LogInsert(second, package, "Caixa duplicada")));

  const TJsonValue log = DataSetOf(Server().Call("LogEnvio", {package}), "tLogEnvio");
  ASSERT_EQ(log.Get("rows").Size(), 2u) << log.ToString();
  // The whole row is compared as JSON, which fixes the order of the columns and their types as
  // well: 422 is a number, while the date is text with milliseconds.
  EXPECT_EQ(log.Get("rows").Items()[0], TJsonValue::Parse("[" + first + "," + package +
                                                          R"(,"2024-03-07T14:05:09.123","Caixas",422,"Erro","CNPJ inválido"])"));
  // The rows are expected in the order of their keys, which is also the order in which they were
  // inserted.
  EXPECT_EQ(Text(log.Get("rows").Items()[1].Items()[0]), second);
  EXPECT_EQ(Text(log.Get("rows").Items()[1].Items()[6]), "Caixa duplicada");
}

// Each list fails as a whole: the reply names every failed change, and nothing of the
// list, not even the valid delta in front of it, remains.
TEST_P(PackageEditsTest, AFailingListWritesNothing) {
  const std::string package = Package(7);
  // A fresh key makes the first insert of the log case valid, so that the second one fails only
  // because it repeats the key.
  const std::string logKey = NextLogKey();
  const std::string markSent = MarkSent(package);
  // Drops the closing brace of the list and adds a comma: {"tPacotePendente":{...}} becomes
  // {"tPacotePendente":{...}, and the case appends another member together with the missing brace.
  const std::string validThen = markSent.substr(0, markSent.size() - 1) + ",";  // another member follows
  struct TCase {
    std::string Name;
    std::string DeltaList;
    std::vector<std::string> Lines;  // of the message; a line ending in "…" is a prefix
  } cases[] = {
      {"unknown delta after a valid one", validThen + R"("tNope":{"fields":[],"changes":[]}})",
       {"ApplyChanges: ID de Tabela não encontrado tNope"}},
      {"name differing only in case",
       MarkSent(package, "tpacotependente"), {"ApplyChanges: ID de Tabela não encontrado tpacotependente"}},
      {"column name that is no field of the query",
       UpdateOne("tPacotePendente", "ID_TB_APURACAO", package,
                 R"({"name":"ENVIADO","type":"decimal","size":1},{"name":"ENVIADO = 1 WHERE 1 = 1; --","type":"decimal"})",
                 R"("ENVIADO":1,"ENVIADO = 1 WHERE 1 = 1; --":1)"),
       {"EDataError tPacotePendente: change 1: 'ENVIADO = 1 WHERE 1 = 1; --' is not a column of TALVOR_PEC.TB_APURACAO"}},
      {"every change of the failing delta is tried",
       LogDelta(LogInsert(logKey, package, "a") + "," + LogInsert(logKey, package, "same key") +
                R"(,{"kind":"delete","old":{"ID_TB_APURACAO_LOGENVIO":-5}})"),
       {"EDbError tLogEnvio: change 2: …",
        "ERowNotFound tLogEnvio: change 3: No row of talvor_pec.tb_apuracao_logenvio has ID_TB_APURACAO_LOGENVIO = -5"}},
      {"a box row's second production date is no column of its own",
       UpdateOne("tCaixasUpd", "ID_TB_AP_PROD_CAIXAS", FirstKey("talvor_pec.tb_ap_prod_caixas", "id_tb_ap_prod_caixas"),
                 R"({"name":"DT_PRODUCAO_1","type":"datetime"})", R"("DT_PRODUCAO_1":"2024-01-01T00:00:00.000")"),
       {"EDataError tCaixasUpd: change 1: The change writes no column of TALVOR_PEC.TB_AP_PROD_CAIXAS"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string message = ExpectRefused(c.DeltaList);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= message.size();) {
      // Without a further line break find gives npos, which min turns into the end of the text.
      // For "ab\ncd" the pairs of start and end are 0 and 2, then 3 and 5; start becomes 6 and the
      // loop stops. A line break at the very end would add an empty line and so fail the count
      // below.
      const std::size_t end = std::min(message.find('\n', start), message.size());
      lines.push_back(message.substr(start, end - start));
      start = end + 1;
    }
    // Must be fatal, since the loop below uses the same index for the expected lines.
    ASSERT_EQ(lines.size(), c.Lines.size()) << message;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& expected = c.Lines[i];
      if (expected.ends_with("…")) {
        // The ellipsis takes several bytes in UTF-8, so its own size is subtracted instead of 1.
        EXPECT_THAT(lines[i], StartsWith(expected.substr(0, expected.size() - std::string("…").size())));
      } else {
        EXPECT_EQ(lines[i], expected);
      }
    }
  }
  // Checked once after all cases. Some lists held a valid ENVIADO of 1 or a valid first log row,
  // so a partial write by any of them would show here.
  EXPECT_TRUE(PackageRow(package)["ENVIADO"].IsNull());
  EXPECT_EQ(DataSetOf(Server().Call("LogEnvio", {package}), "tLogEnvio").Get("rows").Size(), 0u);
}

// An update or delete whose key matches no row fails instead of reporting success, on
// every table the client may change.
TEST_P(PackageEditsTest, ChangesOfAMissingRowFail) {
  // Table is spelled as the server's message spells it, in capitals for some deltas and in small
  // letters for others, because the message is compared in full.
  struct TCase {
    std::string Delta, Key, Table, Field;
  } cases[] = {
      {"tPacotePendente", "ID_TB_APURACAO", "TALVOR_PEC.TB_APURACAO", R"("USUARIO_ENVIO":"ana")"},
      {"tInconsistencias", "ID_TB_APURACAO_INCONSISTENCIA", "talvor_pec.tb_apuracao_inconsistencia", R"("PROCESSO":"x")"},
      {"tLogEnvio", "ID_TB_APURACAO_LOGENVIO", "talvor_pec.tb_apuracao_logenvio", R"("STATUS":"Erro")"},
      {"tProcessadosUpd", "ID_TB_AP_PROD_PROCES", "TALVOR_PEC.TB_AP_PROD_PROCES", R"("ID_INTEGRACAO_PROCESSO":"p")"},
      {"tCaixasUpd", "ID_TB_AP_PROD_CAIXAS", "TALVOR_PEC.TB_AP_PROD_CAIXAS", R"("ID_INTEGRACAO_CAIXAS":"c")"},
      {"tMoviPedidoUpd", "ID_TB_AP_MOVI_PEDIDO", "TALVOR_PEC.TB_AP_MOVI_PEDIDO", R"("ID_INTEGRACAO_MOVIMENTACAO":"m")"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Delta);
    // Cuts the name out of the JSON member: in "USUARIO_ENVIO":"ana" the second quote stands at
    // position 14, so 13 characters are taken from position 1.
    const std::string field = c.Field.substr(1, c.Field.find('"', 1) - 1);
    const std::string fieldDef = R"({"name":")" + field + R"(","type":"string","size":20})";
    // 987654321 is a well-formed key that matches no row. Changes are counted from 1 in the
    // message.
    EXPECT_EQ(ExpectRefused(UpdateOne(c.Delta, c.Key, "987654321", fieldDef, c.Field)),
              "ERowNotFound " + c.Delta + ": change 1: No row of " + c.Table + " has " + c.Key + " = 987654321");
  }
  // Written out by hand because UpdateOne builds only updates; a delete has the key under "old"
  // and no "new".
  EXPECT_EQ(ExpectRefused(R"({"tLogEnvio":{"fields":[{"name":"ID_TB_APURACAO_LOGENVIO","type":"decimal","key":true}],)"
                          R"("changes":[{"kind":"delete","old":{"ID_TB_APURACAO_LOGENVIO":987654321}}]}})"),
            "ERowNotFound tLogEnvio: change 1: No row of talvor_pec.tb_apuracao_logenvio has ID_TB_APURACAO_LOGENVIO = "
            "987654321");
}

// The three readers give one row by key (none for an unknown key), and the identifier the
// service returned goes back through their delta. Their field lists are checked with the
// catalogue's (CatalogueTest.FieldListsOfEveryDataset).
TEST_P(PackageEditsTest, StageRowReadersAndTheirIdentifiers) {
  struct TCase {
    std::string Method, DataSet, Table, Key, Identifier;
  } cases[] = {
      {"ProcessadosUpd", "tProcessadosUpd", "talvor_pec.tb_ap_prod_proces", "ID_TB_AP_PROD_PROCES",
       "ID_INTEGRACAO_PROCESSO"},
      {"CaixasUpd", "tCaixasUpd", "talvor_pec.tb_ap_prod_caixas", "ID_TB_AP_PROD_CAIXAS", "ID_INTEGRACAO_CAIXAS"},
      {"MoviPedidoUpd", "tMoviPedidoUpd", "talvor_pec.tb_ap_movi_pedido", "ID_TB_AP_MOVI_PEDIDO",
       "ID_INTEGRACAO_MOVIMENTACAO"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Method);
    // Needs a row whose identifier is still NULL, as a filled one would refuse the new value
    // written below.
    const std::string key = FirstKey(c.Table, c.Key, c.Identifier + " IS NULL");
    ASSERT_FALSE(key.empty()) << "the demo seed has no row without identifier in " << c.Table;
    std::map<std::string, TJsonValue> row = ReadRow(c.Method, key, c.DataSet);
    EXPECT_EQ(Text(row[c.Key]), key);

    const std::string identifier = "a1b2c3d4-" + c.Method;
    ExpectApplied(UpdateOne(c.DataSet, c.Key, key, R"({"name":")" + c.Identifier + R"(","type":"string","size":200})",
                            R"(")" + c.Identifier + R"(":")" + identifier + R"(")"));
    std::map<std::string, TJsonValue> after = ReadRow(c.Method, key, c.DataSet);
    EXPECT_EQ(Text(after[c.Identifier]), identifier);
    // Puts the earlier identifier back into the copy, so that one comparison of the two maps
    // covers all the other columns the reader returns.
    after[c.Identifier] = row[c.Identifier];
    EXPECT_EQ(after, row) << "only the identifier changes";

    // An unknown key is not an error for a reader: the status is 200, which Read checks, and the
    // dataset has no rows.
    EXPECT_TRUE(ReadRow(c.Method, "987654321", c.DataSet).empty());
  }
  std::map<std::string, TJsonValue> box =
      ReadRow("CaixasUpd", FirstKey("talvor_pec.tb_ap_prod_caixas", "ID_TB_AP_PROD_CAIXAS"), "tCaixasUpd");
  // The reader returns the production date a second time under another name. That name can be read
  // but not written, as the last case of AFailingListWritesNothing shows.
  EXPECT_EQ(box["DT_PRODUCAO_1"], box["DT_PRODUCAO"]);
  // Without this check two NULLs would satisfy the comparison above.
  EXPECT_FALSE(box["DT_PRODUCAO"].IsNull());
}

// An identifier the traceability service handed out is written once: another value over
// it means the row changed during the send, and the whole list is refused.
TEST_P(PackageEditsTest, RecordedIdentifiersAreNotOverwritten) {
  const std::string package = Package(7);
  const auto setHeld = [&](const std::string& table, const std::string& column, const std::string& key,
                           const std::string& keyValue, const TDbParamValue& held) {
    // Writes as administrator, past the server, because the server itself would refuse to replace
    // an identifier. A std::monostate stores NULL.
    Erp().Admin()->Execute("UPDATE " + table + " SET " + column + " = :held WHERE " + key + " = :key",
                           {{"held", held}, {"key", ParseInteger(keyValue).value()}});
  };
  // Changes ENVIADO along with the identifier, so that a refusal can be seen to drop the harmless
  // half of the change too. json goes in as it is: quoted text or null.
  const auto writeEscala = [&](const std::string& json) {
    return UpdateOne("tPacotePendente", "ID_TB_APURACAO", package,
                     R"({"name":"ENVIADO","type":"decimal","size":1},)"
                     R"({"name":"ID_INTEGRACAO_ESCALA","type":"string","size":200})",
                     R"("ENVIADO":1,"ID_INTEGRACAO_ESCALA":)" + json);
  };
  // NULL, empty text and blanks all count as no identifier yet, and repeating the stored value is
  // accepted. Only a different value is refused, and writing NULL over an identifier counts as
  // different: the message shows it as ''.
  struct TCase {
    std::string Name;
    TDbParamValue Held;
    std::string Written;  // JSON
    std::string Refusal;  // "" when the change is applied
  } cases[] = {
      {"NULL to an identifier", std::monostate{}, R"("esc-1")", ""},
      {"empty to an identifier", std::string(), R"("esc-1")", ""},
      {"blanks to an identifier", std::string("   "), R"("esc-1")", ""},
      {"the same identifier again", std::string("esc-1"), R"("esc-1")", ""},
      {"another identifier", std::string("esc-1"), R"("esc-2")", "'esc-1', not 'esc-2'"},
      {"NULL over an identifier", std::string("esc-1"), "null", "'esc-1', not ''"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    setHeld("talvor_pec.tb_apuracao", "id_integracao_escala", "id_tb_apuracao", package, c.Held);
    // An accepted case leaves ENVIADO at 1, so it is cleared before each case; otherwise the check
    // after a refusal would find the value of an earlier one.
    setHeld("talvor_pec.tb_apuracao", "enviado", "id_tb_apuracao", package, std::monostate{});
    if (c.Refusal.empty()) {
      ExpectApplied(writeEscala(c.Written));
      // The literal fits all accepted cases, since each of them writes esc-1.
      EXPECT_EQ(Text(PackageRow(package)["ID_INTEGRACAO_ESCALA"]), "esc-1");
      continue;
    }
    EXPECT_EQ(ExpectRefused(writeEscala(c.Written)),
              "EValueAlreadyRecorded tPacotePendente: change 1: The row changed during the send: ID_INTEGRACAO_ESCALA "
              "of TALVOR_PEC.TB_APURACAO with ID_TB_APURACAO = " + package + " already holds " + c.Refusal);
    std::map<std::string, TJsonValue> row = PackageRow(package);
    EXPECT_EQ(Text(row["ID_INTEGRACAO_ESCALA"]), "esc-1");
    EXPECT_TRUE(row["ENVIADO"].IsNull()) << "nothing of the change is written";
  }

  // Every identifier column of every table the client writes is guarded.
  struct TColumn {
    // ID_INTEGRACAO_ESCALA is missing from the list because the cases above have already tested
    // it.
    std::string Delta, Table, Key, Column;
  } columns[] = {
      {"tPacotePendente", "talvor_pec.tb_apuracao", "ID_TB_APURACAO", "ID_INTEGRACAO_ANIMAIS"},
      {"tPacotePendente", "talvor_pec.tb_apuracao", "ID_TB_APURACAO", "ID_INTEGRACAO_DESOSSAS"},
      {"tProcessadosUpd", "talvor_pec.tb_ap_prod_proces", "ID_TB_AP_PROD_PROCES", "ID_INTEGRACAO_PROCESSO"},
      {"tCaixasUpd", "talvor_pec.tb_ap_prod_caixas", "ID_TB_AP_PROD_CAIXAS", "ID_INTEGRACAO_CAIXAS"},
      {"tMoviPedidoUpd", "talvor_pec.tb_ap_movi_pedido", "ID_TB_AP_MOVI_PEDIDO", "ID_INTEGRACAO_MOVIMENTACAO"},
  };
  for (const TColumn& c : columns) {
    SCOPED_TRACE(c.Column);
    const std::string key = c.Delta == "tPacotePendente" ? package : FirstKey(c.Table, c.Key);
    // Sets the stored value directly, so the row may be any of its table, whether it had an
    // identifier before or not.
    setHeld(c.Table, c.Column, c.Key, key, std::string("held"));
    const std::string message =
        ExpectRefused(UpdateOne(c.Delta, c.Key, key, R"({"name":")" + c.Column + R"(","type":"string","size":200})",
                                R"(")" + c.Column + R"(":"other")"));
    // The comparison stops before the table's name and resumes at the key, because the message may
    // spell the table in other letters than the list above.
    EXPECT_THAT(message, StartsWith("EValueAlreadyRecorded " + c.Delta + ": change 1: The row changed during the send: " +
                                    c.Column + " of "));
    EXPECT_THAT(message, ::testing::EndsWith(" = " + key + " already holds 'held', not 'other'"));
  }
}

// RecordIntegrationId writes what a delta of the stage's row with the identifier alone
// writes, in one call: the identifier once, nothing else of the row, committed when the
// call answers (the administrator's own connection reads it at once).
TEST_P(PackageEditsTest, RecordIntegrationIdWritesAnElementsIdentifierOnce) {
  struct TStageRow {
    std::string Stage, Method, DataSet, Table, Key, Column;
  } stages[] = {
      {"processados", "ProcessadosUpd", "tProcessadosUpd", "talvor_pec.tb_ap_prod_proces", "ID_TB_AP_PROD_PROCES",
       "ID_INTEGRACAO_PROCESSO"},
      {"caixas", "CaixasUpd", "tCaixasUpd", "talvor_pec.tb_ap_prod_caixas", "ID_TB_AP_PROD_CAIXAS",
       "ID_INTEGRACAO_CAIXAS"},
      {"movimentacoes", "MoviPedidoUpd", "tMoviPedidoUpd", "talvor_pec.tb_ap_movi_pedido", "ID_TB_AP_MOVI_PEDIDO",
       "ID_INTEGRACAO_MOVIMENTACAO"},
  };
  // The record goes with the claim of the row's package, as a send makes it.
  const auto packageOf = [&](const TStageRow& s, const std::string& key) {
    // A movement row carries its package itself, while the processed and box rows reach it through
    // their tb_ap_prod row. X is the alias of the stage's table in the query below.
    const std::string join = s.Stage == "movimentacoes" ? "X.id_tb_apuracao"
                                                        : "(SELECT P.id_tb_apuracao FROM talvor_pec.tb_ap_prod P"
                                                          " WHERE P.id_tb_ap_prod = X.id_tb_ap_prod)";
    TQuery query("SELECT " + join + " AS v FROM " + s.Table + " X WHERE X." + s.Key + " = :k",
                 {{"v", TFieldType::Decimal, 38}});
    query.SetParam("k", ParseInteger(key).value());
    return ValueToText(query.Open(*Erp().Admin()).Value(0, "v"));
  };
  // Shared by the two lambdas below: take sets them and record sends them, so take has to run
  // before the first record.
  std::string package, claim;
  const auto take = [&](const std::string& of) {
    // Has to happen before package is overwritten, as the release needs the old number. It also
    // matters when two stages use the same package: a claim still live would leave the new request
    // with an empty identifier.
    if (!claim.empty()) Server().Call("ReleasePackage", {package, claim});
    package = of;
    const TServerReply reply = Server().Call("ClaimPackage", {package, "teste", "", "pc-1", "1", "0"});
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    claim = reply.Result().Get("claim").AsString();
  };
  const auto record = [&](const std::string& stage, const std::string& key, const std::string& identifier) {
    return Server().Post("RecordIntegrationId",
                         {TJsonValue::String(stage), TJsonValue::Parse(key), TJsonValue::String(identifier),
                          TJsonValue::Parse(package), TJsonValue::String(claim)});
  };
  const auto held = [&](const TStageRow& s, const std::string& key) {
    // Reads the column past the server, so the check does not depend on the reader whose reply is
    // compared at the end.
    TQuery query("SELECT " + s.Column + " AS v FROM " + s.Table + " WHERE " + s.Key + " = :k",
                 {{"v", TFieldType::String, 200}});
    query.SetParam("k", ParseInteger(key).value());
    return ValueToText(query.Open(*Erp().Admin()).Value(0, "v"));
  };
  for (const TStageRow& s : stages) {
    SCOPED_TRACE(s.Stage);
    const std::string key = FirstKey(s.Table, s.Key, s.Column + " IS NULL");
    ASSERT_FALSE(key.empty()) << "the demo seed has no row without identifier in " << s.Table;
    take(packageOf(s, key));
    const std::map<std::string, TJsonValue> before = ReadRow(s.Method, key, s.DataSet);
    const std::string identifier = "a1b2c3d4-" + s.Stage;
    // The order of the cases matters: the first one stores the identifier that the second repeats
    // and the third tries to replace. The last uses a key without a row, and the answer is about
    // the package, since such a row belongs to none.
    struct TCase {
      std::string Name, Key, Identifier;
      std::string Refusal;  // the reply's body; "" when the call records
    } cases[] = {
        {"into a row without identifier", key, identifier, ""},
        {"the same identifier again", key, identifier, ""},
        {"another identifier", key, "other",
         "EValueAlreadyRecorded " + s.DataSet + ": change 1: The row changed during the send: " + s.Column + " of " +
             Upper(s.Table) + " with " + s.Key + " = " + key + " already holds '" + identifier + "', not 'other'"},
        {"a row that does not exist", "987654321", identifier,
         "A linha 987654321 não é do pacote " + package + ", o pacote reservado por este envio."},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      const TServerReply reply = record(s.Stage, c.Key, c.Identifier);
      if (c.Refusal.empty()) {
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        EXPECT_EQ(reply.Body, R"({"result":[]})");
      } else {
        EXPECT_EQ(reply.Status, 500);
        EXPECT_EQ(reply.Reason, "Server App Error (RecordIntegrationId)");
        EXPECT_EQ(reply.Header("Content-Type"), ApplyChangesContentType);
        EXPECT_EQ(reply.Body, c.Refusal);
      }
      // Holds after each case, refused ones included. It reads the stage's real row even when the
      // case named a row that does not exist.
      EXPECT_EQ(held(s, key), identifier);
    }
    std::map<std::string, TJsonValue> after = ReadRow(s.Method, key, s.DataSet);
    // before is constant, so at() is used; it throws if the reader did not return the column.
    after[s.Column] = before.at(s.Column);
    EXPECT_EQ(after, before) << "only the identifier changes";
  }
  // Takes a live claim on the package, so that the refusal below is about the stage's name and not
  // about a missing claim.
  take(Package(7));
  const TServerReply wholeArray = record("escalas", Package(7), "x");
  EXPECT_EQ(wholeArray.Status, 500);
  EXPECT_EQ(wholeArray.Body,
            "RecordIntegrationId: 'escalas' is no per-element stage (processados, caixas, movimentacoes)");
}

INSTANTIATE_TEST_SUITE_P(Engines, PackageEditsTest, AllEnginesAndOdbc, EngineParamName);

}  // namespace
}  // namespace korvane::test
