// The connection pool on every engine: the bound, clean hand-overs, failed logins, and
// connections that met an engine-level failure, which are closed rather than reused.

#include "DbEngineFixture.h"

#include "platform/common/Text.h"
#include "platform/db/ConnectionPool.h"
#include "platform/db/DbErrors.h"
#include "platform/db/DbPassword.h"
#include "platform/db/Query.h"

#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <span>
#include <thread>

namespace korvane::test {
namespace {

// Each test builds its own pool with a small bound, which makes reuse, eviction and closing
// visible in the counts. The fixture's Connection() stays outside that pool and serves to prepare
// tables or to get in the pool's way.
class ConnectionPoolTest : public DbEngineTest {
protected:
  // Two aliases of the same database, so that logins of different keys compete.
  TDbSettings TwoAliases() const {
    TDbSettings settings = Context().Settings();
    // Only the name differs from the first alias; the connection it leads to is the same.
    TDbAlias second = settings.Resolve(Context().AliasName());
    second.Name = "KVSECOND";
    settings.AddAlias(second);
    return settings;
  }
  const TDbEngineContext& Context() const { return *FContext; }
  TConnectionPool::THandle Acquire(TConnectionPool& pool) {
    return pool.Acquire(Context().AliasName(), Context().User(), Context().Password());
  }
  void CreatePoolTable() {
    // Made through the fixture's own connection, so it takes no place in the pool under test.
    Connection().ExecuteScript("CREATE TABLE plant_ops.kv_pool (id INTEGER PRIMARY KEY)");
  }
  std::int64_t PoolRows(TDbConnection& connection) {
    const TQuery count("SELECT COUNT(*) AS n FROM plant_ops.kv_pool", {{"N", TFieldType::Integer}});
    return std::get<std::int64_t>(count.Open(connection).Rows()[0][0]);
  }

