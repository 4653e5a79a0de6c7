#pragma once
// Which companies a session's user may work on, and the checks every TKorvane method that
// takes a company, a package or a row of a package makes before it reads or writes
// anything. The user's companies are those the ERP links to the logged-in database user
// (talvor.empresas_permitidas, of companies that exist: what TMeridel's company list
// shows) and the default company of the user's users-table row. A refusal is logged with
// the user, the company and the caller's address, and raised as EAccessDenied, which the
// method's error trap turns into its error reply.

#include "platform/data/Field.h"

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

class TKorvane;
class TQuery;

// The companies the ERP links to the logged-in database user.
const TQuery& UserCompaniesQuery();

// A company, package or row the session's user may not use, or a company that does not
// exist where one is to be built.
class EAccessDenied : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What a method's key argument, or a delta's row, belongs to.
enum class TOwnedBy {
  Company,           // the argument is the company code
  Package,           // TB_APURACAO by ID_TB_APURACAO
  ProcessedProduct,  // TB_AP_PROD_PROCES by ID_TB_AP_PROD_PROCES
  Box,               // TB_AP_PROD_CAIXAS by ID_TB_AP_PROD_CAIXAS
  Shipment,          // TB_AP_MOVI_PEDIDO by ID_TB_AP_MOVI_PEDIDO
  Inconsistency,     // TB_APURACAO_INCONSISTENCIA by its key
  SendLog,           // TB_APURACAO_LOGENVIO by its key
};

class TCompanyRights {
public:
  explicit TCompanyRights(TKorvane& korvane) : FKorvane(korvane) {}

  // The user's company codes (logging in if needed): the ERP's links as a recent call of
  // the same database user read them (CallerCache.h), or read now, once per call.
  const std::set<std::int64_t>& Companies();

  // Refuses a company that is not one of the user's.
  void RequireCompany(std::string_view method, double empresaId);
  // Refuses a company that does not exist in the ERP.
  void RequireExistingCompany(std::string_view method, double empresaId);
  // Refuses the key of a row that exists and belongs to another company's package, or to
  // no package at all. A key that names no row passes: the method then finds nothing.
  // Answers the package the row hangs on (one look-up serves both): none when there is no
  // such row, or it hangs on no package.
  std::optional<std::int64_t> RequireRow(std::string_view method, TOwnedBy owner, const TFieldValue& key);
  // The same, for a method's argument.
  void RequireOwned(std::string_view method, TOwnedBy owner, double argument);

  // Drops what this call read (the end of every call).
  void Forget() { FCompanies.reset(); }

private:
  [[noreturn]] void Refuse(std::string_view method, const std::string& message, const std::string& logDetail);

  TKorvane& FKorvane;
  std::optional<std::set<std::int64_t>> FCompanies;
};

}  // namespace korvane
