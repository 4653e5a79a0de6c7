#pragma once
// Remote sessions: a string map per caller, the caller's instances of the remote classes,
// and the manager that hands out unguessable identifiers and ends idle sessions.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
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

  // Ends the session: its values (the credentials among them) are wiped from memory and its
  // instances freed. The session manager drops an ended session; its identifier is refused
  // from then on. A remote method may end its own session (log-off).
  void End();
  bool Ended() const;

  // The address of the caller whose request runs on this thread ("" outside a remote call).
  static std::string CurrentPeerAddress();

private:
  friend class TCurrentSessionScope;
  void WipeValues();

  const std::string FId;
  mutable std::mutex FLock;
  std::map<std::string, std::string, std::less<>> FValues;
  std::map<std::string, std::shared_ptr<TInstanceSlot>, std::less<>> FSlots;
  bool FEnded = false;
};

// Makes a session, and the address of the caller it serves, the current ones of this thread
// for the life of the scope.
class TCurrentSessionScope {
public:
  explicit TCurrentSessionScope(TRestSession* session, std::string peerAddress = {});
  ~TCurrentSessionScope();
  TCurrentSessionScope(const TCurrentSessionScope&) = delete;
  TCurrentSessionScope& operator=(const TCurrentSessionScope&) = delete;

private:
  TRestSession* FPrevious;
  std::string FPreviousPeer;
};

// 32 upper-case hexadecimal digits from the cryptographic random source: a session's
// identifier, and whatever else must be unguessable (a package claim). Throws
// std::runtime_error when the source fails.
std::string NewRandomIdentifier();

// How many sessions the manager keeps, and how long a session that has not proved itself
// lives.
struct TSessionLimits {
  static constexpr std::chrono::milliseconds DefaultNewSessionTimeout{60000};
  static constexpr std::size_t DefaultMaxSessions = 10000;

  // Idle time after which a session ends that never completed a successful call (any
  // caller with a user name and a password starts one). Never longer than the idle time-out.
  std::chrono::milliseconds NewSessionTimeout = DefaultNewSessionTimeout;
  // Live sessions at most. Past it a new session takes the place of the least recently used
  // idle one; when every session is busy, none is started.
  std::size_t MaxSessions = DefaultMaxSessions;
};

// Creates sessions with cryptographically random identifiers, finds them again (restarting
// their idle time) and ends them after the idle time-out, on Stop, on request or to make
// room. A session is busy while a request runs in it: its idle time does not run then, and
// it is never ended to make room.
class TSessionManager {
public:
  using TClock = std::chrono::steady_clock;
  // What idle time is measured with; empty, the steady clock (tests give one they move).
  using TNow = std::function<TClock::time_point()>;

  // How a request in a session ended: a successful one proves the session.
  enum class TOutcome { Succeeded, Failed };

  // One request in a session: the session is busy until Finish (or the destructor, which
  // counts the request as failed) ends it.
  class TRequest {
  public:
    TRequest(TRequest&& other) noexcept;
    TRequest& operator=(TRequest&& other) noexcept;
    TRequest(const TRequest&) = delete;
    ~TRequest();

    TRestSession& Session() const { return *FSession; }
    const std::shared_ptr<TRestSession>& SharedSession() const { return FSession; }
    // Ends the request: the session's idle time starts now, and a successful request proves
    // the session (it gets the whole idle time-out from then on). Returns the milliseconds
    // until the session expires, 0 when it is gone (ended during the request).
    std::int64_t Finish(TOutcome outcome);

  private:
    friend class TSessionManager;
    TRequest(TSessionManager& owner, std::shared_ptr<TRestSession> session);
    TSessionManager* FOwner;
    std::shared_ptr<TRestSession> FSession;
  };

  explicit TSessionManager(std::chrono::milliseconds idleTimeout, TNow now = {});
  ~TSessionManager();
  TSessionManager(const TSessionManager&) = delete;
  TSessionManager& operator=(const TSessionManager&) = delete;