  // Server sessions end a moment after their connections close.
  int SettledServerSessions(int atMost) const {
    int sessions = FContext->ServerSessions();
    // Looks up to 100 times, 50 ms apart, so for about 5 s of waiting at most. It returns the last
    // count even when that is still too high, and the caller's expectation then reports it.
    for (int i = 0; i < 100 && sessions > atMost; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sessions = FContext->ServerSessions();
    }
    return sessions;
  }
};
INSTANTIATE_TEST_SUITE_P(Engines, ConnectionPoolTest, AllEnginesAndOdbc, EngineParamName);

TEST_P(ConnectionPoolTest, NeverHoldsMoreConnectionsThanItsBound) {
  // The server's sessions are counted by user further down and must reach 0, so the fixture's own
  // connection has to go first.
  FConnection.reset();
  constexpr std::size_t Bound = 3;
  TConnectionPool pool(TwoAliases(), Context().Layout(), Bound);
  std::atomic<std::size_t> busy{0}, mostBusy{0}, mostOpen{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // Six threads want three places. The parity of t + i switches the alias on each turn, so an
    // idle connection often has the wrong key and must make room. t is captured by value because
    // the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        try {
          auto handle = pool.Acquire((t + i) % 2 ? "KVSECOND" : Context().AliasName(), Context().User(), Context().Password());
          // Counted after the hand-out and taken back before the handle is released, so busy never
          // exceeds the connections really held.
          const std::size_t now = ++busy;
          mostBusy = std::max(mostBusy.load(), now);
          mostOpen = std::max(mostOpen.load(), pool.OpenCount());
          TQuery("SELECT 1 AS one FROM DUAL", {{"ONE", TFieldType::Integer}}).Open(*handle);
          --busy;
        } catch (const std::exception&) {
          // An exception leaving a thread would end the whole program, so it is counted here and
          // judged after the join.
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
  // A session may outlive its closed connection for a moment, so an evicted one gets time to
  // disappear before the bound is checked on the server.
  EXPECT_LE(SettledServerSessions(static_cast<int>(Bound)), static_cast<int>(Bound));
  // With all threads joined every handle is back, so closing the idle connections must leave none
  // open.
  pool.CloseIdle();
  EXPECT_EQ(pool.OpenCount(), 0u);
  EXPECT_EQ(SettledServerSessions(0), 0);
}

TEST_P(ConnectionPoolTest, FailedLoginPoolsNothing) {
  TConnectionPool pool(Context().Settings(), Context().Layout(), 2);
  EXPECT_THROW(pool.Acquire(Context().AliasName(), Context().User(), "wrong"), ELoginDenied);
  // An unknown alias fails as a configuration error before any login is tried, which is why the
  // count of refused logins below is 1 and not 2.
  EXPECT_THROW(pool.Acquire("NO_SUCH_ALIAS", Context().User(), Context().Password()), EDbConfigError);
  EXPECT_EQ(pool.OpenCount(), 0u);
  EXPECT_EQ(pool.RefusedLogins(), 1u) << "only the refused password counts, not the unknown alias";
  // The right password is a different key: a fresh login, not the failed one.
  auto handle = pool.Acquire(Context().AliasName(), Context().User(), Context().Password());
  EXPECT_TRUE(handle.FreshLogin());
}

// A changed password or a revoked login stops working: at once on SQLite, whose stored
// hash is checked at every hand-out; on a server engine once the pooled connection's
// login is [Pool] ReverifySeconds old, when a new login lets the database judge again.
TEST_P(ConnectionPoolTest, ChangedPasswordAndRevokedLoginStopWorking) {
  TDbSettings settings = Context().Settings();
  settings.Reverify = std::chrono::seconds(30);
  TConnectionPool pool(settings, Context().Layout(), 4);
  auto now = std::chrono::steady_clock::now();
  // The pool reads the time from this variable, so the test moves 30 s ahead by adding to it
  // instead of sleeping.
  pool.SetClock([&] { return now; });
  const bool checkedAtOnce = Context().Engine() == TDbEngine::Sqlite;
  const auto stillIn = [&](const std::string& password) {
    try {
      // The handle is a temporary and goes back at the end of the statement. Only a denied login
      // answers false; another error escapes and fails the test.
      pool.Acquire(Context().AliasName(), Context().User(), password);
      return true;
    } catch (const ELoginDenied&) {
      return false;
    }
  };
  const auto idleConnection = [&](const std::string& password) {
    // Leaves a proved connection idle under this password, the one a later hand-out might wrongly
    // reuse.
    pool.Acquire(Context().AliasName(), Context().User(), password).Release();
  };

  const std::string old = Context().Password();
  idleConnection(old);
  FContext->ChangePassword("n3w-password");
  // Expected true on a server engine, whose pooled login is still young, and false on SQLite.
  EXPECT_EQ(stillIn(old), !checkedAtOnce);
  now += std::chrono::seconds(29);
  EXPECT_EQ(stillIn(old), !checkedAtOnce) << "a login proved 29 s ago";
  // 29 s and 1 s make exactly 30 s, and at that age the login must already be proved again.
  now += std::chrono::seconds(1);
  EXPECT_FALSE(stillIn(old));
  // This login is proved at 30 s on the test's clock, so it falls due at 60 s, after the step of
  // 30 s below.
  EXPECT_TRUE(stillIn("n3w-password"));

  idleConnection("n3w-password");
  FContext->RevokeLogin();
  EXPECT_EQ(stillIn("n3w-password"), !checkedAtOnce);
  now += std::chrono::seconds(30);
  EXPECT_FALSE(stillIn("n3w-password"));
  // A refused login must also close the idle connection it was meant to renew.
  EXPECT_EQ(pool.OpenCount(), 0u);
}

// What the pool tells of each alias follows the connections through hand-out, return,
// eviction at the bound, discard and closing.
TEST_P(ConnectionPoolTest, CountsConnectionsInUseAndIdlePerAlias) {
  TConnectionPool pool(TwoAliases(), Context().Layout(), 2);
  // The pool reports aliases in upper case, whatever case they were asked for in; the second alias
  // is requested as "kvsecond" and counted as KVSECOND.
  const std::string first = Upper(Context().AliasName());
  const auto use = [&] {
    std::string text;
    // Gives text such as "KVSECOND 1/0; ", in use before idle. Other aliases in the settings, such
    // as the administrator's on PostgreSQL, are left out.
    for (const auto& alias : pool.UseByAlias())
      if (alias.Alias == first || alias.Alias == "KVSECOND")
        text += alias.Alias + " " + std::to_string(alias.InUse) + "/" + std::to_string(alias.Idle) + "; ";
    return text;
  };
  const auto second = [&] { return pool.Acquire("kvsecond", Context().User(), Context().Password()); };
  EXPECT_EQ(use(), first + " 0/0; KVSECOND 0/0; ");
  auto a = Acquire(pool);
  auto b = second();
  EXPECT_EQ(use(), first + " 1/0; KVSECOND 1/0; ");
  a.Release();
  EXPECT_EQ(use(), first + " 0/1; KVSECOND 1/0; ");
  b.Release();
  auto c = second();  // the same login again: its idle connection
  EXPECT_EQ(use(), first + " 0/1; KVSECOND 1/0; ");
  // Another login at the bound evicts the idle connection, then is refused.
  EXPECT_THROW(pool.Acquire(Context().AliasName(), Context().User(), "wrong"), ELoginDenied);
  // The idle connection was closed to make room before the login was tried, so the refusal leaves
  // the first alias with nothing.
  EXPECT_EQ(use(), first + " 0/0; KVSECOND 1/0; ");
  // Discard closes the connection instead of returning it, so it counts neither as in use nor as
  // idle.
  c.Discard();
  EXPECT_EQ(use(), first + " 0/0; KVSECOND 0/0; ");
  EXPECT_EQ(pool.RefusedLogins(), 1u);
}

TEST_P(ConnectionPoolTest, ConnectionComesBackWithoutItsTransaction) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_pool (id INTEGER)");
  // With a bound of 1 the second hand-out can only be the same connection or a replacement, and
  // FreshLogin tells which.
  TConnectionPool pool(Context().Settings(), Context().Layout(), 1);
  {
    auto handle = pool.Acquire(Context().AliasName(), Context().User(), Context().Password());
    handle->Begin();
    handle->Execute("INSERT INTO plant_ops.kv_pool (id) VALUES (1)");
    // An ordinary SQL error inside the transaction; on PostgreSQL it leaves the transaction
    // aborted, so the pool has to roll back before it can lend the connection again.
    EXPECT_THROW(handle->Execute("INSERT INTO plant_ops.kv_pool (no_such_column) VALUES (1)"), EDbError);
  }
  auto again = pool.Acquire(Context().AliasName(), Context().User(), Context().Password());
  EXPECT_FALSE(again.FreshLogin());
  EXPECT_FALSE(again->InTransaction());
  const TQuery count("SELECT COUNT(*) AS n FROM plant_ops.kv_pool", {{"N", TFieldType::Integer}});
  // The first INSERT succeeded but was never committed, so the rollback at hand-back must have
  // removed it.
  EXPECT_EQ(std::get<std::int64_t>(count.Open(*again).Rows()[0][0]), 0);
}

TEST_P(ConnectionPoolTest, BusyPoolRefusesAfterItsWaitLimit) {
  // The last argument is how long Acquire waits for a free place.
  TConnectionPool pool(Context().Settings(), Context().Layout(), 1, std::chrono::milliseconds(50));
  auto held = pool.Acquire(Context().AliasName(), Context().User(), Context().Password());
  EXPECT_THROW(pool.Acquire(Context().AliasName(), Context().User(), Context().Password()), EDbError);
  // Discarding frees the only place, so the next Acquire can log in at once.
  held.Discard();
  EXPECT_EQ(pool.OpenCount(), 0u);
  EXPECT_NO_THROW(pool.Acquire(Context().AliasName(), Context().User(), Context().Password()));
}

// A failing script and whether the connection that ran it is closed rather than pooled.
struct TFailureCase {
  const char* Name;
  const char* Script;
  // Also whether the error must be an EDbEngineFailure: the type of the error and the fate of the
  // connection go together.
  bool Closes;
};

// The last script leaves query_only set on its connection, so a connection put back would refuse
// the writes of its next user.
const TFailureCase SqliteFailures[] = {
    {"syntax", "SELEC 1", false},
    {"unique key", "INSERT INTO plant_ops.kv_pool (id) VALUES (1)", false},
    {"missing table", "SELECT * FROM plant_ops.kv_missing", false},
    {"function error", "SELECT TO_DATE('31/02/2024', 'DD/MM/YYYY') FROM DUAL", false},
    {"read-only database", "PRAGMA query_only = 1; INSERT INTO plant_ops.kv_pool (id) VALUES (2)", true},
};

// The server raises each SQLSTATE itself; the last case is a real lost session.
#define KV_RAISE(state) "DO $$ BEGIN RAISE EXCEPTION 'raised by the test' USING ERRCODE = '" state "'; END $$"
// The statement time-out has SQLSTATE 57014 and keeps the connection, while 57P01 of the same
// class closes it, so the class alone cannot decide. Scripts with their own BEGIN fail inside an
// open transaction, which the pool has to end if it keeps the connection.
const TFailureCase PostgresFailures[] = {
    {"syntax", "SELEC 1", false},
    {"unique key", "INSERT INTO plant_ops.kv_pool (id) VALUES (1)", false},
    {"no data found", KV_RAISE("P0002"), false},
    {"statement time-out in a transaction", "BEGIN; SET LOCAL statement_timeout = 1; SELECT pg_sleep(1)", false},
    {"read-only transaction", "BEGIN READ ONLY; INSERT INTO plant_ops.kv_pool (id) VALUES (2)", true},
    {"connection failure", KV_RAISE("08006"), true},
    {"administrator shutdown", KV_RAISE("57P01"), true},
    {"disk full", KV_RAISE("53100"), true},
    {"i/o error", KV_RAISE("58030"), true},
    {"internal error", KV_RAISE("XX000"), true},
    {"session terminated", "SELECT pg_terminate_backend(pg_backend_pid())", true},
};
#undef KV_RAISE

TEST_P(ConnectionPoolTest, EngineFailuresCloseTheConnectionOrdinaryErrorsKeepIt) {
  CreatePoolTable();
  // This row makes the "unique key" script collide, and it is the single row each case must still
  // find at its end.
  Connection().Execute("INSERT INTO plant_ops.kv_pool (id) VALUES (1)");
  using TCases = std::span<const TFailureCase>;
  // Chosen by dialect and not by engine, so a run through ODBC gets the PostgreSQL cases.
  const TCases cases = Context().Dialect() == TSqlDialect::Sqlite ? TCases(SqliteFailures) : TCases(PostgresFailures);
  TConnectionPool pool(Context().Settings(), Context().Layout(), 1);
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      auto handle = Acquire(pool);
      try {
        handle->ExecuteScript(c.Script);
        ADD_FAILURE() << "the script ran without an error";
      } catch (const EDbError& error) {
        // The handler catches the base class, so the cast tells an engine failure from an ordinary
        // error.
        EXPECT_EQ(dynamic_cast<const EDbEngineFailure*>(&error) != nullptr, c.Closes) << error.what();
      }
    }
    // The handle has left its scope, so the pool has already decided: one idle connection or none.
    EXPECT_EQ(pool.IdleCount(), c.Closes ? 0u : 1u);
    auto again = Acquire(pool);
    EXPECT_EQ(again.FreshLogin(), c.Closes);
    // Shows that the connection works and that the failing script left no row behind, such as the
    // one with id 2.
    EXPECT_EQ(PoolRows(*again), 1);
  }
}

