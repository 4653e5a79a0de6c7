// Package edits: the deltas the client sends back after a send (package row flags and
// identifiers, send-log rows, the identifiers of single stage rows), the readers of those
// stage rows, and the one-call record of a stage row's identifier.

#include "server/traceability/PackageEdits.h"

#include "platform/data/DeltaList.h"
#include "platform/data/FieldValue.h"
#include "server/common/Messages.h"
#include "server/traceability/PackageClaims.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace korvane {

namespace {

constexpr std::string_view ApplyChangesContentType = "application/json;charset=UTF-8";
constexpr std::string_view RecordMethod = "RecordIntegrationId";
constexpr std::string_view ClaimedChangesMethod = "ApplyClaimedChanges";

using namespace catalogue_fields;

// The columns stand in the same order as the field list of ProcessadosUpd in MakeRowUpdateQueries,
// and the bind name is repeated there as the query's parameter. A column added here needs its
// field there as well.
constexpr const char* ProcessadosUpdSql =
    "SELECT P.ID_TB_AP_PROD_PROCES, P.ID_TB_AP_PROD, P.CNPJ_INDUSTRIA_PRODUTORA, P.DESCRICAO_INDUSTRIA_PRODUTORA,"
    " P.TIPO_UNIDADE_PROCESSADORA, P.NR_UNIDADE_PROCESSADORA, P.NR_OP_PROCESSADO, P.NR_PEDIDO_PROCESSADO,"
    " P.TIPO_OP_PROCESSADO, P.TIPO_OP_PROCESSADO_DESC, P.DT_PRODUCAO, P.DT_HORA_TRANSMISSAO, P.ID_INTEGRACAO_PROCESSO"
    " FROM TALVOR_PEC.TB_AP_PROD_PROCES P"
    " WHERE P.ID_TB_AP_PROD_PROCES = :idtbapprodproces";

// DT_PRODUCAO is read a second time as DT_PRODUCAO_1.
constexpr const char* CaixasUpdSql =
    "SELECT C.ID_TB_AP_PROD_CAIXAS, C.ID_TB_AP_PROD, C.CNPJ_INDUSTRIA, C.RAZAO_SOCIAL_INDUSTRIA,"
    " C.TIPO_UNIDADE_PROCESSADORA, C.NR_UNIDADE_PROCESSADORA, C.NR_ORDEM_PRODUCAO, C.TIPO_ORDEM_PRODUCAO,"
    " C.TIPO_OP_PROCESSADO_DESC, C.DT_PRODUCAO, C.TIPO, C.NR_PEDIDO_PROCESSADO, C.DT_HORA_INICIO_PROCESSO,"
    " C.DT_PRODUCAO AS DT_PRODUCAO_1, C.ID_INTEGRACAO_CAIXAS"
    " FROM TALVOR_PEC.TB_AP_PROD_CAIXAS C"
    " WHERE C.ID_TB_AP_PROD_CAIXAS = :idtbapprodcaixas";

// NF_ORIGEMO_PAIS is the column's name in the database.
constexpr const char* MoviPedidoUpdSql =
    "SELECT M.ID_TB_AP_MOVI_PEDIDO, M.ID_TB_APURACAO, M.CNPJ_LOCAL_ESTOQUE, M.RAZAO_SOCIAL_LOCAL_ESTOQUE,"
    " M.NR_PEDIDO, M.NR_ORDEM_COMPRA, M.UN_MEDIDA, M.QTDE_TOTAL_PEDIDO, M.CNPJ_DESTINO_ESTOQUE,"
    " M.RAZAO_SOCIAL_DESTINO_ESTOQUE, M.DT_VENDA, M.DT_EXPEDICAO, M.DT_DESPACHO, M.DT_CARREGAMENTO,"
    " M.NF_NUMERO, M.NF_CARGA, M.NF_NATUREZA, M.NF_ORIGEM_NOME_RAZAOSOCIAL, M.NF_ORIGEM_CPF_CNPJ,"
    " M.NF_ORIGEM_CIDADE, M.NF_ORIGEM_ESTADO, M.NF_ORIGEMO_PAIS, M.NF_DESTINO_NOME_RAZAOSOCIAL,"
    " M.NF_DESTINO_CPF_CNPJ, M.NF_DESTINO_CIDADE, M.NF_DESTINO_ESTADO, M.NF_DESTINO_PAIS, M.NF_DT_COMPRA,"
    " M.NF_DT_EMISSAO, M.NF_CHAVE, M.NF_XML, M.NR_CONTAINER, M.CONTRA_MARCA, M.CNPJ_DISTRIBUIDOR,"
    " M.RAZAO_SOCIAL_DISTRIBUIDOR, M.NR_PEDIDO_MATRIZ, M.ID_INTEGRACAO_MOVIMENTACAO"
    " FROM TALVOR_PEC.TB_AP_MOVI_PEDIDO M"
    " WHERE M.ID_TB_AP_MOVI_PEDIDO = :idtbapmovipedido";

// The second member of each entry, such as tCaixasUpd, must equal the delta name in
// MakeEditTargets, which compares the two and throws when they differ. The field lists serve
// twice: they describe the row read by key and, through TEditTarget, the columns an edit may name.
// That is why the alias DT_PRODUCAO_1 is a field here and is marked read-only there.
std::vector<TCatalogueQuery> MakeRowUpdateQueries() {
  return {
      {"ProcessadosUpd", "tProcessadosUpd", "idtbapprodproces", TOwnedBy::ProcessedProduct, ProcessadosUpdSql, nullptr,
       {Key("ID_TB_AP_PROD_PROCES"), Number("ID_TB_AP_PROD"), Text("CNPJ_INDUSTRIA_PRODUTORA"),
        Text("DESCRICAO_INDUSTRIA_PRODUTORA", 100), Text("TIPO_UNIDADE_PROCESSADORA", 10),
        Text("NR_UNIDADE_PROCESSADORA", 10), Number("NR_OP_PROCESSADO"), Number("NR_PEDIDO_PROCESSADO"),
        Text("TIPO_OP_PROCESSADO"), Text("TIPO_OP_PROCESSADO_DESC", 100), Moment("DT_PRODUCAO"),
        Moment("DT_HORA_TRANSMISSAO"), Text("ID_INTEGRACAO_PROCESSO", 200)}},
      {"CaixasUpd", "tCaixasUpd", "idtbapprodcaixas", TOwnedBy::Box, CaixasUpdSql, nullptr,
       {Key("ID_TB_AP_PROD_CAIXAS"), Number("ID_TB_AP_PROD"), Text("CNPJ_INDUSTRIA"), Text("RAZAO_SOCIAL_INDUSTRIA", 60),
        Text("TIPO_UNIDADE_PROCESSADORA", 10), Text("NR_UNIDADE_PROCESSADORA", 10), Number("NR_ORDEM_PRODUCAO"),
        Number("TIPO_ORDEM_PRODUCAO", 1), Text("TIPO_OP_PROCESSADO_DESC", 40), Moment("DT_PRODUCAO"), Text("TIPO"),
        Number("NR_PEDIDO_PROCESSADO"), Moment("DT_HORA_INICIO_PROCESSO"), Moment("DT_PRODUCAO_1"),
        Text("ID_INTEGRACAO_CAIXAS", 200)}},
      {"MoviPedidoUpd", "tMoviPedidoUpd", "idtbapmovipedido", TOwnedBy::Shipment, MoviPedidoUpdSql, nullptr,
       {Key("ID_TB_AP_MOVI_PEDIDO"), Number("ID_TB_APURACAO"), Text("CNPJ_LOCAL_ESTOQUE"),
        Text("RAZAO_SOCIAL_LOCAL_ESTOQUE", 100), Number("NR_PEDIDO"), Number("NR_ORDEM_COMPRA"), Text("UN_MEDIDA", 10),
        Number("QTDE_TOTAL_PEDIDO"), Text("CNPJ_DESTINO_ESTOQUE"), Text("RAZAO_SOCIAL_DESTINO_ESTOQUE", 100),
        Moment("DT_VENDA"), Moment("DT_EXPEDICAO"), Moment("DT_DESPACHO"), Moment("DT_CARREGAMENTO"),
        Number("NF_NUMERO"), Number("NF_CARGA"), Number("NF_NATUREZA"), Text("NF_ORIGEM_NOME_RAZAOSOCIAL", 100),
        Text("NF_ORIGEM_CPF_CNPJ"), Text("NF_ORIGEM_CIDADE", 60), Text("NF_ORIGEM_ESTADO", 2),
        Text("NF_ORIGEMO_PAIS", 60), Text("NF_DESTINO_NOME_RAZAOSOCIAL", 100), Text("NF_DESTINO_CPF_CNPJ"),
        Text("NF_DESTINO_CIDADE", 60), Text("NF_DESTINO_ESTADO", 2), Text("NF_DESTINO_PAIS", 60),
        Moment("NF_DT_COMPRA"), Moment("NF_DT_EMISSAO"), Text("NF_CHAVE", 60), LongText("NF_XML"),
        Text("NR_CONTAINER", 40), Text("CONTRA_MARCA", 40), Text("CNPJ_DISTRIBUIDOR"),
        Text("RAZAO_SOCIAL_DISTRIBUIDOR", 100), Number("NR_PEDIDO_MATRIZ"), Text("ID_INTEGRACAO_MOVIMENTACAO", 200)}},
  };
}

// The reference points into the static vector of RowUpdateQueries, so it stays valid after the
// caller returns. A missing name is a mistake in these tables rather than in a request, hence
// logic_error.
const TCatalogueQuery& RowUpdateQuery(std::string_view method) {
  for (const TCatalogueQuery& query : RowUpdateQueries()) {
    if (query.Method == method) return query;
  }
  throw std::logic_error("No row update query for " + std::string(method));
}

// Delta name, query whose field list is written, table written, key column, fields that
// are no column of their own, and the identifiers the traceability service handed out,
// which a later change may not overwrite.
struct TEditTargetRow {
  std::string_view Name;
  const TCatalogueQuery& Query;
  std::string_view Table;
  std::string_view KeyColumn;
  TOwnedBy Owner;
  std::vector<std::string_view> ReadOnly;
  std::vector<std::string_view> WriteOnce;
};

std::vector<TEditTarget> MakeEditTargets() {
  const TEditTargetRow rows[] = {
      {"tPacotePendente", FindCatalogueQuery("PacotePendente"), "TALVOR_PEC.TB_APURACAO", "ID_TB_APURACAO", TOwnedBy::Package, {},
       {"ID_INTEGRACAO_ESCALA", "ID_INTEGRACAO_ANIMAIS", "ID_INTEGRACAO_DESOSSAS"}},
      {"tInconsistencias", FindCatalogueQuery("Inconsistencias"), "talvor_pec.tb_apuracao_inconsistencia",
       "ID_TB_APURACAO_INCONSISTENCIA", TOwnedBy::Inconsistency, {}, {}},
      {"tLogEnvio", FindCatalogueQuery("LogEnvio"), "talvor_pec.tb_apuracao_logenvio", "ID_TB_APURACAO_LOGENVIO",
       TOwnedBy::SendLog, {}, {}},
      {"tProcessadosUpd", RowUpdateQuery("ProcessadosUpd"), "TALVOR_PEC.TB_AP_PROD_PROCES", "ID_TB_AP_PROD_PROCES",
       TOwnedBy::ProcessedProduct, {}, {"ID_INTEGRACAO_PROCESSO"}},
      {"tCaixasUpd", RowUpdateQuery("CaixasUpd"), "TALVOR_PEC.TB_AP_PROD_CAIXAS", "ID_TB_AP_PROD_CAIXAS", TOwnedBy::Box,
       {"DT_PRODUCAO_1"}, {"ID_INTEGRACAO_CAIXAS"}},
      {"tMoviPedidoUpd", RowUpdateQuery("MoviPedidoUpd"), "TALVOR_PEC.TB_AP_MOVI_PEDIDO", "ID_TB_AP_MOVI_PEDIDO",
       TOwnedBy::Shipment, {}, {"ID_INTEGRACAO_MOVIMENTACAO"}},
  };
  std::vector<TEditTarget> targets;
  for (const TEditTargetRow& row : rows) {
    // Guards against pairing a delta with the wrong field list: tCaixasUpd given
    // RowUpdateQuery("ProcessadosUpd") would meet the query name tProcessadosUpd and throw here,
    // before a delta is applied.
    if (row.Query.Name != row.Name) throw std::logic_error("Delta " + std::string(row.Name) + " names another query");
    // A misspelt write-once name would otherwise match no field and leave the real identifier
    // column without its guard.
    for (std::string_view column : row.WriteOnce) {
      if (!FindField(row.Query.Fields, column)) {
        throw std::logic_error("Write-once column " + std::string(column) + " is no field of " + std::string(row.Name));
      }
    }
    // Stores the address of the query's field list, so the queries must stay in place for as long
    // as the targets are used.
    targets.push_back({row.Name, TDeltaTable{row.Table, row.KeyColumn, &row.Query.Fields, row.ReadOnly, row.WriteOnce},
                       row.Owner});
  }
  return targets;
}

// Exact comparison, in table order.
const TEditTarget& FindEditTarget(const std::string& name) {
  for (const TEditTarget& target : EditTargets()) {
    if (target.Name == name) return target;
  }
  throw std::runtime_error(server_messages::UnknownDelta(name));
}

// A per-element stage as the client names it, the delta of its rows and the column that
// keeps the identifier the service gave an element.
struct TElementStage {
  std::string_view Stage;
  std::string_view Delta;
  // Has to be a field of the delta's query, or FieldOf throws. The three columns used below are
  // also the write-once columns of their edit targets.
  std::string_view Column;
};

// A new stage needs an edit target named by its Delta, and its own name in the message of
// FindElementStage, which spells the stages out by hand.
constexpr TElementStage ElementStages[] = {
    {"processados", "tProcessadosUpd", "ID_INTEGRACAO_PROCESSO"},
    {"caixas", "tCaixasUpd", "ID_INTEGRACAO_CAIXAS"},
    {"movimentacoes", "tMoviPedidoUpd", "ID_INTEGRACAO_MOVIMENTACAO"},
};

const TElementStage& FindElementStage(const std::string& stage) {
  for (const TElementStage& each : ElementStages) {
    if (each.Stage == stage) return each;
  }
  throw std::runtime_error(std::string(RecordMethod) + ": '" + stage +
                           "' is no per-element stage (processados, caixas, movimentacoes)");
}

const TFieldDef& FieldOf(const TDeltaTable& table, std::string_view name) {
  const std::optional<std::size_t> index = FindField(*table.Fields, name);
  if (!index) throw std::logic_error(std::string(name) + " is no field of " + std::string(table.Table));
  return (*table.Fields)[*index];
}

// The update of an ApplyChanges delta that writes the identifier into the row.
TDelta IdentifierChange(const TDeltaTable& table, std::string_view column, double rowId,
                        const std::string& integrationId) {
  // For the stage caixas, row 42 and identifier abc, the delta describes the fields
  // ID_TB_AP_PROD_CAIXAS and ID_INTEGRACAO_CAIXAS and holds one update: old values
  // {ID_TB_AP_PROD_CAIXAS: 42}, new values {ID_INTEGRACAO_CAIXAS: abc}.
  TDelta delta;
  delta.Fields = {FieldOf(table, table.KeyColumn), FieldOf(table, column)};
  TChange change;
  change.Kind = TChangeKind::Update;
  change.Old = {{std::string(table.KeyColumn), TFieldValue(rowId)}};
  change.New = {{std::string(column), TFieldValue(integrationId)}};
  delta.Changes.push_back(std::move(change));
  return delta;
}

}  // namespace

