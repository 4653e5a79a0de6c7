// TMeridel.updateNotificacao over real HTTP on SQLite and PostgreSQL: the stored row and
// attachment, the key from the sequence, and every refusal storing nothing.

#include "MeridelTestSupport.h"

#include "platform/common/Text.h"
#include "platform/data/Base64.h"
#include "platform/db/Query.h"

namespace korvane::test {
namespace {

// Posts notification messages to updateNotificacao in a logged-in session, then reads the tables
// back as the administrator, so the stored state is checked and not just the reply. Each test
// starts from the same valid message and changes single members on copies of it. The exact row
// counts need a database that holds no notifications when a test begins.
class NotificacaoTest : public TMeridelTest {
protected:
  // A request with every kind of field, a key and creation values the server overrides,
  // and no attachment.
  static TJsonValue Mensagem() {
    // The two attachment members are present but empty, which is the accepted way to send no
    // attachment; leaving either out is refused. In this raw string \n is a JSON escape, so the
    // parsed message holds a real line break.
    return TJsonValue::Parse(R"({
      "id_notificacao": 999999, "id_processo_notificacao": 12, "tipo": "E", "tabela": "TB_APURACAO",
      "chave": 1042, "remetente": "korvane@plant.test", "destinatario": "sif@plant.test",
      "assunto": "Pacote enviado", "mensagem": "Linha 1\nLinha 2 – ação", "codigo_empresa": 1,
      "data_envio": "2024-03-05 10:11:12", "usuario_criacao": "OUTRO", "enviado": 1, "prioridade": 3,
      "upload_file": "", "nome_arquivo": ""})");
  }
  static TJsonValue With(TJsonValue object, const std::string& member, TJsonValue value) {
    // The object is taken by value, so the caller's message stays unchanged and one base can serve
    // many cases.
    object.Set(member, std::move(value));
    return object;
  }
  static TJsonValue Without(TJsonValue object, const std::string& member) {
    // Removes the member altogether, which the server treats differently from an empty string.
    std::erase_if(object.Members(), [&](const TJsonValue::TMember& m) { return m.first == member; });
    return object;
  }

  TServerReply Post(const TJsonValue& mensagem, const std::string& session) {
    TCallOptions options = Meridel(session);
    return Server().Post("updateNotificacao", {mensagem}, options);
  }

