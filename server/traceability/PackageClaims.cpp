// Package claims: one row per claimed package in talvor_pec.kv_package_claim, taken and
// released through single autocommitted statements, renewed and checked inside write
// transactions that lock the claim's row (see PackageClaims.h).

#include "server/traceability/PackageClaims.h"

#include "platform/data/FieldValue.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/rest/RestSession.h"
#include "platform/time/LocalZone.h"
#include "server/common/Messages.h"
#include "server/traceability/CompanyRights.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace korvane {

namespace {

using TEpochMs = std::int64_t;  // milliseconds since 1970-01-01 UTC, by the database's clock

constexpr std::size_t MaxOwnerCharacters = 100;  // claim_owner's and claim_host's size
// Every whole double up to 2^53 is exact; a larger one may stand for another package.
constexpr double LargestPackageId = 9007199254740992.0;
// Another send may take the lapsed claim between this send's delete and insert, and lose
// it again before this send reads the holder: a few rounds, then the database's error.
constexpr int TakeAttempts = 3;

constexpr const char* PackageExistsSql =
    "SELECT A.ID_TB_APURACAO FROM TALVOR_PEC.TB_APURACAO A WHERE A.ID_TB_APURACAO = :id";
constexpr const char* GenerationSql =
    "SELECT G.GENERATION, G.REBUILT_AT_MS FROM talvor_pec.kv_package_generation G WHERE G.ID_TB_APURACAO = :id";
// Matches on machine and process instead of the claim identifier, and ignores the expiry, so a
// claim that has time left is removed as well.
constexpr const char* TakeOverSql =
    "DELETE FROM talvor_pec.kv_package_claim WHERE id_tb_apuracao = :id AND claim_host = :host"
    " AND claim_process = :process";
// The claim identifier is part of the condition so that a late release, from a send whose claim
// has since been replaced, deletes nothing of the new holder's.
constexpr const char* ReleaseSql =
    "DELETE FROM talvor_pec.kv_package_claim WHERE id_tb_apuracao = :id AND claim_id = :claim";

// Who takes a claim.
struct TClaimOwner {
  std::string Name;
  std::string Host;
  std::int64_t Process = 0;
};

// The claim that holds a package, with the database's clock when it was read.
struct THolder {
  std::string Claim;
  std::string Owner;
  std::string Host;
  std::int64_t Process = 0;
  // The package's rebuild count when the claim was inserted; HeldClaim compares it with the
  // current count.
  std::int64_t Generation = 0;
  TEpochMs ClaimedAt = 0;
  TEpochMs ExpiresAt = 0;
  TEpochMs Now = 0;
  // A claim whose expiry equals the clock has already lapsed, which agrees with the <= in
  // TakeClaim's delete. Now comes from the same SELECT as ExpiresAt, so this server's clock plays
  // no part.
  bool Live() const { return ExpiresAt > Now; }
};

// Returns an SQL expression, not an instant: it is spliced into statements so that the database
// evaluates it when they run.
std::string Now(const TDbConnection& connection) { return connection.Dialect().EpochMilliseconds(); }

// HH:MM:SS of the server's local time at that instant.
std::string ClockTime(TEpochMs instant) {
  // Rounded down to whole seconds further on, since %S would otherwise print the milliseconds as a
  // fraction.
  const auto local = LocalZone::ToLocal(date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(instant)));
  return date::format("%H:%M:%S", std::chrono::floor<std::chrono::seconds>(local));
}

// Whether the holder's row is read locked until the transaction ends (inside a write
// transaction).
enum class TRowLock { Locked, Unlocked };

