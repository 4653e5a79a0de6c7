// The connection pool on every engine: the bound, clean hand-overs, failed logins.

#include "DbEngineFixture.h"

#include "platform/db/ConnectionPool.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Query.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace korvane::test {
namespace {

class ConnectionPoolTest : public DbEngineTest {
protected:
  // Two aliases of the same database, so that logins of different keys compete.
  TDbSettings TwoAliases() const {
    TDbSettings settings = Context().Settings();
    TDbAlias second = settings.Resolve(Context().AliasName());
    second.Name = "KVSECOND";
    settings.AddAlias(second);
    return settings;
  }
  const TDbEngineContext& Context() const { return *FContext; }

  // Server sessions end a moment after their connections close.
  int SettledServerSessions(int atMost) const {
    int sessions = FContext->ServerSessions();
    for (int i = 0; i < 100 && sessions > atMost; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sessions = FContext->ServerSessions();
    }
    return sessions;
  }
};
KORVANE_ON_EVERY_ENGINE(ConnectionPoolTest);

TEST_P(ConnectionPoolTest, NeverHoldsMoreConnectionsThanItsBound) {
  FConnection.reset();
  constexpr std::size_t Bound = 3;
  TConnectionPool pool(TwoAliases(), Bound);
  std::atomic<std::size_t> busy{0}, mostBusy{0}, mostOpen{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        try {
          auto handle = pool.Acquire((t + i) % 2 ? "KVSECOND" : Context().AliasName(), Context().User(), Context().Password());
          const std::size_t now = ++busy;
          mostBusy = std::max(mostBusy.load(), now);
          mostOpen = std::max(mostOpen.load(), pool.OpenCount());
          TQuery("SELECT 1 AS one FROM DUAL", {{"ONE", TFieldType::Integer}}).Open(*handle);
          --busy;
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(mostBusy.load(), Bound);
  EXPECT_LE(mostOpen.load(), Bound);
  EXPECT_LE(pool.OpenCount(), Bound);
  EXPECT_LE(SettledServerSessions(static_cast<int>(Bound)), static_cast<int>(Bound));
  pool.CloseIdle();
  EXPECT_EQ(pool.OpenCount(), 0u);
  EXPECT_EQ(SettledServerSessions(0), 0);
}

TEST_P(ConnectionPoolTest, FailedLoginPoolsNothing) {
  TConnectionPool pool(Context().Settings(), 2);
  EXPECT_THROW(pool.Acquire(Context().AliasName(), Context().User(), "wrong"), ELoginDenied);
  EXPECT_THROW(pool.Acquire("NO_SUCH_ALIAS", Context().User(), Context().Password()), EDbConfigError);
  EXPECT_EQ(pool.OpenCount(), 0u);
  // The right password is a different key: a fresh login, not the failed one.
  auto handle = pool.Acquire(Context().AliasName(), Context().User(), Context().Password());
  EXPECT_TRUE(handle.FreshLogin());
}

TEST_P(ConnectionPoolTest, ConnectionComesBackWithoutItsTransaction) {
  Connection().ExecuteScript("CREATE TABLE talvor_pec.kv_pool (id INTEGER)");
  TConnectionPool pool(Context().Settings(), 1);
  {
    auto handle = pool.Acquire(Context().AliasName(), Context().User(), Context().Password());
    handle->Begin();
    handle->Execute("INSERT INTO talvor_pec.kv_pool (id) VALUES (1)");
    EXPECT_THROW(handle->Execute("INSERT INTO talvor_pec.kv_pool (no_such_column) VALUES (1)"), EDbError);
  }
  auto again = pool.Acquire(Context().AliasName(), Context().User(), Context().Password());
  EXPECT_FALSE(again.FreshLogin());
  EXPECT_FALSE(again->InTransaction());
  const TQuery count("SELECT COUNT(*) AS n FROM talvor_pec.kv_pool", {{"N", TFieldType::Integer}});
  EXPECT_EQ(std::get<std::int64_t>(count.Open(*again).Rows()[0][0]), 0);
}

TEST_P(ConnectionPoolTest, BusyPoolRefusesAfterItsWaitLimit) {
  TConnectionPool pool(Context().Settings(), 1, std::chrono::milliseconds(50));
  auto held = pool.Acquire(Context().AliasName(), Context().User(), Context().Password());
  EXPECT_THROW(pool.Acquire(Context().AliasName(), Context().User(), Context().Password()), EDbError);
  held.Discard();
  EXPECT_EQ(pool.OpenCount(), 0u);
  EXPECT_NO_THROW(pool.Acquire(Context().AliasName(), Context().User(), Context().Password()));
}

}  // namespace
}  // namespace korvane::test
