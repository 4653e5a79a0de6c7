// Package claims: one row per claimed package in talvor_pec.kv_package_claim, taken,
// renewed and released through single autocommitted statements (see PackageClaims.h).

#include "server/traceability/PackageClaims.h"

#include "platform/data/FieldValue.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Query.h"
#include "platform/rest/RestSession.h"
#include "platform/time/LocalZone.h"
#include "server/traceability/CompanyRights.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace korvane {

namespace {

using TEpochMs = std::int64_t;  // milliseconds since 1970-01-01 UTC

constexpr std::size_t MaxOwnerCharacters = 100;  // claim_owner's size
// Every whole double up to 2^53 is exact; a larger one may stand for another package.
constexpr double LargestPackageId = 9007199254740992.0;
// Another send may take the lapsed claim between this send's delete and insert, and lose
// it again before this send reads the holder: a few rounds, then the database's error.
constexpr int TakeAttempts = 3;

constexpr const char* PackageExistsSql =
    "SELECT A.ID_TB_APURACAO FROM TALVOR_PEC.TB_APURACAO A WHERE A.ID_TB_APURACAO = :id";
constexpr const char* HolderSql =
    "SELECT C.CLAIM_OWNER, C.CLAIMED_AT_MS, C.EXPIRES_AT_MS FROM talvor_pec.kv_package_claim C"
    " WHERE C.ID_TB_APURACAO = :id";
constexpr const char* DeleteLapsedSql =
    "DELETE FROM talvor_pec.kv_package_claim WHERE id_tb_apuracao = :id AND expires_at_ms <= :now";
constexpr const char* InsertSql =
    "INSERT INTO talvor_pec.kv_package_claim (id_tb_apuracao, claim_id, claim_owner, claimed_at_ms, expires_at_ms)"
    " VALUES (:id, :claim, :owner, :now, :expires)";
constexpr const char* RenewSql =
    "UPDATE talvor_pec.kv_package_claim SET expires_at_ms = :expires WHERE id_tb_apuracao = :id AND claim_id = :claim";
constexpr const char* ReleaseSql =
    "DELETE FROM talvor_pec.kv_package_claim WHERE id_tb_apuracao = :id AND claim_id = :claim";

// The claim that holds a package.
struct THolder {
  std::string Owner;
  TEpochMs ClaimedAt = 0;
  TEpochMs ExpiresAt = 0;
};

// One call's view of a package and the server's clock.
struct TClaimContext {
  TDbConnection& Connection;
  std::int64_t Package;
  TEpochMs Now;
  TEpochMs Expires;  // of a claim taken or renewed now
};

TEpochMs ToEpochMs(std::chrono::system_clock::time_point instant) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

// HH:MM:SS of the server's local time at that instant.
std::string ClockTime(TEpochMs instant) {
  const auto local = LocalZone::ToLocal(date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(instant)));
  return date::format("%H:%M:%S", std::chrono::floor<std::chrono::seconds>(local));
}

std::int64_t PackageKey(double idPackage) {
  if (!(idPackage >= 1 && idPackage <= LargestPackageId) || std::trunc(idPackage) != idPackage) {
    throw EClaimRefused("O identificador do pacote não é um número inteiro positivo: " +
                        (std::isfinite(idPackage) ? FormatDouble(idPackage) : std::string("NaN")));
  }
  return static_cast<std::int64_t>(idPackage);
}

void CheckOwner(const std::string& owner) {
  const std::size_t length = Utf8Length(owner);
  if (length == 0 || length > MaxOwnerCharacters) {
    throw EClaimRefused("O nome de quem envia o pacote deve ter de 1 a " + std::to_string(MaxOwnerCharacters) +
                        " caracteres; tem " + std::to_string(length) + ".");
  }
}

bool PackageExists(const TClaimContext& context) {
  TQuery query(PackageExistsSql, {{"ID_TB_APURACAO", TFieldType::Decimal, 38}});
  query.SetParam("id", context.Package);
  return query.Open(context.Connection).RowCount() > 0;
}

std::optional<THolder> ReadHolder(const TClaimContext& context) {
  TQuery query(HolderSql, {{"CLAIM_OWNER", TFieldType::String, static_cast<int>(MaxOwnerCharacters)},
                           {"CLAIMED_AT_MS", TFieldType::Integer},
                           {"EXPIRES_AT_MS", TFieldType::Integer}});
  query.SetParam("id", context.Package);
  const TDataSet rows = query.Open(context.Connection);
  if (rows.RowCount() == 0) return std::nullopt;
  return THolder{ValueToText(rows.Value(0, "CLAIM_OWNER")), ValueToInt64(rows.Value(0, "CLAIMED_AT_MS")),
                 ValueToInt64(rows.Value(0, "EXPIRES_AT_MS"))};
}

