/*
 * Lends out logged-in database connections under an upper bound and takes them back for the next
 * holder of the same login. Acquire gets an idle connection or a reserved slot from IdleOrRoom,
 * then rechecks the one or logs in on the other; the handle later ends in GiveBack or Discard.
 * FIdle, FOpen and FOpenByAlias change together under FMutex, while checks, rollbacks, logins and
 * closing run outside it, so slow database work does not hold up other threads. Handles point back
 * at the pool, so it must outlive them.
 */
#include "platform/db/ConnectionPool.h"
#include "platform/data/Digest.h"

#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"

#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <utility>

namespace korvane {

namespace {

// Rolls back what the last holder left open. Returns why the connection cannot serve
// another holder (an engine-level failure, a lost session, a failed rollback); empty when
// it can.
std::string ReadyForReuse(TDbConnection& connection) {
  if (std::string problem = connection.HealthProblem(); !problem.empty()) return problem;
  try {
    connection.ResetTransaction();
  } catch (const std::exception& error) {
    return db_messages::RollbackFailed(error.what());
  }
  // Asked again because the rollback itself can bring a lost session to light.
  return connection.HealthProblem();
}

// The alias part of a pool key (see KeyFor).
std::string_view AliasOfKey(std::string_view key) { return key.substr(0, key.find('\n')); }

std::string RandomSalt() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw EDbError(std::string(db_messages::PoolWithoutRandom));
  }
  // Built from the byte range, so a zero byte does not cut the salt short.
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// ---- handle --------------------------------------------------------------------------

TConnectionPool::THandle::THandle(THandle&& other) noexcept
    : FPool(std::exchange(other.FPool, nullptr)),
      FConnection(std::move(other.FConnection)),
      FKey(std::move(other.FKey)),
      FFresh(other.FFresh),
      FProvedAt(other.FProvedAt) {}

TConnectionPool::THandle& TConnectionPool::THandle::operator=(THandle&& other) noexcept {
  if (this != &other) {
    // The connection held so far goes back to its pool before it is overwritten; the self-check
    // above keeps a self-assignment from giving it away.
    Release();
    FPool = std::exchange(other.FPool, nullptr);
    FConnection = std::move(other.FConnection);
    FKey = std::move(other.FKey);
    FFresh = other.FFresh;
    FProvedAt = other.FProvedAt;
  }
  return *this;
}

TConnectionPool::THandle::~THandle() { Release(); }

void TConnectionPool::THandle::Release() {
  if (FPool != nullptr && FConnection) FPool->GiveBack(std::move(FKey), std::move(FConnection), FProvedAt);
  // Makes a second Release, or the destructor after it, do nothing.
  FPool = nullptr;
}

void TConnectionPool::THandle::Discard() {
  if (FPool != nullptr && FConnection) {
    // Closed before Forget frees the slot, so a waiting acquire cannot log in while this session
    // still counts at the database.
    FConnection.reset();
    FPool->Forget(FKey);
  }
  FPool = nullptr;
}

// ---- pool ----------------------------------------------------------------------------

TConnectionPool::TConnectionPool(TDbSettings settings, TDbLayout layout, std::size_t maxConnections,
                                 std::chrono::milliseconds waitLimit)
    : FSettings(std::move(settings)), FLayout(std::move(layout)), FMax(std::max<std::size_t>(1, maxConnections)),
      FWaitLimit(waitLimit), FSalt(RandomSalt()) {}

// The settings are copied, not moved, because MaxConnections is read from them in the same call
// and argument order is not fixed.
TConnectionPool::TConnectionPool(TDbSettings settings, TDbLayout layout)
    : TConnectionPool(settings, std::move(layout), settings.MaxConnections) {}

TConnectionPool::~TConnectionPool() { CloseIdle(); }

// The alias is upper-cased, so "main" and "MAIN" share connections, while the user's letter case
// counts. Another password gives another hash, finds no idle connection and so has to log in.
std::string TConnectionPool::KeyFor(std::string_view alias, std::string_view user, std::string_view password) const {
  return Upper(alias) + '\n' + std::string(user) + '\n' + Sha256Hex(FSalt, password);
}

TConnectionPool::TLogin::~TLogin() { WipeSecret(FPassword); }

TConnectionPool::TLogin TConnectionPool::LoginFor(std::string_view alias, std::string_view user,
                                                  std::string_view password) const {
  TLogin login;
  login.FAlias = alias;
  login.FUser = user;
  login.FPassword = password;
  login.FKey = KeyFor(alias, user, password);
  return login;
}

TConnectionPool::THandle TConnectionPool::Acquire(std::string_view alias, std::string_view user,
                                                  std::string_view password) {
  return Acquire(LoginFor(alias, user, password));
}

TConnectionPool::THandle TConnectionPool::Acquire(const TLogin& login) {
  const std::string_view user = login.FUser;
  const std::string_view password = login.FPassword;
  // Resolved before a slot is reserved, so an error here leaves no count to undo.
  const TDbAlias& target = FSettings.Resolve(login.FAlias);
  THandle handle;
  handle.FPool = this;
  handle.FKey = login.FKey;
  while (true) {
    // Lives for one pass of the loop, so the break below closes it before the new login starts.
    std::unique_ptr<TDbConnection> evicted;  // closed here, after the lock is let go
    TIdle idle = IdleOrRoom(handle.FKey, evicted);
    // No connection means a slot is already counted for this login; from here it must be used or
    // given back with Forget.
    if (!idle.Connection) break;
    if (std::string problem = idle.Connection->HealthProblem(); !problem.empty()) {
      Close(std::move(idle.Connection), problem);
      // Close has freed that slot, so the search starts over, perhaps with another idle connection
      // of the same key.
      continue;
    }
    if (std::string problem = LoginProblem(*idle.Connection, idle.ProvedAt); !problem.empty()) {
      // Routine: said only where the log shows details.
      Close(std::move(idle.Connection), problem, spdlog::level::debug);
      continue;
    }
    handle.FConnection = std::move(idle.Connection);
    // The time of the original login is kept, so reuse does not extend how long the connection may
    // serve.
    handle.FProvedAt = idle.ProvedAt;
    return handle;
  }
  // Taken before the login, so the time it takes counts towards the connection's age.
  handle.FProvedAt = Now();
  ++FLogins;
  try {
    handle.FConnection = TDbConnection::Open(target, FLayout, user, password);
  } catch (const ELoginDenied&) {
    ++FRefusedLogins;
    handle.FPool = nullptr;
    // Returns the reserved slot; otherwise each failed login would shrink the pool by one.
    Forget(handle.FKey);
    throw;
  } catch (...) {
    handle.FPool = nullptr;
    Forget(handle.FKey);
    throw;
  }
  handle.FFresh = true;
  return handle;
}

TConnectionPool::TIdle TConnectionPool::IdleOrRoom(const std::string& key, std::unique_ptr<TDbConnection>& evicted) {
  std::unique_lock lock(FMutex);
  // Fixed once, so being woken and losing the connection to another thread does not lengthen the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + FWaitLimit;
  while (true) {
    const auto same = std::find_if(FIdle.begin(), FIdle.end(), [&](const TIdle& idle) { return idle.Key == key; });
    if (same != FIdle.end()) {
      TIdle idle = std::move(*same);
      FIdle.erase(same);
      return idle;
    }
    if (FOpen < FMax) {
      ++FOpen;
      ++FOpenByAlias[std::string(AliasOfKey(key))];
      return {};
    }
    if (!FIdle.empty()) {  // at the bound: the longest-idle connection makes room
      evicted = std::move(FIdle.back().Connection);
      // FOpen stays the same, as one connection leaves and one login takes its slot; only the
      // counts per alias move. The key is read before pop_back destroys it.
      --FOpenByAlias[std::string(AliasOfKey(FIdle.back().Key))];
      ++FOpenByAlias[std::string(AliasOfKey(key))];
      FIdle.pop_back();
      return {};
    }
    if (FReturned.wait_until(lock, deadline) == std::cv_status::timeout) {
      throw EDbError(db_messages::PoolExhausted(FMax.load()));
    }
  }
}

void TConnectionPool::GiveBack(std::string key, std::unique_ptr<TDbConnection> connection,
                               std::chrono::steady_clock::time_point provedAt) {
  if (std::string problem = ReadyForReuse(*connection); !problem.empty()) {
    Close(std::move(connection), problem);
    return;
  }
  {
    std::lock_guard lock(FMutex);
    // FOpen still counts this connection, hence <=: with 4 open and a bound of 4 it is kept, with
    // the bound lowered to 3 it closes.
    if (FOpen <= FMax) {  // else the bound was lowered: this one closes
      FIdle.push_front(TIdle{std::move(key), std::move(connection), provedAt});
      connection = nullptr;
    }
  }
  if (connection) {
    // Done after the lock is released, because Close ends in Forget, which locks FMutex again.
    Close(std::move(connection), db_messages::PoolBoundLowered, spdlog::level::debug);
    return;
  }
  // Any waiter can use it: one with another key evicts it and takes its slot.
  FReturned.notify_one();
}

std::string TConnectionPool::LoginProblem(TDbConnection& connection, std::chrono::steady_clock::time_point provedAt) {
  try {
    // An engaged result decides alone, and an empty string in it means the login holds. Only
    // without a result does the age below count.
    if (std::optional<std::string> recheck = connection.RecheckLogin()) return *std::move(recheck);
  } catch (const std::exception& error) {
    return db_messages::LoginNotRechecked(error.what());
  }
  // With Reverify at 300 seconds, a connection proved 299 seconds ago is reused and one at exactly
  // 300 is replaced.
  if (Now() - provedAt < FSettings.Reverify) return {};
  return db_messages::PasswordProvedLongAgo(FSettings.Reverify.count());
}

std::chrono::steady_clock::time_point TConnectionPool::Now() const {
  std::lock_guard lock(FClockLock);
  // The clock runs under FClockLock, so it must not call SetClock.
  return FClock ? FClock() : std::chrono::steady_clock::now();
}

void TConnectionPool::SetClock(TClock clock) {
  std::lock_guard lock(FClockLock);
  FClock = std::move(clock);
}

void TConnectionPool::Close(std::unique_ptr<TDbConnection> connection, std::string_view problem,
                            spdlog::level::level_enum level) {
  spdlog::log(level, db_messages::LogClosingConnection, connection->Alias().Name, connection->UserName(), problem);
  // Copied before the reset, since the name is read from the connection. Forget accepts a bare
  // alias because AliasOfKey returns a key without a line break whole.
  const std::string alias = Upper(connection->Alias().Name);
  connection.reset();
  Forget(alias);
}

void TConnectionPool::Forget(std::string_view key) {
  {
    std::lock_guard lock(FMutex);
    --FOpen;
    --FOpenByAlias[std::string(AliasOfKey(key))];
  }
  FReturned.notify_one();
}

std::size_t TConnectionPool::OpenCount() const {
  std::lock_guard lock(FMutex);
  return FOpen;
}

std::size_t TConnectionPool::IdleCount() const {
  std::lock_guard lock(FMutex);
  return FIdle.size();
}

void TConnectionPool::SetMaxConnections(std::size_t maxConnections) {
  // Declared outside the locked block, so the connections close after FMutex is released.
  std::list<TIdle> closing;
  {
    std::lock_guard lock(FMutex);
    FMax = std::max<std::size_t>(1, maxConnections);
    // With 8 open, 5 of them idle, and a new bound of 5, the 3 longest idle close. Once no idle
    // ones are left, GiveBack closes the surplus.
    while (FOpen > FMax && !FIdle.empty()) {
      --FOpenByAlias[std::string(AliasOfKey(FIdle.back().Key))];
      --FOpen;
      closing.splice(closing.end(), FIdle, std::prev(FIdle.end()));
    }
  }
  // A higher bound can make room for several waiters at once.
  FReturned.notify_all();
}

void TConnectionPool::CloseIdle() {
  std::list<TIdle> closing;
  {
    std::lock_guard lock(FMutex);
    closing.swap(FIdle);
    FOpen -= closing.size();
    for (const TIdle& idle : closing) --FOpenByAlias[std::string(AliasOfKey(idle.Key))];
  }
  FReturned.notify_all();
}

std::vector<TConnectionPool::TAliasUse> TConnectionPool::UseByAlias() const {
  std::vector<TAliasUse> uses;
  // One lock covers both counts; each idle connection is also counted as open, so the subtraction
  // below cannot wrap: 5 open with 2 idle gives 3 in use.
  std::lock_guard lock(FMutex);
  for (const TDbAlias& alias : FSettings.Aliases()) {
    TAliasUse use{Upper(alias.Name)};
    const auto open = FOpenByAlias.find(use.Alias);
    use.Idle = static_cast<std::size_t>(
        std::count_if(FIdle.begin(), FIdle.end(), [&](const TIdle& idle) { return AliasOfKey(idle.Key) == use.Alias; }));
    use.InUse = (open == FOpenByAlias.end() ? 0 : open->second) - use.Idle;
    uses.push_back(std::move(use));
  }
  return uses;
}

}  // namespace korvane