// The holder's row.
std::optional<THolder> ReadHolder(TDbConnection& connection, std::int64_t package, TRowLock lock) {
  // The clock is selected along with the row, so the expiry and the instant it is compared with
  // belong to one reading. The Locked form must run inside a transaction that stays open, or the
  // lock ends with the statement.
  const std::string sql =
      "SELECT C.CLAIM_ID, C.CLAIM_OWNER, C.CLAIM_HOST, C.CLAIM_PROCESS, C.CLAIM_GENERATION, C.CLAIMED_AT_MS,"
      " C.EXPIRES_AT_MS, " +
      Now(connection) + " AS NOW_MS FROM talvor_pec.kv_package_claim C WHERE C.ID_TB_APURACAO = :id" +
      (lock == TRowLock::Locked ? connection.Dialect().LockRowsClause() : std::string());
  TQuery query(sql, {{"CLAIM_ID", TFieldType::String, 64},
                     {"CLAIM_OWNER", TFieldType::String, static_cast<int>(MaxOwnerCharacters)},
                     {"CLAIM_HOST", TFieldType::String, static_cast<int>(MaxOwnerCharacters)},
                     {"CLAIM_PROCESS", TFieldType::Integer},
                     {"CLAIM_GENERATION", TFieldType::Integer},
                     {"CLAIMED_AT_MS", TFieldType::Integer},
                     {"EXPIRES_AT_MS", TFieldType::Integer},
                     {"NOW_MS", TFieldType::Integer}});
  query.SetParam("id", package);
  const TDataSet rows = query.Open(connection);
  if (rows.RowCount() == 0) return std::nullopt;
  const auto number = [&](const char* name) { return ValueToInt64(rows.Value(0, name)); };
  return THolder{ValueToText(rows.Value(0, "CLAIM_ID")), ValueToText(rows.Value(0, "CLAIM_OWNER")),
                 ValueToText(rows.Value(0, "CLAIM_HOST")), number("CLAIM_PROCESS"), number("CLAIM_GENERATION"),
                 number("CLAIMED_AT_MS"), number("EXPIRES_AT_MS"), number("NOW_MS")};
}

// How many times the package was rebuilt, and when last (0, 0: never).
struct TGeneration {
  std::int64_t Count = 0;
  TEpochMs RebuiltAt = 0;
};

// A package without a row yields 0, the same number InsertSql stores through COALESCE, so a claim
// on a package that was never rebuilt compares equal in HeldClaim.
TGeneration ReadGeneration(TDbConnection& connection, std::int64_t package) {
  TQuery query(GenerationSql, {{"GENERATION", TFieldType::Integer}, {"REBUILT_AT_MS", TFieldType::Integer}});
  query.SetParam("id", package);
  const TDataSet rows = query.Open(connection);
  if (rows.RowCount() == 0) return {};
  return {ValueToInt64(rows.Value(0, "GENERATION")), ValueToInt64(rows.Value(0, "REBUILT_AT_MS"))};
}

std::string LapseText(const THolder& holder) {
  // Rounds up, so a claim with time left never shows 0 seconds: 1500 ms left gives 2499 / 1000 =
  // 2, and 1 ms gives 1. For a lapsed claim the result is held at 0.
  const std::int64_t seconds = std::max<std::int64_t>(0, (holder.ExpiresAt - holder.Now + 999) / 1000);
  return server_messages::ClaimLapse(ClockTime(holder.ExpiresAt), seconds);
}

std::string HeldMessage(std::int64_t package, const THolder& holder) {
  return server_messages::ClaimHeld(package, holder.Owner, ClockTime(holder.ClaimedAt), LapseText(holder));
}

// No row means the claim lapsed and was cleared, or was released; a row means that another claim
// now stands in its place.
std::string LostMessage(std::int64_t package, const std::optional<THolder>& holder) {
  if (!holder) return server_messages::ClaimLapsedOrReleased(package);
  return server_messages::ClaimTakenByAnother(package, holder->Owner, ClockTime(holder->ClaimedAt));
}

std::string RebuiltMessage(std::int64_t package, const TGeneration& generation) {
  return server_messages::PackageRebuiltAfterLapse(package, ClockTime(generation.RebuiltAt));
}

// The claim's row, locked, when `claim` is the package's claim of its current generation.
THolder HeldClaim(TDbConnection& connection, std::int64_t package, const std::string& claim) {
  // The lock comes first, so the holder checked here cannot change before the caller's transaction
  // ends. The expiry is not tested: a lapsed claim still counts while its row bears the same
  // identifier. An empty identifier is refused even when a row exists.
  const std::optional<THolder> holder = ReadHolder(connection, package, TRowLock::Locked);
  if (!holder || claim.empty() || holder->Claim != claim) throw EClaimRefused(LostMessage(package, holder));
  // Read after the row lock was granted: a rebuild that held the row has committed.
  const TGeneration generation = ReadGeneration(connection, package);
  // The row may still bear this claim after a rebuild, because a rebuild leaves a lapsed claim in
  // place and only raises the package's count. This comparison is what ends such a claim.
  if (generation.Count != holder->Generation) throw EClaimRefused(RebuiltMessage(package, generation));
  return *holder;
}

