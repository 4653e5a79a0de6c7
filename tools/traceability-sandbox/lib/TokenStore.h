#pragma once
// The bearer tokens the authentication resource hands out, and how many stage requests each
// may still authorise.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvane::sandbox {

class TTokenStore {
public:
  // usesPerToken: stage requests one token authorises before it expires; 0 for no limit.
  explicit TTokenStore(std::int64_t usesPerToken = 0) : FUsesPerToken(usesPerToken) {}

  struct TIssued {
    std::string RefreshToken;
    std::string AccessToken;
  };
  TIssued Issue();

  enum class TCheck { Accepted, Unknown, Expired };
  // Checks an access token and counts one use of it.
  [[nodiscard]] TCheck Use(std::string_view accessToken);
  void Expire(std::string_view accessToken);

private:
  static constexpr std::int64_t Unlimited = -1;
  std::int64_t FUsesPerToken;
  std::mutex FMutex;
  std::unordered_map<std::string, std::int64_t> FUsesLeft;  // by access token
};

}  // namespace korvane::sandbox
