#pragma once
// Package claims of TKorvane. A send claims its package before its first request to the
// traceability service, renews the claim while it runs and releases it at the end, so that
// no second send of the same package runs at the same time, in this server or in another
// process or machine on the same ERP. A claim is one row of talvor_pec.kv_package_claim
// (docs/databases.md); it lapses [Send] ClaimSeconds after it was taken or last renewed, so
// that a send that died does not hold its package for ever.
//
// Every statement runs on its own in autocommit (no transaction is open on the connection
// between calls), so a failed insert on PostgreSQL aborts nothing, and the table's primary
// key alone decides between two sends that claim at once, on every engine.

#include "server/traceability/ServerMethods.Korvane.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace korvane {

// The package is held by another send, or this send's claim is no longer held: the send
// must not go on. The message, in Portuguese, is for the plant's operator.
class EClaimRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// With `claim` empty, takes a new claim of the package for `owner` and answers its fresh
// random identifier; with the identifier of the claim held, pushes its expiry out and
// answers the same identifier. No object, with the error reply "Server App Error
// (ClaimPackage)", when the package is held by another claim that has not lapsed, when the
// given claim is no longer held (it lapsed and was taken, or was released), when the
// package does not exist, or on a bad argument.
std::optional<std::string> ClaimPackage(TKorvane& korvane, double idPackage, const std::string& owner,
                                        const std::string& claim);

// Deletes the claim when it is the one held: true when released, false when that claim did
// not hold the package.
bool ReleasePackage(TKorvane& korvane, double idPackage, const std::string& claim);

}  // namespace korvane
