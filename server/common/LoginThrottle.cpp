/*
 * Slows down repeated failed logins by counting failures in a row per account and per caller
 * address, and making further attempts wait for a growing delay. A login calls Admit before it
 * checks the credentials and then reports the outcome through Succeeded, Failed or Release with
 * the ticket it got. The counts, settings, clock and wait function are shared between threads
 * under FLock, but the waiting itself happens outside it. While an attempt waits, its keys are
 * marked in flight, and another attempt that would also have to wait is refused at once.
 */
#include "server/common/LoginThrottle.h"

#include "platform/common/Text.h"
#include "platform/db/IniFile.h"

#include <algorithm>
#include <thread>

namespace korvane {

namespace {

constexpr std::string_view Section = "Logins";

// Counts kept at most; beyond it forgotten ones go first, then the oldest.
constexpr std::size_t MaxCounts = 100000;

std::chrono::milliseconds ReadMilliseconds(const TIniFile& ini, std::string_view key, std::chrono::milliseconds fallback) {
  const long long value = ini.ReadInteger(Section, key, fallback.count());
  if (value < 0) throw EDbConfigError("Setting [Logins] " + std::string(key) + " must not be negative");
  return std::chrono::milliseconds(value);
}

}  // namespace

TLoginThrottleSettings TLoginThrottleSettings::FromIni(const TIniFile& ini) {
  TLoginThrottleSettings settings;
  const long long free = ini.ReadInteger(Section, "FreeFailures", settings.FreeFailures);
  // At least 1, because with 0 DelayAfter would delay even a login without earlier failures. The
  // test comes before the narrowing to int.
  if (free < 1 || free > 1000) throw EDbConfigError("Setting [Logins] FreeFailures must be between 1 and 1000");
  settings.FreeFailures = static_cast<int>(free);
  settings.FirstDelay = ReadMilliseconds(ini, "FirstDelayMs", settings.FirstDelay);
  settings.MaxDelay = ReadMilliseconds(ini, "MaxDelayMs", settings.MaxDelay);
  settings.ForgetAfter = ReadMilliseconds(ini, "ForgetAfterMs", settings.ForgetAfter);
  // Compares the final values, defaults included, so raising FirstDelayMs alone above the MaxDelay
  // in force is refused too.
  if (settings.MaxDelay < settings.FirstDelay)
    throw EDbConfigError("Setting [Logins] MaxDelayMs must not be below FirstDelayMs");
  return settings;
}

// With FreeFailures 3, FirstDelay 1000 ms and MaxDelay 5000 ms, two failures cost nothing, three
// cost 1000, four 2000, five 4000, and six would double to 8000 but are cut to 5000. The loop
// stops once MaxDelay is reached, so a long row of failures does not keep doubling.
std::chrono::milliseconds TLoginThrottleSettings::DelayAfter(int failures) const {
  if (failures < FreeFailures) return std::chrono::milliseconds(0);
  std::chrono::milliseconds delay = FirstDelay;
  for (int extra = failures - FreeFailures; extra > 0 && delay < MaxDelay; --extra) delay *= 2;
  return std::min(delay, MaxDelay);
}

TLoginThrottle::TLoginThrottle()
    : FWait([](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }) {}

void TLoginThrottle::SetSettings(TLoginThrottleSettings settings) {
  std::lock_guard lock(FLock);
  FSettings = settings;
}

TLoginThrottleSettings TLoginThrottle::Settings() const {
  std::lock_guard lock(FLock);
  return FSettings;
}

void TLoginThrottle::SetClock(TNow now) {
  std::lock_guard lock(FLock);
  FNow = std::move(now);
}

void TLoginThrottle::SetWait(TWait wait) {
  std::lock_guard lock(FLock);
  FWait = std::move(wait);
}

// The prefixes keep an account and an address with the same text apart in the one map.
// Lower-casing makes different spellings of an account share one count.
std::string TLoginThrottle::AccountKey(std::string_view account) { return "account " + Lower(account); }

std::string TLoginThrottle::PeerKey(std::string_view peer) { return "peer " + std::string(peer); }

// Takes a key as AccountKey or PeerKey builds it. A count past ForgetAfter still shows here until
// Live or Forget removes it.
int TLoginThrottle::Failures(std::string_view key) const {
  std::lock_guard lock(FLock);
  auto found = FCounts.find(key);
  return found == FCounts.end() ? 0 : found->second.Failures;
}

// Call with FLock held; the pointer is good only until the entry is erased.
TLoginThrottle::TCount* TLoginThrottle::Live(const std::string& key, TClock::time_point now) {
  auto found = FCounts.find(key);
  if (found == FCounts.end()) return nullptr;
  TCount& count = found->second;
  // An entry in flight is kept however old it is, since erasing it would lose the mark that holds
  // back a second attempt. Entries with 0 failures exist too: Admit creates them to carry that
  // mark.
  if (count.Failures > 0 && now - count.LastFailure >= FSettings.ForgetAfter && !count.InFlight) {
    FCounts.erase(found);
    return nullptr;
  }
  return &count;
}

void TLoginThrottle::Forget(TClock::time_point now) {
  if (FCounts.size() < MaxCounts) return;
  std::erase_if(FCounts, [&](const auto& entry) {
    return !entry.second.InFlight && now - entry.second.LastFailure >= FSettings.ForgetAfter;
  });
  // Still full after the stale counts went, so the oldest goes, one per pass. The comparison ranks
  // entries in flight last; if one of those comes out as the minimum, all are in flight and
  // nothing may be removed.
  while (FCounts.size() >= MaxCounts) {
    auto oldest = std::min_element(FCounts.begin(), FCounts.end(), [](const auto& a, const auto& b) {
      return !a.second.InFlight && (b.second.InFlight || a.second.LastFailure < b.second.LastFailure);
    });
    if (oldest->second.InFlight) break;
    FCounts.erase(oldest);
  }
}

// The ticket must reach Succeeded, Failed or Release: a slowed one leaves its keys in flight until
// then, and such counts do not expire.
TLoginThrottle::TTicket TLoginThrottle::Admit(const TLoginAttempt& attempt, std::string_view refusal) {
  TTicket ticket{attempt, {AccountKey(attempt.Account)}, false};
  if (!attempt.Peer.empty()) ticket.Keys.insert(PeerKey(attempt.Peer));
  std::chrono::milliseconds delay{0};
  TWait wait;
  {
    std::lock_guard lock(FLock);
    const auto now = FNow ? FNow() : TClock::now();
    Forget(now);
    int failures = 0;
    bool busy = false;
    for (const std::string& key : ticket.Keys) {
      if (const TCount* count = Live(key, now)) {
        failures = std::max(failures, count->Failures);
        busy = busy || count->InFlight;
      }
    }
    // The worse of the two counts decides: 1 failure for the account and 5 from the address give
    // the delay for 5.
    delay = FSettings.DelayAfter(failures);
    // Comes before the busy test, so an attempt without a delay is neither refused nor marked in
    // flight.
    if (delay.count() == 0) return ticket;
    if (busy) {
      spdlog::warn("Login of account '{}' from {} refused without trying: another attempt of the account or "
                   "from the address waits out its delay ({} failures in a row)",
                   EscapeControlCharacters(attempt.Account), attempt.Peer.empty() ? "?" : attempt.Peer, failures);
      ++FRefused;
      throw ELoginDenied(std::string(refusal));
    }
    // Marked under the same lock as the busy test, so two threads cannot both pass it. A key
    // without a count gets an entry with 0 failures.
    for (const std::string& key : ticket.Keys) FCounts[key].InFlight = true;
    ticket.Slowed = true;
    wait = FWait;
  }
  // Runs on a copy taken under the lock, so other logins proceed during the delay and SetWait may
  // replace the function meanwhile.
  wait(delay);
  return ticket;
}

// Erasing the entries ends the row of failures and clears the in-flight marks together.
void TLoginThrottle::Succeeded(const TTicket& ticket) {
  std::lock_guard lock(FLock);
  for (const std::string& key : ticket.Keys) {
    if (auto found = FCounts.find(key); found != FCounts.end()) FCounts.erase(found);
  }
}

void TLoginThrottle::Failed(const TTicket& ticket, std::string_view reason) {
  ++FRefused;
  std::map<std::string, int, std::less<>> failures;
  {
    std::lock_guard lock(FLock);
    const auto now = FNow ? FNow() : TClock::now();
    for (const std::string& key : ticket.Keys) {
      // A count past ForgetAfter is dropped here first, so this failure starts a new row at 1,
      // unless the entry was in flight.
      TCount* live = Live(key, now);
      TCount& count = live ? *live : FCounts[key];
      ++count.Failures;
      count.LastFailure = now;
      count.InFlight = false;
      // Copied out so that the log line is written after the lock is released.
      failures[key] = count.Failures;
    }
  }
  const TLoginAttempt& attempt = ticket.Attempt;
  spdlog::warn("Login of account '{}' from {} failed ({} in a row for the account, {} from the address): {}",
               EscapeControlCharacters(attempt.Account), attempt.Peer.empty() ? "?" : attempt.Peer,
               failures[AccountKey(attempt.Account)], attempt.Peer.empty() ? 0 : failures[PeerKey(attempt.Peer)],
               EscapeControlCharacters(reason));
}

// Ends an attempt that neither succeeded nor failed, leaving the failure counts as they were. A
// ticket that was not slowed marked nothing, so it must not clear a mark set by another attempt.
void TLoginThrottle::Release(const TTicket& ticket) {
  if (!ticket.Slowed) return;
  std::lock_guard lock(FLock);
  for (const std::string& key : ticket.Keys) {
    auto found = FCounts.find(key);
    if (found == FCounts.end()) continue;
    found->second.InFlight = false;
    // An entry that existed only to carry the mark has no further use.
    if (found->second.Failures == 0) FCounts.erase(found);
  }
}

}  // namespace korvane
