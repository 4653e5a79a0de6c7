#pragma once
// Date processing of TKorvane: ProcessarData builds the package of a company and day when
// there is none yet, ReprocessarData builds it again when there is one. Both answer
// {"status":…,"mensagem":…} as an HTTP success; a database failure, a company that is not
// one of the user's and a company that does not exist are error replies.
//
// Processing of one company and day is serialised in the ERP database: the lookup and the
// procedure run in one transaction that holds a lock named after the company and day
// (TDialect::BeginLocked), so two requests at once, to the same server or to two servers
// on the same ERP, cannot both find no package and both build it.

#include "platform/db/Dialect.h"
#include "platform/json/JsonValue.h"
#include "platform/time/DateTime.h"
#include "server/traceability/ServerMethods.Korvane.h"

#include <optional>

namespace korvane {

// The ERP's procedure that builds a package (p_codigo_empresa, p_data), and the lookup of a
// company's package of a day (:empresa, :dataapuracao as DD/MM/YYYY text).
inline constexpr std::string_view ApuracaoProcedure = "talvor_pec.pkg_korvane_apuracao.apuracao";
std::string PackageLookupSql(const TDialect& dialect);

std::optional<TJsonValue> ProcessarData(TKorvane& korvane, double empresaId, const TDateTime& dataApuracao);
std::optional<TJsonValue> ReprocessarData(TKorvane& korvane, double empresaId, const TDateTime& dataApuracao);

}  // namespace korvane