// ---- SQLite: failures of the database file ------------------------------------------

class SqlitePoolFailureTest : public ConnectionPoolTest {};
INSTANTIATE_TEST_SUITE_P(Sqlite, SqlitePoolFailureTest, ::testing::Values(TEngine::Sqlite), EngineParamName);

TEST_P(SqlitePoolFailureTest, WriteLockedPastTheBusyTimeOutClosesTheConnection) {
  CreatePoolTable();
  TConnectionPool pool(Context().Settings(), Context().Layout(), 1);
  {
    auto handle = Acquire(pool);
    // Keeps the wait for the lock short; it applies to this pooled connection only.
    handle->ExecuteScript("PRAGMA busy_timeout = 50");
    // The pooled transaction begins while the file is still free, so the conflict shows at the
    // INSERT.
    handle->Begin();
    Connection().ExecuteScript("BEGIN EXCLUSIVE");  // another connection holds the write lock
    EXPECT_THROW(handle->Execute("INSERT INTO plant_ops.kv_pool (id) VALUES (1)"), EDbEngineFailure);
    // The lock is released before the hand-back, so the new connection below can write.
    Connection().ExecuteScript("ROLLBACK");
  }  // handed back in the middle of its transaction
  EXPECT_EQ(pool.OpenCount(), 0u);
  auto again = Acquire(pool);
  EXPECT_TRUE(again.FreshLogin());
  EXPECT_EQ(again->Execute("INSERT INTO plant_ops.kv_pool (id) VALUES (1)"), 1);
}

