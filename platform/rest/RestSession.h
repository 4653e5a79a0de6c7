#pragma once
// Remote sessions: a string map per caller, the caller's instances of the remote classes,
// and the manager that hands out unguessable identifiers and ends idle sessions.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvane {

class TRemoteClass;

// One caller's session. Its values are read and written by the remote methods ("username",
// "password" and whatever later methods add); its instances live as long as it does.
class TRestSession {
public:
  explicit TRestSession(std::string id);
  TRestSession(const TRestSession&) = delete;
  TRestSession& operator=(const TRestSession&) = delete;

  const std::string& Id() const { return FId; }

  std::optional<std::string> Value(std::string_view key) const;
  std::string ValueOr(std::string_view key, std::string_view fallback = {}) const;
  void SetValue(std::string key, std::string value);
  void RemoveValue(std::string_view key);

  // The session served on this thread, or nullptr outside a remote call.
  static TRestSession* Current();

  // A slot per remote class: the lazily created instance and the lock that lets one request
  // at a time use it.
  struct TInstanceSlot {
    std::mutex Lock;
    std::shared_ptr<void> Instance;
  };
  std::shared_ptr<TInstanceSlot> InstanceSlot(const std::string& className);

  // Frees the instances (after requests still using them finish).
  void ReleaseInstances();

private:
  friend class TCurrentSessionScope;
  const std::string FId;
  mutable std::mutex FLock;
  std::map<std::string, std::string, std::less<>> FValues;
  std::map<std::string, std::shared_ptr<TInstanceSlot>, std::less<>> FSlots;
};

// Makes a session the current one of this thread for the life of the scope.
class TCurrentSessionScope {
public:
  explicit TCurrentSessionScope(TRestSession* session);
  ~TCurrentSessionScope();
  TCurrentSessionScope(const TCurrentSessionScope&) = delete;
  TCurrentSessionScope& operator=(const TCurrentSessionScope&) = delete;

private:
  TRestSession* FPrevious;
};

// 32 upper-case hexadecimal digits from the cryptographic random source: a session's
// identifier, and whatever else must be unguessable (a package claim). Throws
// std::runtime_error when the source fails.
std::string NewRandomIdentifier();

// Creates sessions with cryptographically random identifiers, finds them again (restarting
// their idle time) and ends them after the idle time-out, on Stop, or on request.
class TSessionManager {
public:
  using TClock = std::chrono::steady_clock;
  // What idle time is measured with; empty, the steady clock (tests give one they move).
  using TNow = std::function<TClock::time_point()>;

  explicit TSessionManager(std::chrono::milliseconds idleTimeout, TNow now = {});
  ~TSessionManager();
  TSessionManager(const TSessionManager&) = delete;
  TSessionManager& operator=(const TSessionManager&) = delete;

  std::chrono::milliseconds IdleTimeout() const { return std::chrono::milliseconds(FIdleTimeoutMs.load()); }
  void SetIdleTimeout(std::chrono::milliseconds timeout) { FIdleTimeoutMs = timeout.count(); }
  void SetClock(TNow now);

  // A fresh session, not yet registered: a request registers it once its caller is
  // authenticated, so a refused caller leaves nothing behind.
  std::shared_ptr<TRestSession> NewSession() const;
  void Register(const std::shared_ptr<TRestSession>& session);
  // The live session of that identifier (its idle time restarted), or nullptr when it is
  // unknown or has expired.
  std::shared_ptr<TRestSession> Find(std::string_view id);
  // Milliseconds until the session expires when no further request comes.
  std::int64_t RemainingMs(std::string_view id) const;
  // The end of a request in the session: its idle time restarts now (a long method does not
  // eat into it), and the milliseconds until it expires are given (0 when it is gone) — the
  // reply's dssessionexpires.
  std::int64_t Touch(std::string_view id);

  void CloseAll();
  std::size_t Count() const;

  // Runs a thread that ends expired sessions even when no request arrives.
  void StartReaper();
  void StopReaper();

private:
  struct TEntry {
    std::shared_ptr<TRestSession> Session;
    TClock::time_point LastUsed;
  };
  TClock::time_point Now() const;  // with FLock held
  void EndExpired();
  void ReaperLoop();

  std::atomic<std::chrono::milliseconds::rep> FIdleTimeoutMs;
  mutable std::mutex FLock;
  TNow FNow;
  std::map<std::string, TEntry, std::less<>> FSessions;

  std::mutex FReaperLock;
  std::condition_variable FReaperWake;
  bool FReaperStopping = false;
  std::thread FReaper;
};

}  // namespace korvane
