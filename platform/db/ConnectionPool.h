#pragma once
// A bounded, thread-safe pool of logged-in connections, keyed by alias, user and a salted
// hash of the password (the password itself is never kept). A handle returns its
// connection on scope exit; a connection left in a transaction is rolled back. One that
// met an engine-level failure, lost its session or could not roll back is closed, never
// handed out again (TDbConnection::HealthProblem), and so is an idle one found lost when
// it would be handed out: the next acquire logs in afresh.
//
// A changed password or a revoked login must stop working: an idle connection is handed
// out again only while its login still holds. SQLite tells at once (the stored hash is
// checked at every hand-out, TDbConnection::RecheckLogin); on the server engines only a
// login proves a password, so a connection is reused for [Pool] ReverifySeconds after its
// login and then replaced by a new one, which the database checks again.

#include "platform/db/DbConnection.h"
#include "platform/db/DbLayout.h"
#include "platform/db/DbSettings.h"

#include <spdlog/common.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TConnectionPool {
public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  // A login as the pool knows it, its key worked out once: a caller that logs in with the
  // same account call after call keeps one and hashes its password only once.
  class TLogin {
  public:
    TLogin() = default;
    TLogin(const TLogin&) = default;
    TLogin(TLogin&&) noexcept = default;
    TLogin& operator=(const TLogin&) = default;
    TLogin& operator=(TLogin&&) noexcept = default;
    ~TLogin();  // the password wiped

  private:
    friend class TConnectionPool;
    std::string FAlias;
    std::string FUser;
    std::string FPassword;
    std::string FKey;
  };

  class THandle {
  public:
    THandle() = default;
    THandle(THandle&& other) noexcept;
    THandle& operator=(THandle&& other) noexcept;
    ~THandle();

    TDbConnection& operator*() const { return *FConnection; }
    TDbConnection* operator->() const { return FConnection.get(); }
    explicit operator bool() const { return FConnection != nullptr; }
    // True when this connection was logged in by this acquire (the after-login steps,
    // role and language block, are then due).
    bool FreshLogin() const { return FFresh; }
    // Closes the connection instead of returning it to the pool.
    void Discard();
    // Returns the connection to the pool now.
    void Release();

  private:
    friend class TConnectionPool;
    TConnectionPool* FPool = nullptr;
    std::unique_ptr<TDbConnection> FConnection;
    std::string FKey;
    bool FFresh = false;
    std::chrono::steady_clock::time_point FProvedAt;  // when its login proved the password
  };

  // Logins to the aliases of `settings`, on databases laid out as `layout` says.
  // `maxConnections` bounds open connections (busy and idle); `waitLimit` is how long an
  // acquire waits for a connection to come back when all are busy.
  TConnectionPool(TDbSettings settings, TDbLayout layout, std::size_t maxConnections,
                  std::chrono::milliseconds waitLimit = std::chrono::seconds(30));
  // The bound of the settings ([Pool] MaxConnections).
  TConnectionPool(TDbSettings settings, TDbLayout layout);
  ~TConnectionPool();
  TConnectionPool(const TConnectionPool&) = delete;
  TConnectionPool& operator=(const TConnectionPool&) = delete;

  // An idle connection of the same login, or a new login (closing the longest-idle
  // connection of another login when at the bound). A failed login pools nothing and
  // throws its error.
  THandle Acquire(std::string_view alias, std::string_view user, std::string_view password);
  THandle Acquire(const TLogin& login);
  // The login of that account for Acquire (its password kept in it, as a caller's is).
  TLogin LoginFor(std::string_view alias, std::string_view user, std::string_view password) const;

  const TDbSettings& Settings() const { return FSettings; }
  const TDbLayout& Layout() const { return FLayout; }
  std::size_t MaxConnections() const { return FMax.load(); }
  // A new bound (at least 1) for the connections from now on: idle connections beyond it
  // close at once, busy ones as they come back.
  void SetMaxConnections(std::size_t maxConnections);
  std::size_t OpenCount() const;
  std::size_t IdleCount() const;
  void CloseIdle();
  // The clock that times ReverifySeconds (the steady clock unless a test gives another).
  void SetClock(TClock clock);

  // The connections of one alias: in use (handed out, or logging in) and idle.
  struct TAliasUse {
    std::string Alias;
    std::size_t InUse = 0;
    std::size_t Idle = 0;
  };
  // Every alias of the settings, in their order, upper case.
  std::vector<TAliasUse> UseByAlias() const;
  // Logins the database refused (ELoginDenied) since the pool was made.
  std::uint64_t RefusedLogins() const { return FRefusedLogins.load(); }
  // Logins tried (each a new database session when it succeeds) since the pool was made.
  std::uint64_t Logins() const { return FLogins.load(); }

private:
  struct TIdle {
    std::string Key;
    std::unique_ptr<TDbConnection> Connection;
    std::chrono::steady_clock::time_point ProvedAt;
  };
  std::string KeyFor(std::string_view alias, std::string_view user, std::string_view password) const;
  // An idle connection of the key, or else none and room for a new login (counted as
  // open; at the bound the longest-idle connection of another login goes to `evicted`,
  // for the caller to close). Waits up to the wait limit while every connection is busy.
  TIdle IdleOrRoom(const std::string& key, std::unique_ptr<TDbConnection>& evicted);
  void GiveBack(std::string key, std::unique_ptr<TDbConnection> connection, std::chrono::steady_clock::time_point provedAt);
  // Why an idle connection's login must be proved again before it serves; empty when not.
  std::string LoginProblem(TDbConnection& connection, std::chrono::steady_clock::time_point provedAt);
  std::chrono::steady_clock::time_point Now() const;
  // Closes a connection that cannot be reused, with a log line (a warning unless told) that says why.
  void Close(std::unique_ptr<TDbConnection> connection, std::string_view problem,
             spdlog::level::level_enum level = spdlog::level::warn);
  // One connection of the key's alias is gone.
  void Forget(std::string_view key);

  TDbSettings FSettings;
  TDbLayout FLayout;
  std::atomic<std::size_t> FMax;
  std::chrono::milliseconds FWaitLimit;
  std::string FSalt;
  mutable std::mutex FMutex;
  std::condition_variable FReturned;
  std::list<TIdle> FIdle;  // most recently returned first
  std::size_t FOpen = 0;   // busy + idle + logins under way
  std::map<std::string, std::size_t, std::less<>> FOpenByAlias;  // the same, per alias
  std::atomic<std::uint64_t> FRefusedLogins{0};
  std::atomic<std::uint64_t> FLogins{0};
  mutable std::mutex FClockLock;
  TClock FClock;
};

}  // namespace korvane