// Built on the first call, which C++ makes thread-safe, and constant afterwards. Other code keeps
// addresses into this vector: the edit targets point at its field lists and the registered readers
// capture its elements by reference.
const std::vector<TCatalogueQuery>& RowUpdateQueries() {
  static const std::vector<TCatalogueQuery> queries = MakeRowUpdateQueries();
  return queries;
}

// If a check in MakeEditTargets throws, the static stays uninitialised and the next call builds it
// again, so a mistake in the table shows up as the same error on each use.
const std::vector<TEditTarget>& EditTargets() {
  static const std::vector<TEditTarget> targets = MakeEditTargets();
  return targets;
}

namespace {

// Who may change a row: any change of the user's companies while no claim holds its package
// (ApplyChanges), or only rows of the claimed package while the claim is still its own
// (a send's writes).
struct TWriteFence {
  std::optional<std::int64_t> Package;  // the claimed package; none for ApplyChanges
};

// The row's package (as the company check found it) against the fence.
void CheckRowPackage(TKorvane& korvane, const TWriteFence& fence, const TFieldValue& key,
                     const std::optional<std::int64_t>& package) {
  if (!fence.Package) {
    if (package) RequireUnclaimed(korvane.Connection(), *package, server_messages::RowsWriteRefused);
    return;
  }
  if (package != fence.Package) {
    throw EClaimRefused(server_messages::RowNotOfClaimedPackage(ValueToText(key), *fence.Package));
  }
}

void CheckRowWrite(TKorvane& korvane, std::string_view method, const TWriteFence& fence, TOwnedBy owner,
                   const TFieldValue& key) {
  CheckRowPackage(korvane, fence, key, korvane.Rights().RequireRow(method, owner, key));
}

void ApplyDeltas(TKorvane& korvane, std::string_view method, TJsonValue deltaList, const TWriteFence& fence,
                 const std::string& claim) {
  TDeltaList deltas = TDeltaList::FromJson(std::move(deltaList));
  TDbConnection& connection = korvane.Connection();
  connection.BeginWrite();
  if (fence.Package) RequireClaim(connection, *fence.Package, claim);
  TDeltaApplier applier(connection);
  for (TNamedDelta& item : deltas.Items()) {
    const TEditTarget& target = FindEditTarget(item.Name);
    applier.Apply(item.Name, std::move(item.Value), target.Table,
                  [&](const TFieldValue& key) { CheckRowWrite(korvane, method, fence, target.Owner, key); });
    if (applier.HasErrors()) throw std::runtime_error(applier.ErrorText());
  }
  connection.Commit();
}

}  // namespace

