#pragma once
// The package catalogue of TKorvane (PacotesPendentes, PacotesEnviados, PendenteDetalhes,
// EnviadoDetalhes, PacotePendente, Inconsistencias, LogEnvio, PacotesIndicadores): each a
// fixed statement with one parameter bound as a double, whose dataset is stored in the
// returned list under the query's name.

#include "platform/db/Query.h"
#include "platform/data/DataSetList.h"
#include "platform/db/DbSettings.h"
#include "server/traceability/CompanyRights.h"
#include "server/traceability/ServerMethods.Korvane.h"

#include <optional>
#include <string_view>
#include <vector>

namespace korvane {

struct TCatalogueQuery {
  std::string_view Method;     // the remote method, "PacotesPendentes"
  std::string_view Name;       // the query and dataset key, "tPacotesPendentes"
  std::string_view Parameter;  // "empresa" or "idtbapuracao"
  TOwnedBy Owner;              // what the parameter names, checked against the user's companies
  const char* OracleSql;
  const char* PortableSql;  // PostgreSQL and SQLite where they differ from Oracle, else nullptr
  std::vector<TFieldDef> Fields;

  std::string_view SqlFor(TSqlDialect dialect) const;
};

// Field list shorthands of the catalogue's queries and the package edits' row readers; a
// text without a given size holds up to 20 characters.
namespace catalogue_fields {
inline TFieldDef Key(const char* name) { return {name, TFieldType::Decimal, 38, true, true}; }
inline TFieldDef Number(const char* name, int digits = 38) { return {name, TFieldType::Decimal, digits}; }
inline TFieldDef Moment(const char* name) { return {name, TFieldType::DateTime}; }
inline TFieldDef Text(const char* name, int size = 20) { return {name, TFieldType::String, size}; }
inline TFieldDef FixedText(const char* name, int size) { return {name, TFieldType::FixedString, size}; }
inline TFieldDef LongText(const char* name) { return {name, TFieldType::Memo}; }
}  // namespace catalogue_fields

// The scratch query of the indicator panel, whose counts fill an in-memory table.
const TQuery& IndicadoresQuery();

// Every catalogue query except the indicator panel, which fills an in-memory table.
const std::vector<TCatalogueQuery>& CatalogueQueries();
const TCatalogueQuery& FindCatalogueQuery(std::string_view method);

// The method frame: the argument checked against the user's companies, then the query
// opened with it as its parameter, inside the error trap.
std::optional<TDataSetList> OpenCatalogueQuery(TKorvane& korvane, const TCatalogueQuery& query, double argument);
// ENVIOSPENDENTES, ENVIOSCOMERRO, ULTIMOENVIO (the zero date-time when no package was
// ever sent) and BANCODEDADOS "Banco: " + the data connection's alias, for one of the
// user's companies.
std::optional<TDataSetList> PacotesIndicadores(TKorvane& korvane, double empresaId);

}  // namespace korvane
