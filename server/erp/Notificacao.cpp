// TMeridel.updateNotificacao: a notification row and its optional attachment, stored in
// one transaction for the ERP's sending process.

#include "platform/common/Text.h"
#include "platform/data/Base64.h"
#include "platform/data/Hex.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "server/common/Messages.h"
#include "server/common/RemoteCall.h"
#include "server/erp/DataSetConverter.h"
#include "server/erp/ServerMethods.Meridel.h"

#include <algorithm>

namespace korvane {

namespace {

// talvor.notificacao, in table order.
const std::vector<TFieldDef>& NotificacaoFields() {
  static const std::vector<TFieldDef> fields = {
      {"ID_NOTIFICACAO", TFieldType::Decimal, 38, true, true},
      {"ID_PROCESSO_NOTIFICACAO", TFieldType::Decimal, 38},
      {"DATA_CRIACAO", TFieldType::DateTime},
      {"USUARIO_CRIACAO", TFieldType::String, 30},
      {"TIPO", TFieldType::String, 1},
      {"TABELA", TFieldType::String, 60},
      {"CHAVE", TFieldType::Decimal, 38},
      {"REMETENTE", TFieldType::String, 250},
      {"DESTINATARIO", TFieldType::String, 250},
      {"ASSUNTO", TFieldType::String, 250},
      {"MENSAGEM", TFieldType::String, 4000},
      {"ENVIADO", TFieldType::Decimal, 1},
      {"DATA_ENVIO", TFieldType::DateTime},
      {"MSG_ERRO", TFieldType::String, 1024},
      {"TIPO_MINE", TFieldType::String, 30},
      {"CODIGO_EMPRESA", TFieldType::Decimal, 38},
      {"TENTATIVA", TFieldType::Decimal, 38},
      {"NOTIFICACAO_EXPIRADA", TFieldType::Decimal, 1},
      {"PRIORIDADE", TFieldType::Decimal, 1},
  };
  return fields;
}

// The fields the server sets, whatever the request says.
enum TNotificacaoField : std::size_t { IdNotificacao = 0, DataCriacao = 2, UsuarioCriacao = 3, Enviado = 11 };

const TFieldDef NomeArquivoField{"NOME_ARQUIVO", TFieldType::String, 100};

constexpr std::string_view NotificacaoSequence = "TALVOR.SQ_NOTIFICACAO";
constexpr std::string_view AnexoSequence = "TALVOR.SQ_NOTIFICACAO_ANEXO";
constexpr std::string_view UploadFileMember = "upload_file";
constexpr std::string_view NomeArquivoMember = "nome_arquivo";

// INSERT INTO talvor.notificacao (every field) VALUES (:every field).
const std::string& NotificacaoInsert() {
  static const std::string sql = [] {
    std::string columns;
    std::string values;
    for (const TFieldDef& field : NotificacaoFields()) {
      columns += (columns.empty() ? "" : ", ") + field.Name;
      values += (values.empty() ? ":" : ", :") + field.Name;
    }
    return "INSERT INTO talvor.notificacao (" + columns + ") VALUES (" + values + ")";
  }();
  return sql;
}

// A decimal text binds as a whole number where one holds it.
TDbParamValue ParamOf(const TFieldValue& value) {
  return std::visit(
      [](const auto& v) -> TDbParamValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (const auto number = ParseInteger(v)) return *number;
          return v;
        } else {
          return v;
        }
      },
      value);
}

// How the attachment's bytes reach a binary column: the statement layer binds text, so
// each engine turns a text parameter into bytes its own way.
struct TBlobBinding {
  std::string_view Expression;  // of the parameter :anexo
  bool Hex;                     // bound as hexadecimal text rather than the bytes
};

TBlobBinding BlobBindingFor(TSqlDialect dialect) {
  switch (dialect) {
    case TSqlDialect::PostgreSql: return {"decode(:anexo, 'hex')", true};
    case TSqlDialect::Sqlite: return {"CAST(:anexo AS BLOB)", false};
    case TSqlDialect::Oracle: break;
  }
  return {"hextoraw(:anexo)", true};
}

struct TAttachment {
  std::string FileName;
  std::string Bytes;
};

std::string MemberText(const TJsonValue& mensagem, std::string_view name) {
  const TJsonValue* member = mensagem.Find(name);
  if (!member) throw std::runtime_error(server_messages::MemberNotFound(name));
  if (!member->IsString()) throw EFieldValueError(*member, name);
  return member->AsString();
}