// Begun as a transaction that writes, so that on SQLite a change meeting another writer
// waits for it (up to the busy time-out) instead of failing at once.
void ApplyChanges(TKorvane& korvane, TJsonValue deltaList) {
  const TTrapReply reply{std::string(ApplyChangesContentType), true};
  korvane.TrapVoid("ApplyChanges", [&] { ApplyDeltas(korvane, "ApplyChanges", std::move(deltaList), {}, {}); },
                   reply);
}

void ApplyClaimedChanges(TKorvane& korvane, double idPackage, const std::string& claim, TJsonValue deltaList) {
  const TTrapReply reply{std::string(ApplyChangesContentType), true};
  korvane.TrapVoid(
      ClaimedChangesMethod,
      [&] {
        const TWriteFence fence{ClaimedPackageKey(idPackage)};
        korvane.Rights().RequireOwned(ClaimedChangesMethod, TOwnedBy::Package, idPackage);
        ApplyDeltas(korvane, ClaimedChangesMethod, std::move(deltaList), fence, claim);
      },
      reply);
}

// The company check comes first, inside the transaction, as ApplyChanges makes it before
// an update, then the claim and the row's package. The check ApplyChanges repeats
// after an update (a row the change moved to another package) has nothing to see here: the
// change writes the identifier column alone. The transaction is begun as one that writes,
// so that on SQLite a record meeting another writer waits for it instead of failing the
// send.
void RecordIntegrationId(TKorvane& korvane, const std::string& stage, double rowId, const std::string& integrationId,
                         double idPackage, const std::string& claim) {
  const TTrapReply reply{std::string(ApplyChangesContentType), true};
  korvane.TrapVoid(
      RecordMethod,
      [&] {
        const TElementStage& element = FindElementStage(stage);
        const TEditTarget& target = FindEditTarget(std::string(element.Delta));
        TDelta delta = IdentifierChange(target.Table, element.Column, rowId, integrationId);
        const TWriteFence fence{ClaimedPackageKey(idPackage)};
        TDbConnection& connection = korvane.Connection();
        connection.BeginWrite();
        const std::optional<std::int64_t> package = korvane.Rights().RequireRow(RecordMethod, target.Owner, TFieldValue(rowId));
        RequireClaim(connection, *fence.Package, claim);
        CheckRowPackage(korvane, fence, TFieldValue(rowId), package);
        TDeltaApplier applier(connection, TDeltaApplier::TAfterFailure::Stop);
        applier.Apply(target.Name, std::move(delta), target.Table);
        if (applier.HasErrors()) throw std::runtime_error(applier.ErrorText());
        connection.Commit();
      },
      reply);
}

