/*
 * Tells the first request with a key from a repeat and from a duplicate under way. A request calls
 * Arrive, then Look, and Accept if it succeeded; destroying its ticket calls Leave. One mutex
 * guards both maps and the counter.
 */
#include "tools/traceability-sandbox/lib/IdempotencyStore.h"

namespace korvane::sandbox {

TIdempotencyStore::TTicket::~TTicket() {
  if (FStore) FStore->Leave(*this);
}

TIdempotencyStore::TTicket TIdempotencyStore::Arrive(std::string key) {
  std::lock_guard lock(FMutex);
  const std::uint64_t number = FNextNumber++;
  FInFlight[key].insert(number);
  return TTicket(*this, std::move(key), number);
}

TIdempotencyStore::TLookup TIdempotencyStore::Look(const TTicket& ticket) const {
  std::lock_guard lock(FMutex);
  if (const auto accepted = FAccepted.find(ticket.FKey); accepted != FAccepted.end())
    return {TState::Accepted, accepted->second};
  const auto& handling = FInFlight.at(ticket.FKey);
  // Arrival numbers are sorted: with 4 and 7 registered, 4 is Fresh and 7 InFlight, and 7 becomes
  // Fresh if 4 leaves without an acceptance.
  return {*handling.begin() == ticket.FNumber ? TState::Fresh : TState::InFlight, std::nullopt};
}

void TIdempotencyStore::Accept(const std::string& key, TAcceptance acceptance) {
  std::lock_guard lock(FMutex);
  FAccepted.emplace(key, std::move(acceptance));
}

std::size_t TIdempotencyStore::AcceptedKeys() const {
  std::lock_guard lock(FMutex);
  return FAccepted.size();
}

void TIdempotencyStore::Leave(const TTicket& ticket) {
  std::lock_guard lock(FMutex);
  const auto handling = FInFlight.find(ticket.FKey);
  if (handling == FInFlight.end()) return;
  handling->second.erase(ticket.FNumber);
  if (handling->second.empty()) FInFlight.erase(handling);
}

}  // namespace korvane::sandbox