// ---- SQLite: the stored hash of a pooled login ---------------------------------------

class SqliteLoginRecheckTest : public ConnectionPoolTest {
protected:
  std::filesystem::path UsersFile() const {
    // The table name has the form schema.table, and the schema names the file in the alias's
    // directory: a.b would lie in a.db.
    const std::string table = Context().Layout().SqliteUsersTable;
    return std::filesystem::path(Context().Settings().Resolve(Context().AliasName()).Connection) /
           (table.substr(0, table.find('.')) + ".db");
  }
  // The users row's hash set to that of `password` by the sqlite3 program: another process.
  void ChangePasswordInAnotherProcess(const std::string& password) const {
    // Salt, iterations and hash belong together; a hash stored without its own salt and iterations
    // would match no password.
    const TPasswordHash hash = HashDbPassword(password);
    const std::string table = Context().Layout().SqliteUsersTable;
    // The sqlite3 program opens the users' file directly, so the schema prefix is dropped from the
    // table name. User names are stored in upper case.
    const std::string sql = "UPDATE " + table.substr(table.find('.') + 1) + " SET salt = '" + hash.SaltHex +
                            "', iterations = " + std::to_string(hash.Iterations) + ", hash = '" + hash.HashHex +
                            "' WHERE username = '" + Upper(Context().User()) + "'";
    // The SQL goes in double quotes because it contains single ones, and -bail turns a failed
    // statement into an exit status the check below sees.
    const std::string command = "sqlite3 -bail '" + UsersFile().string() + "' \"" + sql + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
};
INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteLoginRecheckTest, ::testing::Values(TEngine::Sqlite), EngineParamName);