void CheckText(const std::string& text, std::string_view what) {
  const std::size_t length = Utf8Length(text);
  // Refuses empty text and text longer than the column: a length of 100 passes, 101 does not.
  // Checking here gives the operator a readable message before any insert is tried.
  if (length == 0 || length > MaxOwnerCharacters)
    throw EClaimRefused(server_messages::OwnerTextLength(what, MaxOwnerCharacters, length));
}

void CheckOwner(const TClaimOwner& owner) {
  CheckText(owner.Name, server_messages::OwnerName);
  CheckText(owner.Host, server_messages::OwnerHost);
}

std::int64_t ProcessNumber(double process) {
  // The range is written as a negated test so that NaN, for which both comparisons are false, is
  // refused too. It must precede the cast, since converting a double outside the integer's range
  // is undefined. Zero passes, because a goneProcess of 0 means that none was found gone; 2.5
  // fails the trunc test.
  if (!(process >= 0 && process <= LargestPackageId) || std::trunc(process) != process) {
    throw EClaimRefused(
        server_messages::ProcessNotWhole(std::isfinite(process) ? FormatDouble(process) : std::string("NaN")));
  }
  return static_cast<std::int64_t>(process);
}

bool PackageExists(TDbConnection& connection, std::int64_t package) {
  TQuery query(PackageExistsSql, {{"ID_TB_APURACAO", TFieldType::Decimal, 38}});
  query.SetParam("id", package);
  return query.Open(connection).RowCount() > 0;
}

TJsonValue Granted(const std::string& claim, std::chrono::milliseconds duration) {
  TJsonValue answer = TJsonValue::Object();
  answer.Append("claim", TJsonValue::String(claim));
  // Whole seconds, rounded down, so the caller is never told that the claim lasts longer than it
  // does.
  answer.Append("seconds", TJsonValue::Integer(std::chrono::duration_cast<std::chrono::seconds>(duration).count()));
  return answer;
}

// The empty claim marks the refusal. The host and process let a caller on the same machine find
// out whether the holder still runs and, if it is gone, ask again with that number as goneProcess.
TJsonValue Refusal(std::int64_t package, const THolder& holder) {
  TJsonValue answer = TJsonValue::Object();
  answer.Append("claim", TJsonValue::String(""));
  answer.Append("message", TJsonValue::String(HeldMessage(package, holder)));
  answer.Append("host", TJsonValue::String(holder.Host));
  answer.Append("process", TJsonValue::Integer(holder.Process));
  return answer;
}

// The generation is read inside the insert itself, and MAX returns a row even when the package has
// none, so COALESCE can turn that into 0. The package is bound twice, as :id and as :gid, and
// callers must supply both. The expiry is the database's clock plus :duration in milliseconds.
std::string InsertSql(const TDbConnection& connection) {
  const std::string now = Now(connection);
  return "INSERT INTO talvor_pec.kv_package_claim (id_tb_apuracao, claim_id, claim_owner, claim_host, claim_process,"
         " claim_generation, claimed_at_ms, expires_at_ms) VALUES (:id, :claim, :owner, :host, :process,"
         " (SELECT COALESCE(MAX(G.generation), 0) FROM talvor_pec.kv_package_generation G WHERE G.id_tb_apuracao = :gid), " +
         now + ", " + now + " + :duration)";
}

