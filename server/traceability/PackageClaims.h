#pragma once
// Package claims of TKorvane. A send claims its package before its first request to the
// traceability service, renews the claim while it runs and releases it at the end, so that
// no second send of the same package runs at the same time, in this server or in another
// process or machine on the same ERP. A claim is one row of talvor_pec.kv_package_claim
// (docs/databases.md); it lapses [Send] ClaimSeconds after it was taken or last renewed, so
// that a send that died does not hold its package for long. Every instant is the
// database's own clock: two servers whose clocks disagree still agree on every claim.
//
// A claim fences what its send writes: the package row, the send log and the elements'
// identifiers are written only in a transaction that finds the claim still the package's
// (and locks its row, so that no other send takes it before the write commits). While a
// claim is live nothing else changes the package: ApplyChanges without the claim and
// ReprocessarData are refused. A rebuild counts in talvor_pec.kv_package_generation; a
// claim taken before a rebuild no longer holds, so the send that took it stops.

#include "server/traceability/ServerMethods.Korvane.h"

#include "platform/json/JsonValue.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

// The package is held by another send, or this send's claim is no longer held, or the
// package may not change now: the operation must not go on. The message, in Portuguese, is
// for the plant's operator.
class EClaimRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// With `claim` empty, takes a new claim of the package; with the identifier of the claim
// held, pushes its expiry out. Answers {"claim":id,"seconds":n} (n: how long the claim lasts
// unless renewed again). A take that finds the package held by a live claim answers
// {"claim":"","message":refusal,"host":h,"process":p} with the holder's machine and process;
// `goneProcess`, when not 0, is a process of the caller's machine that the caller found gone:
// a claim of that process on that machine is taken over. No object, with the error reply
// "Server App Error (ClaimPackage)", when the given claim is no longer held (it lapsed and
// was taken, was released, or the package was rebuilt), when the package does not exist, or
// on a bad argument.
// `owner` is the name other senders are shown, `host` and `process` the machine and process
// the send runs in, by which a claim left by a process that is gone is taken over at once.
[[nodiscard]] std::optional<TJsonValue> ClaimPackage(TKorvane& korvane, double idPackage, const std::string& owner,
                                       const std::string& host, double process, const std::string& claim,
                                       double goneProcess);

// Deletes the claim when it is the one held: true when released, false when that claim did
// not hold the package.
[[nodiscard]] bool ReleasePackage(TKorvane& korvane, double idPackage, const std::string& claim);

// The package key a double names; EClaimRefused for anything but a whole number from 1.
std::int64_t ClaimedPackageKey(double idPackage);

// Inside a write transaction: refuses (EClaimRefused) unless `claim` is the package's claim
// and the package was not rebuilt since it was taken; the claim's row stays locked until
// the transaction ends.
void RequireClaim(TDbConnection& connection, std::int64_t package, const std::string& claim);

// Inside a write transaction: refuses (EClaimRefused) while a claim that has not lapsed
// holds the package; `what` ends the refusal ("suas linhas não podem ser alteradas agora").
void RequireUnclaimed(TDbConnection& connection, std::int64_t package, std::string_view what);

// Holds the package for a rebuild inside a write transaction: refused while a live claim
// holds it; otherwise no claim can be taken until the transaction ends, the package's
// generation counts one more (a lapsed claim left on it no longer holds) and Finish() must be
// called before the commit.
class TRebuildHold {
public:
  TRebuildHold(TDbConnection& connection, std::int64_t package, std::chrono::milliseconds duration);
  void Finish();

private:
  TDbConnection& FConnection;
  std::int64_t FPackage;
  std::string FPlaceholder;  // the claim the rebuild inserted, when the package had none
};

}  // namespace korvane
