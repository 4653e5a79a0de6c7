/*
 * Decides whether the session's user may work on a company or a row, and throws EAccessDenied if
 * not. A company code is compared with the set from Companies(); a row's key is first resolved to
 * its company by the OwnerLookups statement for its kind, then compared with that same set. The
 * set comes from the shared caller cache or from the database, gains the user's default company
 * and stays in FCompanies until Forget. The existence check asks the database instead. Refusals
 * end in Refuse, which logs before it throws.
 */
#include "server/traceability/CompanyRights.h"

#include "platform/common/Text.h"
#include "platform/data/FieldValue.h"
#include "platform/db/Query.h"
#include "platform/rest/RestSession.h"
#include "server/common/Messages.h"
#include "server/traceability/ServerMethods.Korvane.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>
#include <vector>

namespace korvane {

namespace {

// The companies the ERP links to the logged-in database user, as TMeridel's qEmpresa
// joins them: only companies that exist.
constexpr const char* UserCompaniesSql =
    "SELECT t.codigo_empresa FROM talvor.empresas_permitidas t, talvor_fis.empresa e"
    " WHERE e.codigo_empresa = t.codigo_empresa";

// COUNT gives one row even when no company matches, so the caller can read row 0 without checking
// the row count.
constexpr const char* CompanyExistsSql =
    "SELECT COUNT(1) AS N FROM talvor_fis.empresa e WHERE e.codigo_empresa = :empresa";

// How each kind of row finds its package's company: one row when the key names a row,
// with a NULL company when that row hangs on no package.
struct TOwnerLookup {
  TOwnedBy Owner;
  server_messages::TRowNoun Noun;  // how the refusal and the log name the row
  const char* Sql;
};

// The arguments must be string literals, since the statement is joined by literal concatenation.
#define KV_OWNER_OF(TABLE, KEY, PACKAGE_JOIN)                                                          \
  "SELECT 1 AS FOUND, A.CODIGO_EMPRESA, A.ID_TB_APURACAO AS PACKAGE_ID FROM " TABLE " X " PACKAGE_JOIN          \
  " WHERE X." KEY " = :k"
// LEFT JOIN keeps a row that has no package, with a NULL company, so RequireRow refuses it. An
// inner join would return nothing, and the key would pass as one that names no row.
#define KV_BY_PACKAGE "LEFT JOIN TALVOR_PEC.TB_APURACAO A ON A.ID_TB_APURACAO = X.ID_TB_APURACAO"
// Two steps for rows that reach their package through a production: the row's ID_TB_AP_PROD finds
// P, and P's ID_TB_APURACAO finds A. A gap at either step leaves the company NULL.
#define KV_BY_PRODUCTION                                                                               \
  "LEFT JOIN TALVOR_PEC.TB_AP_PROD P ON P.ID_TB_AP_PROD = X.ID_TB_AP_PROD"                            \
  " LEFT JOIN TALVOR_PEC.TB_APURACAO A ON A.ID_TB_APURACAO = P.ID_TB_APURACAO"

// One entry for each TOwnedBy value except Company, whose argument is already the company code. A
// new kind of row needs an entry here, or LookupOf throws.
constexpr TOwnerLookup OwnerLookups[] = {
    {TOwnedBy::Package, server_messages::RowPackage,
     "SELECT 1 AS FOUND, A.CODIGO_EMPRESA, A.ID_TB_APURACAO AS PACKAGE_ID FROM TALVOR_PEC.TB_APURACAO A"
     " WHERE A.ID_TB_APURACAO = :k"},
    {TOwnedBy::ProcessedProduct, server_messages::RowProcessedProduct,
     KV_OWNER_OF("TALVOR_PEC.TB_AP_PROD_PROCES", "ID_TB_AP_PROD_PROCES", KV_BY_PRODUCTION)},
    {TOwnedBy::Box, server_messages::RowBox,
     KV_OWNER_OF("TALVOR_PEC.TB_AP_PROD_CAIXAS", "ID_TB_AP_PROD_CAIXAS", KV_BY_PRODUCTION)},
    {TOwnedBy::Shipment, server_messages::RowShipment,
     KV_OWNER_OF("TALVOR_PEC.TB_AP_MOVI_PEDIDO", "ID_TB_AP_MOVI_PEDIDO", KV_BY_PACKAGE)},
    {TOwnedBy::Inconsistency, server_messages::RowInconsistency,
     KV_OWNER_OF("TALVOR_PEC.TB_APURACAO_INCONSISTENCIA", "ID_TB_APURACAO_INCONSISTENCIA", KV_BY_PACKAGE)},
    {TOwnedBy::SendLog, server_messages::RowSendLog,
     KV_OWNER_OF("TALVOR_PEC.TB_APURACAO_LOGENVIO", "ID_TB_APURACAO_LOGENVIO", KV_BY_PACKAGE)},
};

#undef KV_BY_PRODUCTION
#undef KV_BY_PACKAGE
#undef KV_OWNER_OF

const TOwnerLookup& LookupOf(TOwnedBy owner) {
  for (const TOwnerLookup& lookup : OwnerLookups) {
    if (lookup.Owner == owner) return lookup;
  }
  throw std::logic_error("No owner lookup for this kind of row");
}

// A company code given as a double: only a whole number in range names a company.
std::optional<std::int64_t> CompanyCode(double value) {
  constexpr double Limit = 9007199254740992.0;  // 2^53: every whole double below is exact
  // The finite test comes first because NaN and infinities have no integer value to cast to. 12.0
  // gives 12, while 12.5 gives nullopt and so is refused rather than truncated to company 12.
  if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > Limit) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// Falls back to "?" so that a number that cannot be formatted does not replace the refusal with a
// formatting error.
std::string NumberText(double value) {
  try {
    return FormatDouble(value);
  } catch (const std::exception&) {
    return "?";
  }
}

}  // namespace

const TQuery& UserCompaniesQuery() {
  static const TQuery query(UserCompaniesSql, {{"CODIGO_EMPRESA", TFieldType::Decimal, 38}});
  return query;
}

const std::set<std::int64_t>& TCompanyRights::Companies() {
  if (FCompanies) return *FCompanies;
  const TKorvaneUser& user = FKorvane.User();
  const std::string alias = FKorvane.DatabaseAlias();
  const std::chrono::seconds lifetime = FKorvane.CallerCacheLifetime();
  // An empty set is still a cache hit; only nullopt leads to the query below.
  std::optional<std::set<std::int64_t>> linked = FKorvane.Callers().Companies(alias, user.DbUser, lifetime);
  if (!linked) {
    linked.emplace();
    const TDataSet rows = UserCompaniesQuery().Open(FKorvane.Connection());
    for (const TRow& row : rows.Rows()) {
      if (!IsNull(row[0])) linked->insert(ValueToInt64(row[0]));
    }
    // Stored before the default company is added: the cache entry is keyed by alias and database
    // user, while the default belongs to this user's own row and must not reach others who share
    // that database user.
    FKorvane.Callers().KeepCompanies(alias, user.DbUser, *linked, lifetime);
  }
  std::set<std::int64_t> companies = *std::move(linked);
  if (user.EmpresaDefault) companies.insert(*user.EmpresaDefault);
  FCompanies = std::move(companies);
  return *FCompanies;
}

// `message` travels in the exception, `logDetail` goes to the log alone. Email and database user
// are escaped so that control characters in them cannot break up the log line.
void TCompanyRights::Refuse(std::string_view method, const std::string& message, const std::string& logDetail) {
  const TKorvaneUser& user = FKorvane.User();
  const std::string peer = TRestSession::CurrentPeerAddress();
  spdlog::warn(server_messages::LogRefused, method, EscapeControlCharacters(user.Email),
               EscapeControlCharacters(user.DbUser), peer.empty() ? "?" : peer, logDetail);
  throw EAccessDenied(message);
}

void TCompanyRights::RequireCompany(std::string_view method, double empresaId) {
  const std::optional<std::int64_t> code = CompanyCode(empresaId);
  // A value that is no whole number is refused without loading the companies.
  if (code && Companies().contains(*code)) return;
  Refuse(method, server_messages::CompanyNotGranted(NumberText(empresaId)),
         server_messages::LogCompanyNotGranted(NumberText(empresaId)));
}

void TCompanyRights::RequireExistingCompany(std::string_view method, double empresaId) {
  TQuery query(CompanyExistsSql, {{"N", TFieldType::Integer}});
  query.SetParam("empresa", empresaId);
  const TDataSet rows = query.Open(FKorvane.Connection());
  if (ValueToInt64(rows.Value(0, "N")) > 0) return;
  Refuse(method, server_messages::CompanyMissing(NumberText(empresaId)),
         server_messages::LogCompanyMissing(NumberText(empresaId)));
}

namespace {

TDataSet OwnerOf(TDbConnection& connection, TOwnedBy owner, const TFieldValue& key) {
  TQuery query(LookupOf(owner).Sql, {{"FOUND", TFieldType::Integer},
                                     {"CODIGO_EMPRESA", TFieldType::Decimal, 38},
                                     {"PACKAGE_ID", TFieldType::Decimal, 38}});
  // Binds the key in whichever type the field value currently holds.
  query.SetParam("k", std::visit([](const auto& v) { return TDbParamValue(v); }, key));
  return query.Open(connection);
}

}  // namespace

std::optional<std::int64_t> TCompanyRights::RequireRow(std::string_view method, TOwnedBy owner, const TFieldValue& key) {
  const TOwnerLookup& lookup = LookupOf(owner);
  const TDataSet rows = OwnerOf(FKorvane.Connection(), owner, key);
  if (rows.RowCount() == 0) return std::nullopt;
  const TFieldValue& company = rows.Value(0, "CODIGO_EMPRESA");
  // The NULL test must precede the conversion, and a row without a company is refused even for a
  // user with many companies.
  if (!IsNull(company) && Companies().contains(ValueToInt64(company))) {
    const TFieldValue& package = rows.Value(0, "PACKAGE_ID");
    return IsNull(package) ? std::nullopt : std::optional<std::int64_t>(ValueToInt64(package));
  }
  // The refusal names just the row's kind and key; the company that owns it is written to the log
  // only, empty when there is none.
  const std::string keyText = ValueToText(key);
  Refuse(method, server_messages::RowNotOfUsersCompany(lookup.Noun.Refusal, keyText),
         server_messages::LogRowNotOfUsersCompany(lookup.Noun.Log, keyText,
                                                  IsNull(company) ? std::string() : ValueToText(company)));
}

void TCompanyRights::RequireOwned(std::string_view method, TOwnedBy owner, double argument) {
  // Company has to branch off here, as LookupOf has no entry for it and would throw
  // std::logic_error.
  if (owner == TOwnedBy::Company) {
    RequireCompany(method, argument);
    return;
  }
  RequireRow(method, owner, TFieldValue(argument));
}

}  // namespace korvane
