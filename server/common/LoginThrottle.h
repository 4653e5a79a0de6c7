#pragma once
// Slows password guessing without locking anyone out: failed database logins are counted
// per account as tried from one caller address, and per address; after a few failures in
// a row an account is slowed for that address only (another address that has not failed it
// logs in as usual), and an address for every account. A slowed attempt is never queued: it
// is answered at once with the usual message, until its delay (doubling with every further
// failure, up to a cap) has passed since the last failure; then one try goes through. A
// success resets both counts. Every failure and every refusal is logged with the account and
// the address, never the password.

#include "platform/db/DbErrors.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

class TIniFile;

// config.ini's [Logins] section.
struct TLoginThrottleSettings {
  // Failures in a row that are answered at once (at least 1).
  int FreeFailures = 3;
  // How long attempts are refused after them, doubled with every further failure.
  std::chrono::milliseconds FirstDelay{1000};
  std::chrono::milliseconds MaxDelay{30000};
  // A count is forgotten this long after its last failure.
  std::chrono::milliseconds ForgetAfter{std::chrono::minutes(15)};

  // The defaults for absent keys; throws EDbConfigError for a negative value or a cap
  // below the first delay, EIniError for a value that is no whole number.
  static TLoginThrottleSettings FromIni(const TIniFile& ini);
  // How long after the last of `failures` failures in a row attempts are refused.
  std::chrono::milliseconds DelayAfter(int failures) const;
};

// Who tries to log in: the account as the caller named it (an e-mail or a database user)
// and the caller's address ("" when unknown: a call that did not come over the network).
struct TLoginAttempt {
  std::string Account;
  std::string Peer;
};

class TLoginThrottle {
public:
  using TClock = std::chrono::steady_clock;
  using TNow = std::function<TClock::time_point()>;

  TLoginThrottle() = default;

  void SetSettings(TLoginThrottleSettings settings);
  TLoginThrottleSettings Settings() const;
  void SetClock(TNow now);

  // Runs `login` as the attempt, unless the account from that address, or the address,
  // is slowed: then ELoginDenied(`refusal`) is thrown at once, without trying. A failure is
  // an ELoginDenied thrown by `login`, which passes on; any other error is no verdict on the
  // password and counts as nothing.
  template <class TLogin>
  auto Run(const TLoginAttempt& attempt, std::string_view refusal, TLogin&& login) -> decltype(login()) {
    const std::vector<std::string> keys = Admit(attempt, refusal);
    try {
      auto result = std::forward<TLogin>(login)();
      Succeeded(keys);
      return result;
    } catch (const ELoginDenied& error) {
      Failed(attempt, keys, error.what());
      throw;
    }
  }

  // Failures in a row counted under the key (tests, logs).
  int Failures(std::string_view key) const;
  // Logins refused since start: failed, or turned away while slowed (metrics).
  std::uint64_t Refused() const { return FRefused.load(); }
  // Whether a login was refused on this thread since the last call (which resets it): the
  // request log asks it for the request the thread just served, to tell a refused login's
  // error reply from any other.
  static bool TakeRefusalOfThisThread();
  // The account as tried from that address ("" when unknown).
  static std::string AccountKey(std::string_view account, std::string_view peer);
  static std::string PeerKey(std::string_view peer);

private:
  struct TCount {
    int Failures = 0;
    TClock::time_point LastFailure{};
  };

  std::vector<std::string> Admit(const TLoginAttempt& attempt, std::string_view refusal);
  void Succeeded(const std::vector<std::string>& keys);
  void Failed(const TLoginAttempt& attempt, const std::vector<std::string>& keys, std::string_view reason);
  TClock::time_point Now() const { return FNow ? FNow() : TClock::now(); }
  // With FLock held.
  TCount* Live(const std::string& key, TClock::time_point now);
  void Forget(TClock::time_point now);

  mutable std::mutex FLock;
  TLoginThrottleSettings FSettings;
  TNow FNow;
  std::map<std::string, TCount, std::less<>> FCounts;
  std::atomic<std::uint64_t> FRefused{0};
};

}  // namespace korvane
