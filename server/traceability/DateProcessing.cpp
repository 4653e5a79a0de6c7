#include "server/traceability/DateProcessing.h"

#include "platform/data/FieldValue.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "server/common/Messages.h"
#include "server/traceability/CompanyRights.h"
#include "server/traceability/PackageClaims.h"

#include <string>

namespace korvane {

namespace {

// What each method does with a package that exists or not.
struct TOutcome {
  bool RunProcedure;
  int Status;
  // A view, not a copy: the rules below point it at string literals, which live as long as the
  // program.
  std::string_view Mensagem;
};

struct TProcessingRule {
  std::string_view Method;
  TOutcome WhenExists;
  TOutcome WhenMissing;
};

constexpr TProcessingRule Processar = {
    "ProcessarData", {false, 406, server_messages::DateAlreadyProcessed}, {true, 200, server_messages::DateProcessed}};
constexpr TProcessingRule Reprocessar = {
    "ReprocessarData", {true, 200, server_messages::DateReprocessed}, {false, 400, server_messages::DateNotFound}};

// Processing of one company and day is serialised by a lock of this name in the ERP
// database, so that it holds across every server on the same ERP.
std::string ProcessingLockName(double empresaId, const TDateTime& day) {
  // The method's name is not part of the lock name, so processing and reprocessing the same day
  // also exclude each other.
  return "korvane.apuracao/" + FormatDouble(empresaId) + "/" + day.ToIsoDate();
}

// The key of the company's package of that day, when it has one.
std::optional<std::int64_t> FindPackage(TDbConnection& connection, double empresaId, const TDateTime& day) {
  TQuery lookup(PackageLookupSql(connection.Dialect()),
                {{"ID_TB_APURACAO", TFieldType::Decimal, 38}, {"DATA_APURACAO", TFieldType::DateTime}});
  lookup.SetParam("empresa", empresaId);
  lookup.SetParam("dataapuracao", day.ToDateText());
  const TDataSet rows = lookup.Open(connection);
  if (rows.RowCount() == 0) return std::nullopt;
  return ValueToInt64(rows.Value(0, "ID_TB_APURACAO"));
}

std::optional<TJsonValue> RunRule(TKorvane& korvane, const TProcessingRule& rule, double empresaId,
                                  const TDateTime& dataApuracao) {
  return korvane.Trap(rule.Method, std::optional<TJsonValue>{}, [&] {
    korvane.Rights().RequireCompany(rule.Method, empresaId);
    korvane.Rights().RequireExistingCompany(rule.Method, empresaId);
    TDbConnection& connection = korvane.Connection();
    const TDateTime day = dataApuracao.DateOnly();
    TLockedTransaction processing(connection, ProcessingLockName(empresaId, day));
    const std::optional<std::int64_t> package = FindPackage(connection, empresaId, day);
    const TOutcome& outcome = package ? rule.WhenExists : rule.WhenMissing;
    if (outcome.RunProcedure) {
      // A package that exists is rebuilt: never under a send that holds it.
      std::optional<TRebuildHold> rebuild;
      if (package) {
        rebuild.emplace(connection, *package,
                        std::chrono::duration_cast<std::chrono::milliseconds>(korvane.Database().Send().ClaimDuration));
      }
      connection.CallProcedure(ApuracaoProcedure, {{"p_codigo_empresa", empresaId}, {"p_data", day}});
      if (rebuild) rebuild->Finish();
    }
    processing.Commit();
    TJsonValue result = TJsonValue::Object();
    result.Append("status", TJsonValue::Integer(outcome.Status));
    result.Append("mensagem", TJsonValue::String(std::string(outcome.Mensagem)));
    return std::optional<TJsonValue>(std::move(result));
  });
}

}  // namespace

// The lookup matches the day's midnight: the date goes as DD/MM/YYYY text that the
// session turns into a date (Oracle: by its date format, set after the login).
std::string PackageLookupSql(const TDialect& dialect) {
  return "SELECT A.ID_TB_APURACAO, A.DATA_APURACAO FROM TALVOR_PEC.TB_APURACAO A WHERE A.CODIGO_EMPRESA = :empresa "
         "AND A.DATA_APURACAO = " +
         dialect.DateFromText("dataapuracao");
}

std::optional<TJsonValue> ProcessarData(TKorvane& korvane, double empresaId, const TDateTime& dataApuracao) {
  return RunRule(korvane, Processar, empresaId, dataApuracao);
}

std::optional<TJsonValue> ReprocessarData(TKorvane& korvane, double empresaId, const TDateTime& dataApuracao) {
  return RunRule(korvane, Reprocessar, empresaId, dataApuracao);
}

void RegisterDateProcessingMethods(TKorvaneClass& korvane) {
  // The indexes read in each lambda follow the order of the declared parameter kinds: 0 is the
  // company, 1 the date.
  korvane
      .Method("ProcessarData", TVerb::Get, {TParamKind::Double, TParamKind::DateTime}, TResultKind::JsonObject,
              [](TKorvane& k, const TRemoteArguments& a) {
                return TRemoteResult(ProcessarData(k, a.Double(0), a.DateTime(1)));
              })
      .Method("ReprocessarData", TVerb::Get, {TParamKind::Double, TParamKind::DateTime}, TResultKind::JsonObject,
              [](TKorvane& k, const TRemoteArguments& a) {
                return TRemoteResult(ReprocessarData(k, a.Double(0), a.DateTime(1)));
              });
}

}  // namespace korvane
