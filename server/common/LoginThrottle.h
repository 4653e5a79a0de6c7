#pragma once
// Slows password guessing: failed database logins are counted per account and per caller
// address; after a few failures in a row every further attempt of that account, or from
// that address, waits longer before it is tried (doubling, up to a cap), and a success
// resets both counts. Every failure is logged with the account and the address, never the
// password. While an attempt of a slowed account or address waits, another one of the same
// is refused at once with the usual message rather than queued, so that a guesser cannot
// tie up the server's workers.

#include "platform/db/DbErrors.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

class TIniFile;

// config.ini's [Logins] section.
struct TLoginThrottleSettings {
  // Failures in a row that are answered at once (at least 1).
  int FreeFailures = 3;
  // The wait before the attempt that follows them, doubled with every further failure.
  std::chrono::milliseconds FirstDelay{1000};
  std::chrono::milliseconds MaxDelay{30000};
  // A count is forgotten this long after its last failure.
  std::chrono::milliseconds ForgetAfter{std::chrono::minutes(15)};

  // The defaults for absent keys; throws EDbConfigError for a negative value or a cap
  // below the first delay.
  static TLoginThrottleSettings FromIni(const TIniFile& ini);
  // The wait before an attempt when `failures` failed in a row before it.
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
  // How an attempt waits out its delay (tests record the delays instead of sleeping).
  using TWait = std::function<void(std::chrono::milliseconds)>;

  TLoginThrottle();

  void SetSettings(TLoginThrottleSettings settings);
  TLoginThrottleSettings Settings() const;
  void SetClock(TNow now);
  void SetWait(TWait wait);

  // Runs `login` as the attempt: first waits the delay that the account's and the
  // address's failures have earned, then counts the outcome. A failure is an ELoginDenied
  // thrown by `login`, which passes on; any other error is no verdict on the password and
  // counts as nothing. When a slowed account or address already has an attempt waiting
  // or running, ELoginDenied(`refusal`) is thrown at once, without trying.
  template <class TLogin>
  auto Run(const TLoginAttempt& attempt, std::string_view refusal, TLogin&& login) -> decltype(login()) {
    const TTicket ticket = Admit(attempt, refusal);
    try {
      auto result = std::forward<TLogin>(login)();
      Succeeded(ticket);
      return result;
    } catch (const ELoginDenied& error) {
      Failed(ticket, error.what());
      throw;
    } catch (...) {
      Release(ticket);
      throw;
    }
  }

  // Failures in a row counted for the account and for the address (tests, logs).
  int Failures(std::string_view key) const;
  // Logins refused since start: failed, or turned away while slowed (metrics).
  std::uint64_t Refused() const { return FRefused.load(); }
  static std::string AccountKey(std::string_view account);
  static std::string PeerKey(std::string_view peer);

private:
  struct TCount {
    int Failures = 0;
    TClock::time_point LastFailure{};
    bool InFlight = false;  // a slowed attempt of this key waits or runs
  };
  struct TTicket {
    TLoginAttempt Attempt;
    std::set<std::string> Keys;
    bool Slowed = false;
  };

  TTicket Admit(const TLoginAttempt& attempt, std::string_view refusal);
  void Succeeded(const TTicket& ticket);
  void Failed(const TTicket& ticket, std::string_view reason);
  void Release(const TTicket& ticket);
  // With FLock held.
  TCount* Live(const std::string& key, TClock::time_point now);
  void Forget(TClock::time_point now);

  mutable std::mutex FLock;
  TLoginThrottleSettings FSettings;
  TNow FNow;
  TWait FWait;
  std::map<std::string, TCount, std::less<>> FCounts;
  std::atomic<std::uint64_t> FRefused{0};
};

}  // namespace korvane
