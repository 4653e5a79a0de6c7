/*
 * Sends a row posted to tPacotePendente or tLogEnvio on to the server, under the send's claim when
 * one is set.
 */
#include "client/sending/PacotesPendentesData.h"

#include <utility>

namespace korvane {

TPacotesPendentesData::TPacotesPendentesData(TClientModuleKorvane& module) : FModule(module) {
  for (TMemTable* table : {&tPacotePendente, &tLogEnvio})
    table->OnAfterPost = [this](TMemTable& posted) { ApplyPosted(posted); };
}

void TPacotesPendentesData::SetClaim(std::int64_t package, std::string claim) {
  std::lock_guard lock(FClaimLock);
  FClaimedPackage = package;
  FClaim = std::move(claim);
}

void TPacotesPendentesData::ApplyPosted(TMemTable& table) {
  std::int64_t package = 0;
  std::string claim;
  {
    // Package and claim are copied together so that they match, and the lock is let go before the
    // server call.
    std::lock_guard lock(FClaimLock);
    package = FClaimedPackage;
    claim = FClaim;
  }
  if (claim.empty()) return FModule.ApplyChanges(table);
  FModule.ApplyClaimedChanges(table, static_cast<double>(package), claim);
}

}  // namespace korvane