  TDataSet Rows(const std::string& sql, std::vector<TFieldDef> fields) {
    // The field list decides the type each value comes back in. The std::get calls must match it,
    // or they throw: decimals are read as strings, integers as std::int64_t.
    return TQuery(sql, std::move(fields)).Open(*Erp().Admin());
  }
  std::size_t Count(const std::string& table) {
    // An aggregate without GROUP BY returns one row even for an empty table, so the first row is
    // there to read.
    return static_cast<std::size_t>(
        std::get<std::int64_t>(Rows("SELECT count(*) AS n FROM " + table, {{"N", TFieldType::Integer}}).Rows()[0][0]));
  }
};

TEST_P(NotificacaoTest, StoredWithTheServersKeyAndCreationValues) {
  const std::string session = LoggedInSession();
  std::vector<std::string> ids;
  // Both calls send the same id_notificacao, so two different rising keys can only come from the
  // server.
  for (int call = 0; call < 2; ++call) {  // two in one session
    const TServerReply reply = Post(Mensagem(), session);
    ASSERT_EQ(reply.Status, 200) << reply.Error << reply.Body;
    const TJsonValue result = reply.Result();
    ASSERT_EQ(result.Size(), 3u) << reply.Body;
    EXPECT_EQ(result.Members()[0].first, "status");
    EXPECT_EQ(result.Get("status").AsString(), "OK");
    EXPECT_EQ(result.Get("message").AsString(), "");
    ids.push_back(result.Get("id_notificaoo").AsString());
  }
  // Compared as numbers because text order would put "10" before "9".
  EXPECT_LT(ParseInteger(ids[0]).value(), ParseInteger(ids[1]).value());

  // Sorting by key puts the first call's row first, which is why row 0 is matched with ids[0]
  // below.
  const TDataSet rows = Rows(
      "SELECT id_notificacao, usuario_criacao, enviado, data_envio, data_criacao, mensagem, tipo, chave, prioridade, "
      "id_processo_notificacao, msg_erro FROM talvor.notificacao ORDER BY id_notificacao",
      {{"ID_NOTIFICACAO", TFieldType::Decimal, 38}, {"USUARIO_CRIACAO", TFieldType::String},
       {"ENVIADO", TFieldType::Decimal}, {"DATA_ENVIO", TFieldType::DateTime}, {"DATA_CRIACAO", TFieldType::DateTime},
       {"MENSAGEM", TFieldType::String}, {"TIPO", TFieldType::String}, {"CHAVE", TFieldType::Decimal},
       {"PRIORIDADE", TFieldType::Decimal}, {"ID_PROCESSO_NOTIFICACAO", TFieldType::Decimal},
       {"MSG_ERRO", TFieldType::String}});
  ASSERT_EQ(rows.RowCount(), 2u);
  const TRow& row = rows.Rows()[0];
  EXPECT_EQ(std::get<std::string>(row[0]), ids[0]);
  EXPECT_EQ(std::get<std::string>(row[1]), Server().Login().DbUser);  // upper case already
  // The message asked for 1.
  EXPECT_EQ(std::get<std::string>(row[2]), "0");
  EXPECT_EQ(std::get<TDateTime>(row[3]), TDateTime::FromParts(2024, 3, 5, 10, 11, 12));
  // The message has no data_criacao member, so this value was filled in on the server's side.
  EXPECT_FALSE(IsNull(row[4]));
  EXPECT_EQ(std::get<std::string>(row[5]), "Linha 1\nLinha 2 – ação");
  EXPECT_EQ(std::get<std::string>(row[6]), "E");
  EXPECT_EQ(std::get<std::string>(row[7]), "1042");
  EXPECT_EQ(std::get<std::string>(row[8]), "3");
  EXPECT_EQ(std::get<std::string>(row[9]), "12");
  EXPECT_TRUE(IsNull(row[10]));  // absent member
  EXPECT_EQ(Count("talvor.notificacao_anexo"), 0u);
}

TEST_P(NotificacaoTest, Attachment) {
  // The explicit length keeps what follows the embedded zero, where construction from a plain C
  // string would stop after %PDF. It covers the 17 written bytes and the literal's own closing
  // zero.
  const std::string bytes("%PDF\0\x01\xff\xfe binary\r\n", 18);
  std::string base64 = Base64Encode(bytes);
  // Offset 8 lies between two groups of four characters, so the break splits no group.
  base64.insert(8, "\r\n");  // line breaks in the text are ignored
  TJsonValue mensagem = With(Mensagem(), "upload_file", TJsonValue::String(base64));
  mensagem = With(mensagem, "nome_arquivo", TJsonValue::String("relatório.pdf"));

  const TServerReply reply = Post(mensagem, LoggedInSession());
  ASSERT_EQ(reply.Status, 200) << reply.Error << reply.Body;
  const TDataSet anexos = Rows("SELECT id_notificacao_anexo, id_notificacao, anexo, nome_arquivo FROM talvor.notificacao_anexo",
                               {{"ID_NOTIFICACAO_ANEXO", TFieldType::Decimal}, {"ID_NOTIFICACAO", TFieldType::Decimal},
                                {"ANEXO", TFieldType::Blob}, {"NOME_ARQUIVO", TFieldType::String}});
  ASSERT_EQ(anexos.RowCount(), 1u);
  EXPECT_FALSE(IsNull(anexos.Rows()[0][0]));
  // The attachment must point to the notification whose key the reply returned.
  EXPECT_EQ(std::get<std::string>(anexos.Rows()[0][1]), reply.Result().Get("id_notificaoo").AsString());
  // Comparing all 18 bytes would reveal a cut at a zero or a character conversion of the bytes
  // above 0x7F.
  EXPECT_EQ(std::get<std::string>(anexos.Rows()[0][2]), bytes);
  EXPECT_EQ(std::get<std::string>(anexos.Rows()[0][3]), "relatório.pdf");
}

TEST_P(NotificacaoTest, RefusalsStoreNothing) {
  const std::string session = LoggedInSession();
  const TJsonValue base = Mensagem();
  // Name and content must come together: either one alone is refused with its own message. The
  // field cases show that JSON types are strict, as the string "1" is no company number, and that
  // a date must exist in the calendar as well as have the right form. Even enviado is checked,
  // although its value is not kept: 10 is refused, while 1 is accepted and stored as 0.
  struct TCase {
    TJsonValue Mensagem;
    std::string Message;
  } cases[] = {
      {With(base, "nome_arquivo", TJsonValue::String("a.pdf")), "O conteudo do arquivo \"a.pdf\" nao foi enviado"},
      {With(base, "upload_file", TJsonValue::String("QUJD")), "Informar o nome do arquivo anexado"},
      {With(With(base, "upload_file", TJsonValue::String("não é base64")), "nome_arquivo", TJsonValue::String("a.pdf")),
       "O conteudo do arquivo \"a.pdf\" nao esta em Base64"},
      {Without(base, "upload_file"), "Value 'upload_file' not found"},
      {Without(base, "nome_arquivo"), "Value 'nome_arquivo' not found"},
      {With(base, "codigo_empresa", TJsonValue::String("1")), "Valor [1] inválido para o campo [codigo_empresa]"},
      {With(base, "chave", TJsonValue::Number("1.5")), "Valor [1.5] inválido para o campo [chave]"},
      {With(base, "enviado", TJsonValue::Integer(10)), "Valor [10] inválido para o campo [enviado]"},
      {With(base, "data_envio", TJsonValue::String("05/03/2024")), "Valor [05/03/2024] inválido para o campo [data_envio]"},
      {With(base, "data_envio", TJsonValue::String("2024-02-30 10:00:00")),
       "Valor [2024-02-30 10:00:00] inválido para o campo [data_envio]"},
      {With(base, "tipo", TJsonValue::String("EE")), "Valor [EE] inválido para o campo [tipo]"},
      {With(base, "assunto", TJsonValue::Parse("{\"a\":1}")), "Valor [{\"a\":1}] inválido para o campo [assunto]"},
  };
  // All cases share one session, so each one also runs after the refusals before it.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    const TServerReply reply = Post(c.Mensagem, session);
    EXPECT_EQ(reply.Status, 500) << reply.Error;
    // The same text is expected twice, as the HTTP reason here and inside the JSON body below.
    EXPECT_EQ(reply.Reason, c.Message);
    // Building the object through TJsonValue escapes the quotes that some messages contain, such
    // as those around a.pdf.
    TJsonValue expected = TJsonValue::Object();
    expected.Append("status", TJsonValue::String("Erro"));
    expected.Append("message", TJsonValue::String(c.Message));
    EXPECT_EQ(reply.Json(), TJsonValue::Parse(R"({"result":[)" + expected.ToString() + "]}")) << reply.Body;
  }
  // Counted once after the loop, so a row left by any case fails here. This includes a
  // notification kept although its attachment was refused.
  EXPECT_EQ(Count("talvor.notificacao"), 0u);
  EXPECT_EQ(Count("talvor.notificacao_anexo"), 0u);
  // The session's connection is whole after the rollbacks.
  EXPECT_EQ(Post(base, session).Status, 200);
}

// Runs each TEST_P above once for every engine in AllEngines.
INSTANTIATE_TEST_SUITE_P(Engines, NotificacaoTest, AllEngines, EngineParamName);

}  // namespace
}  // namespace korvane::test