  std::chrono::milliseconds IdleTimeout() const { return std::chrono::milliseconds(FIdleTimeoutMs.load()); }
  void SetIdleTimeout(std::chrono::milliseconds timeout) { FIdleTimeoutMs = timeout.count(); }
  TSessionLimits Limits() const;
  void SetLimits(TSessionLimits limits);
  void SetClock(TNow now);

  // A fresh session, not yet registered: a request registers it once its caller is
  // authenticated, so a refused caller leaves nothing behind.
  std::shared_ptr<TRestSession> NewSession() const;
  // Registers the session, idle; false when there is no room (every session busy).
  bool Register(const std::shared_ptr<TRestSession>& session);
  // The live session of that identifier (its idle time restarted), or nullptr when it is
  // unknown, has expired or was ended.
  std::shared_ptr<TRestSession> Find(std::string_view id);

  // A request that starts a new session: registers it, busy. std::nullopt when there is no
  // room for it.
  std::optional<TRequest> BeginNew(std::shared_ptr<TRestSession> session);
  // A request in the live session of that identifier; std::nullopt when it is unknown, has
  // expired or was ended.
  std::optional<TRequest> Begin(std::string_view id);

  // Milliseconds until the session expires when no further request comes.
  std::int64_t RemainingMs(std::string_view id) const;

  // The credentials (an Authorization header's whole value) that a session was started
  // with, remembered for the idle time-out from then on, so that a later request's head
  // tells a caller already let in from a stranger before its body is read. Only a salted
  // digest is kept, and at most MaxSessions of them.
  void RememberCredentials(std::string_view authorization);
  bool KnowsCredentials(std::string_view authorization) const;

  void CloseAll();
  std::size_t Count() const;

  // Runs a thread that ends expired sessions even when no request arrives.
  void StartReaper();
  void StopReaper();

private:
  struct TEntry {
    std::shared_ptr<TRestSession> Session;
    TClock::time_point LastUsed;
    int Busy = 0;              // requests running in it
    bool Proven = false;       // it completed a successful call
    std::list<TEntry*>::iterator Recency;  // its place in FRecency
  };
  // Found by a string_view of the identifier, without making a string of it.
  struct TIdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  using TEntries = std::unordered_map<std::string, TEntry, TIdHash, std::equal_to<>>;

  TClock::time_point LockedNow() const;
  // With FLock held.
  TClock::time_point Now() const;
  std::chrono::milliseconds TimeoutOf(const TEntry& entry) const;
  bool Expired(const TEntry& entry, TClock::time_point now) const;
  void MarkUsed(TEntry& entry, TClock::time_point now);
  // Takes the entry out; the caller ends the session once the lock is released.
  std::shared_ptr<TRestSession> Remove(TEntries::iterator entry);
  // Registers the session, making room first; nullptr when there is none. `ended` receives
  // the session that made room.
  TEntry* Add(const std::shared_ptr<TRestSession>& session, int busy, std::shared_ptr<TRestSession>& ended);
  std::int64_t EndRequest(TRestSession& session, TOutcome outcome);
  void EndExpired();
  void ReaperLoop();

  std::atomic<std::chrono::milliseconds::rep> FIdleTimeoutMs;
  mutable std::mutex FLock;
  TNow FNow;
  TSessionLimits FLimits;
  TEntries FSessions;
  // The entries, least recently used first: they stay where they are in FSessions (its
  // nodes never move), so the list reaches them without a lookup or a copy of the id.
  std::list<TEntry*> FRecency;

  const std::string FCredentialsSalt;
  mutable std::mutex FCredentialsLock;
  std::unordered_map<std::string, TClock::time_point> FCredentials;  // digest -> last remembered

  std::mutex FReaperLock;
  std::condition_variable FReaperWake;
  bool FReaperStopping = false;
  std::thread FReaper;
};

}  // namespace korvane
