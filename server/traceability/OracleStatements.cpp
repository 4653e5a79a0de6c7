/*
 * Collects labelled SQL texts into one list and takes no database connection. Single statements
 * come first, starting with the role and language steps, then two catalogues of named queries,
 * then the queries of each stage. Where a source serves several dialects, it is asked for its
 * Oracle text. The list is built anew on each call from the role passed in.
 */
#include "server/traceability/OracleStatements.h"

#include "platform/db/Dialect.h"
#include "server/common/ErpLayout.h"
#include "server/traceability/Catalogue.h"
#include "server/traceability/DateProcessing.h"
#include "server/traceability/PackageEdits.h"
#include "server/traceability/ServerMethods.Korvane.h"
#include "server/traceability/payload/PayloadBuilder.h"
#include "server/traceability/payload/StagePayloads.h"

namespace korvane {

namespace {

// The send log's sequence, the one the client asks GetSequence for.
constexpr std::string_view LogEnvioSequence = "talvor_pec.sq_tb_apuracao_logenvio";

}  // namespace

std::vector<TOracleStatement> OracleStatements(const TDbRole& role) {
  const TDialect& oracle = DialectFor(TSqlDialect::Oracle);
  std::vector<TOracleStatement> statements{
      {"role", oracle_sql::SetRole(role)},
      {"language block", oracle_sql::LanguageBlock(ErpLayout().LanguageProcedure)},
      {"tUsers", UsersQuery().Sql()},
      {"GetSequence", oracle_sql::NextSequenceValue(LogEnvioSequence)},
      {"ping", oracle_sql::Ping()},
      {"date processing lock", oracle_sql::LockRequest()},
      {"date processing lookup", PackageLookupSql(oracle)},
      {"date processing procedure",
       oracle_sql::ProcedureCall(ApuracaoProcedure, {{"p_codigo_empresa", 0.0}, {"p_data", TDateTime{}}})},
      {"tPacotesIndicadores", IndicadoresQuery().Sql()},
  };
  for (const auto* queries : {&CatalogueQueries(), &RowUpdateQueries()}) {
    for (const TCatalogueQuery& query : *queries) {
      statements.push_back({std::string(query.Name), std::string(query.SqlFor(TSqlDialect::Oracle))});
    }
  }
  for (const TStageDefinition* stage : AllStages()) {
    const std::vector<TQuery> queries = PayloadQueries(*stage, TSqlDialect::Oracle, 0);
    // These names must stay in the order PayloadQueries returns its queries, master first and then
    // the children, because the two lists are paired by index. With more queries than names, at(i)
    // throws instead of giving a statement the wrong label.
    std::vector<std::string_view> names{stage->Master.Name};
    for (const TStageQuery& child : stage->Children) names.push_back(child.Name);
    for (std::size_t i = 0; i < queries.size(); ++i) {
      statements.push_back({std::string(stage->Method) + "/" + std::string(names.at(i)), queries[i].Sql()});
    }
  }
  return statements;
}

}  // namespace korvane
