/*
 * Tracks under one mutex how many uses each issued access token has left: Issue adds an entry, Use
 * spends from it and Expire sets it to zero. Spent entries stay in the map, which is how Use tells
 * Expired from Unknown.
 */
#include "tools/traceability-sandbox/lib/TokenStore.h"

#include "tools/traceability-sandbox/lib/RandomId.h"

namespace korvane {

namespace {
constexpr std::size_t kTokenBytes = 32;
}

TTokenStore::TIssued TTokenStore::Issue() {
  TIssued issued{RandomHex(kTokenBytes), RandomHex(kTokenBytes)};
  std::lock_guard lock(FMutex);
  FUsesLeft.emplace(issued.FAccessToken, FUsesPerToken > 0 ? FUsesPerToken : kUnlimited);
  return issued;
}

TTokenStore::TCheck TTokenStore::Use(std::string_view accessToken) {
  std::lock_guard lock(FMutex);
  const auto found = FUsesLeft.find(std::string(accessToken));
  if (found == FUsesLeft.end()) return TCheck::Unknown;
  if (found->second == 0) return TCheck::Expired;
  // The negative kUnlimited is never counted down. A limit of 2 goes 2, 1, 0, and the third Use
  // returns Expired.
  if (found->second > 0) --found->second;
  return TCheck::Accepted;
}

void TTokenStore::Expire(std::string_view accessToken) {
  std::lock_guard lock(FMutex);
  const auto found = FUsesLeft.find(std::string(accessToken));
  if (found != FUsesLeft.end()) found->second = 0;
}

}  // namespace korvane