// An idle connection keeps serving while its users table is left alone, and stops at the
// very next hand-out once its password changed, whoever wrote the change; a write to the
// users' file that leaves its hash as it was keeps it serving. In both journal modes: the
// ERP's files are in WAL mode.
TEST_P(SqliteLoginRecheckTest, PasswordChangedByAnyWriterStopsTheNextHandOut) {
  struct TWriter {
    const char* Name;
    // Receives the borrowed connection so that the last writer can change the hash through the
    // very connection that is about to go back; the others ignore it.
    std::function<void(TDbConnection& pooled, const std::string& password)> ChangePassword;
  };
  const TWriter writers[] = {
      {"another connection of this process",
       [&](TDbConnection&, const std::string& password) { CreateSqliteDbUser(*Context().Admin(), Context().User(), password); }},
      {"another process", [&](TDbConnection&, const std::string& password) { ChangePasswordInAnotherProcess(password); }},
      {"the pooled connection itself",
       [&](TDbConnection& pooled, const std::string& password) { CreateSqliteDbUser(pooled, Context().User(), password); }},
  };
  const std::string table = Context().Layout().SqliteUsersTable;
  for (const char* journal : {"DELETE", "WAL"}) {
    // In WAL mode a commit goes to a separate log first, so a new hash can be in force while the
    // main file is still unchanged. Both modes are therefore tried.
    Context().Admin()->ExecuteScript("PRAGMA " + table.substr(0, table.find('.')) + ".journal_mode = " + journal);
    for (const TWriter& writer : writers) {
      SCOPED_TRACE(std::string(journal) + " journal, the password changed by " + writer.Name);
      const std::string old = Context().Password();
      const std::string changed = old + "-changed";
      // A new pool for each writer, so no connection proved in an earlier round is left idle.
      TConnectionPool pool(Context().Settings(), Context().Layout(), 2);
      Acquire(pool).Release();
      EXPECT_FALSE(Acquire(pool).FreshLogin()) << "nothing changed: the idle connection serves";
      CreateSqliteDbUser(*Context().Admin(), "KV_SOMEONE_ELSE", "another-password");
      EXPECT_FALSE(Acquire(pool).FreshLogin()) << "another user's row written: the hash is still the one proved";
      {
        // Borrowed under the old password and returned after the change, so the pool holds an idle
        // connection whose proof is out of date.
        auto handle = Acquire(pool);
        writer.ChangePassword(*handle, changed);
      }
      EXPECT_THROW(Acquire(pool), ELoginDenied) << "the old password, right after the change";
      EXPECT_TRUE(pool.Acquire(Context().AliasName(), Context().User(), changed).FreshLogin());
      // The writers change only the stored hash; this puts the old password back so that the next
      // round starts from one that works.
      FContext->ChangePassword(old);
    }
  }
}