void RegisterPackageEditMethods(TKorvaneClass& korvane) {
  korvane.Method("ApplyChanges", TVerb::Post, {TParamKind::DeltaList}, TResultKind::None,
                 [](TKorvane& k, TRemoteArguments& a) {
                   ApplyChanges(k, a.TakeJson(0));
                   return TRemoteResult();
                 });
  korvane.Method(std::string(ClaimedChangesMethod), TVerb::Post,
                 {TParamKind::Double, TParamKind::String, TParamKind::DeltaList}, TResultKind::None,
                 [](TKorvane& k, TRemoteArguments& a) {
                   ApplyClaimedChanges(k, a.Double(0), a.String(1), a.TakeJson(2));
                   return TRemoteResult();
                 });
  korvane.Method(std::string(RecordMethod), TVerb::Post,
                 {TParamKind::String, TParamKind::Double, TParamKind::String, TParamKind::Double, TParamKind::String},
                 TResultKind::None, [](TKorvane& k, const TRemoteArguments& a) {
                   RecordIntegrationId(k, a.String(0), a.Double(1), a.String(2), a.Double(3), a.String(4));
                   return TRemoteResult();
                 });
  for (const TCatalogueQuery& query : RowUpdateQueries()) {
    korvane.Method(std::string(query.Method), TVerb::Get, {TParamKind::Double}, TResultKind::DataSetList,
                   [&query](TKorvane& k, const TRemoteArguments& a) {
                     return TRemoteResult(OpenCatalogueQuery(k, query, a.Double(0)));
                   });
  }
}

}  // namespace korvane