// The attachment the request carries, if any. Both members must be present; a content
// without a name, a name without content, or content that is not Base64 is refused.
std::optional<TAttachment> ReadAttachment(const TJsonValue& mensagem) {
  std::string content = MemberText(mensagem, UploadFileMember);
  const std::string fileName = MemberText(mensagem, NomeArquivoMember);
  if (!content.empty() && fileName.empty()) throw std::runtime_error(std::string(server_messages::FileNameMissing));
  if (content.empty() && !fileName.empty()) throw std::runtime_error(server_messages::ContentMissing(fileName));
  if (content.empty()) return std::nullopt;
  JsonToRecord(mensagem, {NomeArquivoField});  // refuses a name longer than the column
  std::erase_if(content, [](char c) { return c == '\r' || c == '\n'; });
  std::optional<std::string> bytes = Base64Decode(content);
  if (!bytes) throw std::runtime_error(server_messages::ContentNotBase64(fileName));
  return TAttachment{fileName, std::move(*bytes)};
}

void InsertAttachment(TDbConnection& connection, std::int64_t idNotificacao, const TAttachment& attachment) {
  const TBlobBinding blob = BlobBindingFor(connection.SqlDialect());
  const std::int64_t id = connection.NextSequenceValue(AnexoSequence);
  connection.Execute("INSERT INTO talvor.notificacao_anexo (ID_NOTIFICACAO_ANEXO, ID_NOTIFICACAO, ANEXO, NOME_ARQUIVO)"
                     " VALUES (:id_anexo, :id_notificacao, " + std::string(blob.Expression) + ", :nome_arquivo)",
                     {{"id_anexo", id},
                      {"id_notificacao", idNotificacao},
                      {"anexo", blob.Hex ? ToHex(attachment.Bytes) : attachment.Bytes},
                      {"nome_arquivo", attachment.FileName}});
}

// The reply object under status 500: the protocol's envelope with the object as result.
void SetNotificacaoErrorReply(const std::string& message, const TJsonValue& reply) {
  TJsonValue result = TJsonValue::Array();
  result.Add(reply);
  TJsonValue envelope = TJsonValue::Object();
  envelope.Append("result", std::move(result));
  TInvocationMetadata& metadata = InvocationMetadata();
  metadata.ResponseCode = 500;
  metadata.ResponseMessage = message;
  metadata.ResponseContentType = "application/json";
  metadata.ResponseContent = envelope.ToString();
}

}  // namespace

std::int64_t TMeridel::StoreNotificacao(const TJsonValue& mensagem) {
  TDbConnection& connection = Connection();
  // Begun as a write, so that on SQLite it waits for another writer within the busy time-out.
  connection.BeginWrite();
  TRow row = JsonToRecord(mensagem, NotificacaoFields());
  const std::int64_t id = connection.NextSequenceValue(NotificacaoSequence);
  row[IdNotificacao] = std::to_string(id);
  row[DataCriacao] = ServerDateTime();
  row[UsuarioCriacao] = Upper(connection.UserName());
  row[Enviado] = std::string("0");
  TDbParams params;
  for (std::size_t i = 0; i < row.size(); ++i) params.push_back({NotificacaoFields()[i].Name, ParamOf(row[i])});
  connection.Execute(NotificacaoInsert(), params);
  if (const std::optional<TAttachment> attachment = ReadAttachment(mensagem)) {
    InsertAttachment(connection, id, *attachment);
  }
  connection.Commit();
  return id;
}

TJsonValue TMeridel::updateNotificacao(const TJsonValue& mensagem) {
  TJsonValue reply = TJsonValue::Object();
  try {
    const std::int64_t id = StoreNotificacao(mensagem);
    reply.Append("status", TJsonValue::String("OK"));
    reply.Append("message", TJsonValue::String(""));
    reply.Append("id_notificaoo", TJsonValue::String(std::to_string(id)));
    return reply;
  } catch (const std::exception& error) {
    std::string message = error.what();
    if (FConnection && FConnection->InTransaction()) {
      try {
        FConnection->Rollback();
      } catch (const std::exception& rollbackError) {
        // The first error stays the answer; the connection is not reused.
        FConnection.Discard();
        message += "\n" + std::string(rollbackError.what());
      }
    }
    reply.Append("status", TJsonValue::String(std::string(server_messages::NotificationFailed)));
    reply.Append("message", TJsonValue::String(message));
    SetNotificacaoErrorReply(message, reply);
    return reply;
  }
}

}  // namespace korvane