// ---- PostgreSQL: sessions the server ended ------------------------------------------

class PostgresPoolFailureTest : public ConnectionPoolTest {
protected:
  struct TSession {
    std::int64_t Pid = 0;
    int Socket = -1;  // the client's end
  };
  static TSession SessionOf(TDbConnection& connection) {
    const TDataSet rows = TQuery("SELECT pg_backend_pid() AS pid", {{"PID", TFieldType::Integer}}).Open(connection);
    // The native handle is a PGconn only when the connection runs on libpq, so this suite is
    // instantiated for Postgres and not for ODBC.
    return {std::get<std::int64_t>(rows.Rows()[0][0]), PQsocket(static_cast<PGconn*>(connection.NativeHandle()))};
  }
  // Ends the session from an administrator's connection, as an operator would, and waits
  // until the server's word of it has reached the client's end.
  void Terminate(const TSession& session) {
    Context().Admin()->Execute("SELECT pg_terminate_backend(:pid)", {{"pid", session.Pid}});
    // pg_terminate_backend only sends the signal. The socket turns readable once the server's
    // message or the end of the stream arrives; without this wait the next step could still find
    // the session alive.
    pollfd client{session.Socket, POLLIN, 0};
    ASSERT_EQ(::poll(&client, 1, 10000), 1) << "the server did not end session " << session.Pid << " within 10 s";
  }
};
INSTANTIATE_TEST_SUITE_P(Postgres, PostgresPoolFailureTest, ::testing::Values(TEngine::Postgres), EngineParamName);

TEST_P(PostgresPoolFailureTest, SessionEndedWhileIdleIsReplacedOnTheNextAcquire) {
  TConnectionPool pool(Context().Settings(), Context().Layout(), 1);
  // Kept outside the scope because the session must be ended after its handle has gone back.
  TSession idle;
  {
    auto handle = Acquire(pool);
    idle = SessionOf(*handle);
  }
  ASSERT_EQ(pool.IdleCount(), 1u);
  Terminate(idle);
  auto again = Acquire(pool);
  EXPECT_TRUE(again.FreshLogin());
  // Another process id proves a new server session, beyond what the pool itself reports.
  EXPECT_NE(SessionOf(*again).Pid, idle.Pid);
}

TEST_P(PostgresPoolFailureTest, SessionEndedInTheMiddleOfATransactionIsClosedOnHandBack) {
  CreatePoolTable();
  TConnectionPool pool(Context().Settings(), Context().Layout(), 1);
  {
    auto handle = Acquire(pool);
    handle->Begin();
    handle->Execute("INSERT INTO plant_ops.kv_pool (id) VALUES (1)");
    // No statement follows on this connection, so the pool has to notice the lost session by
    // itself at hand-back.
    Terminate(SessionOf(*handle));
  }
  EXPECT_EQ(pool.OpenCount(), 0u);
  auto again = Acquire(pool);
  EXPECT_TRUE(again.FreshLogin());
  // The server rolls back the open transaction of a session it ends, so the inserted row is gone.
  EXPECT_EQ(PoolRows(*again), 0);
}

}  // namespace
}  // namespace korvane::test
