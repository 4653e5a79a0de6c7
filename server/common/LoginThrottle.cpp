/*
 * Counts failed logins in a map under two kinds of key, account with address and address alone,
 * and turns attempts away while a key's delay runs. Run calls Admit first, then the login without
 * the lock, then Succeeded or Failed with the keys Admit returned. FLock guards the settings, the
 * clock and the counts; the total of refusals is atomic, and a per-thread flag tells the serving
 * thread that it refused one.
 */
#include "server/common/LoginThrottle.h"

#include <utility>

#include "platform/common/IniFile.h"
#include "platform/common/Text.h"
#include "server/common/Messages.h"

#include <algorithm>

namespace korvane {

namespace {

// Set by Admit and Failed, and cleared only when TakeRefusalOfThisThread reads it, so it must be
// read on the thread that ran the login.
thread_local bool GRefusedOnThisThread = false;

constexpr std::string_view Section = "Logins";

// Counts kept at most; beyond it forgotten ones go first, then the oldest.
constexpr std::size_t MaxCounts = 100000;

std::chrono::milliseconds ReadMilliseconds(const TIniFile& ini, std::string_view key, std::chrono::milliseconds fallback) {
  const long long value = ini.ReadInteger(Section, key, fallback.count());
  if (value < 0) throw EDbConfigError(server_messages::SettingNegative(Section, key));
  return std::chrono::milliseconds(value);
}

}  // namespace

TLoginThrottleSettings TLoginThrottleSettings::FromIni(const TIniFile& ini) {
  TLoginThrottleSettings settings;
  const long long free = ini.ReadInteger(Section, "FreeFailures", settings.FreeFailures);
  // Checked while still a long long, so the narrowing below cannot change the value.
  if (free < 1 || free > 1000)
    throw EDbConfigError(server_messages::SettingOutOfRange(Section, "FreeFailures", 1, 1000));
  settings.FreeFailures = static_cast<int>(free);
  settings.FirstDelay = ReadMilliseconds(ini, "FirstDelayMs", settings.FirstDelay);
  settings.MaxDelay = ReadMilliseconds(ini, "MaxDelayMs", settings.MaxDelay);
  settings.ForgetAfter = ReadMilliseconds(ini, "ForgetAfterMs", settings.ForgetAfter);
  // Compared only after both are read, since either may come from the file or from the defaults.
  if (settings.MaxDelay < settings.FirstDelay)
    throw EDbConfigError(server_messages::SettingBelow(Section, "MaxDelayMs", "FirstDelayMs"));
  return settings;
}

std::chrono::milliseconds TLoginThrottleSettings::DelayAfter(int failures) const {
  if (failures < FreeFailures) return std::chrono::milliseconds(0);
  std::chrono::milliseconds delay = FirstDelay;
  // With the defaults, 2 failures give 0, 3 give 1000 ms, 4 give 2000 and 7 give 16000; 8 would
  // give 32000 and is cut to 30000. Stopping at the cap keeps a long run of failures from doubling
  // further.
  for (int extra = failures - FreeFailures; extra > 0 && delay < MaxDelay; --extra) delay *= 2;
  return std::min(delay, MaxDelay);
}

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
  // The clock is called with FLock held, so it must not call back into methods that take the lock.
  FNow = std::move(now);
}

std::string TLoginThrottle::AccountKey(std::string_view account, std::string_view peer) {
  // The leading word keeps the two kinds of key apart, and Admit's log line tells them apart by
  // it. The account passes through Lower, so build keys here, not by hand.
  return "account " + Lower(account) + " from " + std::string(peer.empty() ? "?" : peer);
}

std::string TLoginThrottle::PeerKey(std::string_view peer) { return "peer " + std::string(peer); }

int TLoginThrottle::Failures(std::string_view key) const {
  std::lock_guard lock(FLock);
  auto found = FCounts.find(key);
  return found == FCounts.end() ? 0 : found->second.Failures;
}

