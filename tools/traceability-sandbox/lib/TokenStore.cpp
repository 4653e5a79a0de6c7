#include "tools/traceability-sandbox/lib/TokenStore.h"

#include "tools/traceability-sandbox/lib/RandomId.h"

namespace korvane::sandbox {

namespace {
constexpr std::size_t TokenBytes = 32;
}

TTokenStore::TIssued TTokenStore::Issue() {
  TIssued issued{RandomHex(TokenBytes), RandomHex(TokenBytes)};
  std::lock_guard lock(FMutex);
  FUsesLeft.emplace(issued.AccessToken, FUsesPerToken > 0 ? FUsesPerToken : Unlimited);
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

}  // namespace korvane::sandbox