// Deletes the package's lapsed claim (and, when asked, one of a process found gone), then
// inserts a new one; the primary key refuses the insert while another claim holds the
// package, whose holder is then reported.
TJsonValue TakeClaim(TDbConnection& connection, std::int64_t package, const TClaimOwner& owner,
                     std::int64_t goneProcess, std::chrono::milliseconds duration) {
  if (!PackageExists(connection, package)) throw EClaimRefused(server_messages::PackageMissing(package));
  // A goneProcess of 0 skips the takeover, which also keeps a rebuild's placeholder, stored with
  // process 0, out of its reach. The host compared is the caller's own, so a process number from
  // another machine does not match.
  if (goneProcess > 0 &&
      connection.Execute(TakeOverSql, {{"id", package}, {"host", owner.Host}, {"process", goneProcess}}) > 0) {
    spdlog::info(server_messages::LogClaimTakenOver, package, goneProcess, owner.Host, owner.Name);
  }
  std::string insertError;
  for (int attempt = 0; attempt < TakeAttempts; ++attempt) {
    // Removes the claim only if it has lapsed. A live one stays, and its primary key then makes
    // the insert below fail, so no separate check is needed between reading and taking.
    connection.Execute("DELETE FROM talvor_pec.kv_package_claim WHERE id_tb_apuracao = :id AND expires_at_ms <= " +
                           Now(connection),
                       {{"id", package}});
    const std::string claim = NewRandomIdentifier();
    try {
      connection.Execute(InsertSql(connection), {{"id", package},
                                                 {"claim", claim},
                                                 {"owner", owner.Name},
                                                 {"host", owner.Host},
                                                 {"process", owner.Process},
                                                 {"gid", package},
                                                 {"duration", duration.count()}});
      return Granted(claim, duration);
    } catch (const EDbError& error) {
      // Any database error lands here, not just a duplicate key. The holder read next decides: a
      // live one explains the failure and becomes the refusal, otherwise another round is tried.
      // The text is kept for the error raised after the last round.
      insertError = error.what();
    }
    const std::optional<THolder> holder = ReadHolder(connection, package, TRowLock::Unlocked);
    if (holder && holder->Live()) return Refusal(package, *holder);
  }
  throw EDbError(server_messages::ClaimNotTaken(package, insertError));
}

// A claim that still holds its row is renewed, even after it lapsed: no other send took
// the package in between, or the row would bear that send's claim; a rebuild in between
// ends it all the same.
TJsonValue RenewClaim(TDbConnection& connection, std::int64_t package, const std::string& claim,
                      std::chrono::milliseconds duration) {
  // The check and the update share one transaction, so the row lock taken by HeldClaim keeps the
  // claim from being replaced between them. On any exception the transaction is reset before the
  // error goes on, leaving the connection free of a half-finished write.
  connection.BeginWrite();
  try {
    HeldClaim(connection, package, claim);
    // The new expiry counts from now, not from the old expiry: a claim of 120 s taken at second 0
    // and renewed at second 90 lapses at second 210, not 240.
    connection.Execute("UPDATE talvor_pec.kv_package_claim SET expires_at_ms = " + Now(connection) +
                           " + :duration WHERE id_tb_apuracao = :id AND claim_id = :claim",
                       {{"duration", duration.count()}, {"id", package}, {"claim", claim}});
    connection.Commit();
  } catch (...) {
    connection.ResetTransaction();
    throw;
  }
  return Granted(claim, duration);
}

std::chrono::milliseconds ClaimDuration(TKorvane& korvane) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(korvane.Database().Send().ClaimDuration);
}

}  // namespace

std::int64_t ClaimedPackageKey(double idPackage) {
  // Same form as in ProcessNumber, so NaN is refused, but starting from 1: 0 and 7.5 are refused,
  // 7 is accepted.
  if (!(idPackage >= 1 && idPackage <= LargestPackageId) || std::trunc(idPackage) != idPackage) {
    throw EClaimRefused(
        server_messages::PackageKeyNotWhole(std::isfinite(idPackage) ? FormatDouble(idPackage) : std::string("NaN")));
  }
  return static_cast<std::int64_t>(idPackage);
}

void RequireClaim(TDbConnection& connection, std::int64_t package, const std::string& claim) {
  HeldClaim(connection, package, claim);
}

void RequireUnclaimed(TDbConnection& connection, std::int64_t package, std::string_view what) {
  // Read locked, so a lapsed claim that is let through cannot be renewed or deleted by others
  // until the transaction ends. When there is no row there is nothing to lock, which is why
  // TRebuildHold inserts one of its own.
  const std::optional<THolder> holder = ReadHolder(connection, package, TRowLock::Locked);
  if (!holder || !holder->Live()) return;
  throw EClaimRefused(server_messages::ClaimHeldRefusing(package, holder->Owner, ClockTime(holder->ClaimedAt), what,
                                                         LapseText(*holder)));
}