std::string PackageName(const TClaimContext& context) { return "O pacote " + std::to_string(context.Package); }

std::string HeldMessage(const TClaimContext& context, const THolder& holder) {
  return PackageName(context) + " já está sendo enviado por " + holder.Owner + " desde " +
         ClockTime(holder.ClaimedAt) + "; a reserva expira às " + ClockTime(holder.ExpiresAt) + ".";
}

std::string LostMessage(const TClaimContext& context, const std::optional<THolder>& holder) {
  const std::string lost = "A reserva do pacote " + std::to_string(context.Package) + " não é mais deste envio: ";
  if (!holder) return lost + "ela expirou ou foi liberada.";
  return lost + "ela expirou e o pacote foi reservado por " + holder->Owner + " às " + ClockTime(holder->ClaimedAt) +
         ".";
}

// Deletes the package's lapsed claim, then inserts a new one; the primary key refuses the
// insert while another claim holds the package, whose holder is then reported.
std::string TakeClaim(const TClaimContext& context, const std::string& owner) {
  if (!PackageExists(context)) throw EClaimRefused(PackageName(context) + " não existe.");
  std::string insertError;
  for (int attempt = 0; attempt < TakeAttempts; ++attempt) {
    context.Connection.Execute(DeleteLapsedSql, {{"id", context.Package}, {"now", context.Now}});
    const std::string claim = NewRandomIdentifier();
    try {
      context.Connection.Execute(InsertSql, {{"id", context.Package},
                                             {"claim", claim},
                                             {"owner", owner},
                                             {"now", context.Now},
                                             {"expires", context.Expires}});
      return claim;
    } catch (const EDbError& error) {
      insertError = error.what();
    }
    const std::optional<THolder> holder = ReadHolder(context);
    if (holder && holder->ExpiresAt > context.Now) throw EClaimRefused(HeldMessage(context, *holder));
  }
  throw EDbError("Não foi possível reservar o pacote " + std::to_string(context.Package) + ": " + insertError);
}

// A claim that still holds its row is renewed, even after it lapsed: no other send took
// the package in between, or the row would bear that send's claim.
std::string RenewClaim(const TClaimContext& context, const std::string& claim) {
  const long long renewed = context.Connection.Execute(
      RenewSql, {{"expires", context.Expires}, {"id", context.Package}, {"claim", claim}});
  if (renewed == 0) throw EClaimRefused(LostMessage(context, ReadHolder(context)));
  return claim;
}

}  // namespace

std::optional<std::string> ClaimPackage(TKorvane& korvane, double idPackage, const std::string& owner,
                                        const std::string& claim) {
  return korvane.Trap("ClaimPackage", std::optional<std::string>{}, [&] {
    const std::int64_t package = PackageKey(idPackage);
    korvane.Rights().RequireOwned("ClaimPackage", TOwnedBy::Package, idPackage);
    if (claim.empty()) CheckOwner(owner);
    const TEpochMs now = ToEpochMs(korvane.Database().Now());
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(korvane.Database().Send().ClaimDuration);
    const TClaimContext context{korvane.Connection(), package, now, now + duration.count()};
    return std::optional<std::string>(claim.empty() ? TakeClaim(context, owner) : RenewClaim(context, claim));
  });
}

bool ReleasePackage(TKorvane& korvane, double idPackage, const std::string& claim) {
  return korvane.Trap("ReleasePackage", false, [&] {
    const std::int64_t package = PackageKey(idPackage);
    korvane.Rights().RequireOwned("ReleasePackage", TOwnedBy::Package, idPackage);
    return korvane.Connection().Execute(ReleaseSql, {{"id", package}, {"claim", claim}}) > 0;
  });
}

void RegisterPackageClaimMethods(TKorvaneClass& korvane) {
  korvane
      .Method("ClaimPackage", TVerb::Get, {TParamKind::Double, TParamKind::String, TParamKind::String},
              TResultKind::String,
              [](TKorvane& k, const TRemoteArguments& a) {
                return TRemoteResult(ClaimPackage(k, a.Double(0), a.String(1), a.String(2)));
              })
      .Method("ReleasePackage", TVerb::Get, {TParamKind::Double, TParamKind::String}, TResultKind::Boolean,
              [](TKorvane& k, const TRemoteArguments& a) {
                return TRemoteResult(ReleasePackage(k, a.Double(0), a.String(1)));
              });
}

}  // namespace korvane