TLoginThrottle::TCount* TLoginThrottle::Live(const std::string& key, TClock::time_point now) {
  auto found = FCounts.find(key);
  if (found == FCounts.end()) return nullptr;
  // An expired count is erased on sight, so the next failure starts again from 1. The caller must
  // hold FLock for as long as it uses the returned pointer.
  if (now - found->second.LastFailure >= FSettings.ForgetAfter) {
    FCounts.erase(found);
    return nullptr;
  }
  return &found->second;
}

void TLoginThrottle::Forget(TClock::time_point now) {
  if (FCounts.size() < MaxCounts) return;
  std::erase_if(FCounts, [&](const auto& entry) { return now - entry.second.LastFailure >= FSettings.ForgetAfter; });
  // Goes on until there is room for at least one more; each round searches the whole map, which
  // happens only at the limit.
  while (FCounts.size() >= MaxCounts) {
    FCounts.erase(std::min_element(FCounts.begin(), FCounts.end(), [](const auto& a, const auto& b) {
      return a.second.LastFailure < b.second.LastFailure;
    }));
  }
}

std::vector<std::string> TLoginThrottle::Admit(const TLoginAttempt& attempt, std::string_view refusal) {
  std::vector<std::string> keys{AccountKey(attempt.Account, attempt.Peer)};
  // The account key stays first, as Failed logs by position. Callers without an address get no
  // address key and so do not share a count.
  if (!attempt.Peer.empty()) keys.push_back(PeerKey(attempt.Peer));
  std::lock_guard lock(FLock);
  const auto now = Now();
  Forget(now);
  for (const std::string& key : keys) {
    const TCount* count = Live(key, now);
    if (!count) continue;
    // Four failures, the last at second 10, give until = 12 with the defaults: a try at 11 is
    // refused and one at 12 goes through.
    const auto until = count->LastFailure + FSettings.DelayAfter(count->Failures);
    if (now >= until) continue;
    // The count and its LastFailure stay untouched, so trying during the delay does not lengthen
    // it.
    ++FRefused;
    GRefusedOnThisThread = true;
    spdlog::warn(
        server_messages::LogLoginSlowed, EscapeControlCharacters(attempt.Account),
        attempt.Peer.empty() ? "?" : attempt.Peer, count->Failures,
        key.starts_with("peer ") ? server_messages::LogSlowedFromAddress : server_messages::LogSlowedForAccount,
        std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
    // Thrown before Run enters its try block, so Failed does not count this refusal as another
    // failure.
    throw ELoginDenied(std::string(refusal));
  }
  return keys;
}

void TLoginThrottle::Succeeded(const std::vector<std::string>& keys) {
  std::lock_guard lock(FLock);
  for (const std::string& key : keys) {
    if (auto found = FCounts.find(key); found != FCounts.end()) FCounts.erase(found);
  }
}

bool TLoginThrottle::TakeRefusalOfThisThread() { return std::exchange(GRefusedOnThisThread, false); }

void TLoginThrottle::Failed(const TLoginAttempt& attempt, const std::vector<std::string>& keys, std::string_view reason) {
  ++FRefused;
  GRefusedOnThisThread = true;
  std::vector<int> failures;
  {
    std::lock_guard lock(FLock);
    const auto now = Now();
    for (const std::string& key : keys) {
      TCount* live = Live(key, now);
      // A key without a live count gets a new one starting at 0. The lock ends with this block,
      // before the log is written.
      TCount& count = live ? *live : FCounts[key];
      ++count.Failures;
      count.LastFailure = now;
      failures.push_back(count.Failures);
    }
  }
  // Admit returns one or two keys, so the first entry exists; the address count is given as 0 when
  // the address is unknown.
  spdlog::warn(server_messages::LogLoginFailed, EscapeControlCharacters(attempt.Account),
               attempt.Peer.empty() ? "?" : attempt.Peer, failures[0], failures.size() > 1 ? failures[1] : 0,
               EscapeControlCharacters(reason));
}

}  // namespace korvane