TRebuildHold::TRebuildHold(TDbConnection& connection, std::int64_t package, std::chrono::milliseconds duration)
    : FConnection(connection), FPackage(package) {
  // Must come first: it refuses a live claim and locks a lapsed one. The second read only tells
  // whether a row exists, hence without asking for the lock again.
  RequireUnclaimed(connection, package, server_messages::RebuildRefused);
  if (!ReadHolder(connection, package, TRowLock::Unlocked)) {
    // A claim taken now would read the rows being rebuilt: this row makes its insert wait
    // (or, on SQLite, the write transaction does) until the rebuild has committed.
    FPlaceholder = NewRandomIdentifier();
    // If another send inserts its claim after the read above, the primary key refuses this insert
    // and the error leaves the constructor, so the rebuild does not start.
    connection.Execute(InsertSql(connection), {{"id", package},
                                               {"claim", FPlaceholder},
                                               {"owner", std::string("reprocessamento")},
                                               {"host", std::string("-")},
                                               {"process", std::int64_t{0}},
                                               {"gid", package},
                                               {"duration", duration.count()}});
  }
  const std::string now = Now(connection);
  // No row updated means this is the package's first rebuild, and the insert starts the count at
  // 1. Either way the count moves away from the one stored in a lapsed claim, so that claim fails
  // HeldClaim from then on.
  if (connection.Execute("UPDATE talvor_pec.kv_package_generation SET generation = generation + 1, rebuilt_at_ms = " +
                             now + " WHERE id_tb_apuracao = :id",
                         {{"id", package}}) == 0) {
    connection.Execute("INSERT INTO talvor_pec.kv_package_generation (id_tb_apuracao, generation, rebuilt_at_ms)"
                       " VALUES (:id, 1, " + now + ")",
                       {{"id", package}});
  }
}

void TRebuildHold::Finish() {
  // Nothing to delete when the package already had a lapsed claim row: that row stays, made void
  // by the new generation. Otherwise the placeholder must go before the commit, or it would be
  // stored as a live claim and block sends until its duration ran out. Clearing the field makes a
  // second call harmless.
  if (FPlaceholder.empty()) return;
  FConnection.Execute(ReleaseSql, {{"id", FPackage}, {"claim", FPlaceholder}});
  FPlaceholder.clear();
}

std::optional<TJsonValue> ClaimPackage(TKorvane& korvane, double idPackage, const std::string& owner,
                                       const std::string& host, double process, const std::string& claim,
                                       double goneProcess) {
  return korvane.Trap(
      "ClaimPackage", std::optional<TJsonValue>{},
      [&] {
        const std::int64_t package = ClaimedPackageKey(idPackage);
        // Ownership is checked before either branch, so a renewal needs the same right to the
        // package as a new claim.
        korvane.Rights().RequireOwned("ClaimPackage", TOwnedBy::Package, idPackage);
        TDbConnection& connection = korvane.Connection();
        // A given claim selects renewal, and the owner, host and process arguments are then
        // neither checked nor used.
        if (!claim.empty()) return std::optional(RenewClaim(connection, package, claim, ClaimDuration(korvane)));
        const TClaimOwner taker{owner, host, ProcessNumber(process)};
        CheckOwner(taker);
        const std::int64_t gone = ProcessNumber(goneProcess);
        return std::optional(TakeClaim(connection, package, taker, gone, ClaimDuration(korvane)));
      });
}

bool ReleasePackage(TKorvane& korvane, double idPackage, const std::string& claim) {
  return korvane.Trap("ReleasePackage", false, [&] {
    const std::int64_t package = ClaimedPackageKey(idPackage);
    korvane.Rights().RequireOwned("ReleasePackage", TOwnedBy::Package, idPackage);
    // The count of deleted rows is the answer: 0 means that this claim no longer held the package,
    // which is reported as false and not as an error.
    return korvane.Connection().Execute(ReleaseSql, {{"id", package}, {"claim", claim}}) > 0;
  });
}

void RegisterPackageClaimMethods(TKorvaneClass& korvane) {
  korvane
      .Method("ClaimPackage", TVerb::Get,
              {TParamKind::Double, TParamKind::String, TParamKind::String, TParamKind::String, TParamKind::Double,
               TParamKind::Double},
              TResultKind::JsonObject,
              [](TKorvane& k, const TRemoteArguments& a) {
                // The request carries the claim third and the host fourth, while ClaimPackage
                // takes the host before the claim, so indexes 2 and 3 are crossed here. All are
                // strings, so the compiler would not notice a mix-up.
                return TRemoteResult(ClaimPackage(k, a.Double(0), a.String(1), a.String(3), a.Double(4), a.String(2),
                                                  a.Double(5)));
              })
      .Method("ReleasePackage", TVerb::Get, {TParamKind::Double, TParamKind::String}, TResultKind::Boolean,
              [](TKorvane& k, const TRemoteArguments& a) {
                return TRemoteResult(ReleasePackage(k, a.Double(0), a.String(1)));
              });
}

}  // namespace korvane
