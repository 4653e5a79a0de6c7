#pragma once
// Shared helpers for the tests: temporary folders, the shared test data and the test
// PostgreSQL server that scripts/test.sh starts.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace korvane::test {

// What a wait does between two checks of its condition: by default it sleeps a little; a
// Qt test serves its event loop instead (ServeEvents, QtWait.h).
inline void SleepBetweenChecks() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

// Checks the condition again and again until it holds or the limit passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20),
                      const std::function<void()>& betweenChecks = SleepBetweenChecks) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    betweenChecks();
  }
  return true;
}

// True once a server on that local port has closed every connection a client of this
// machine kept open to it: none is established any more, and at least one waits for its
// client to notice (CLOSE_WAIT), as an idle kept-alive connection does once the server's
// keep-alive time is out. Read from /proc/net/tcp and tcp6.
bool ServerClosedKeptConnections(int port);

// The shared test data folder (JSONTestSuite and friends).
std::filesystem::path TestDataDir();
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// The whole content of the file, byte for byte; "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

// A fresh empty folder, removed with everything in it when the object goes.
class TTempDir {
public:
  explicit TTempDir(const std::string& prefix = "korvane-test");
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }

private:
  std::filesystem::path FPath;
};

// Makes a file immutable for as long as the object lives (the "i" attribute of chattr +i):
// not even root may then open it for writing, rename or delete it. Throws when the file
// system or the user's rights refuse (it needs root, on ext4 or a like file system).
class TImmutableFile {
public:
  explicit TImmutableFile(std::filesystem::path path);
  ~TImmutableFile();
  TImmutableFile(const TImmutableFile&) = delete;
  TImmutableFile& operator=(const TImmutableFile&) = delete;

private:
  std::filesystem::path FPath;
};

// The libpq connection string of the test server's superuser (KORVANE_TEST_PG), or
// std::nullopt when no test server was started.
std::optional<std::string> PostgresAdminConnInfo();

// A fresh database on the test server, dropped (with its connections) when the object goes.
class TPostgresDatabase {
public:
  explicit TPostgresDatabase(const std::string& adminConnInfo);
  ~TPostgresDatabase();
  TPostgresDatabase(const TPostgresDatabase&) = delete;
  TPostgresDatabase& operator=(const TPostgresDatabase&) = delete;
  const std::string& Name() const { return FName; }
  // The admin connection string pointed at this database.
  const std::string& ConnInfo() const { return FConnInfo; }

private:
  std::string FAdminConnInfo;
  std::string FName;
  std::string FConnInfo;
};

// The ODBC connection string, without login, of a database of the test PostgreSQL server
// (the libpq string's host, port and dbname) through psqlODBC, by the driver name that
// OdbcTestDriverName() registers; std::nullopt when psqlODBC is not installed.
//
// The driver is registered for this process only: the first call writes an odbcinst.ini of
// its own into a temporary folder and points ODBCSYSINI at it, as an administrator's
// odbcinst.ini would register it (the machine's own registrations are never read). Call it
// before the process opens its first ODBC connection: the driver manager reads where the
// file is once.
std::optional<std::string> PostgresOdbcConnection(const std::string& libpqConnInfo);
// The value of one keyword of a libpq string ("" when it has none).
std::string ConnInfoKeyword(const std::string& connInfo, const std::string& keyword);
std::string OdbcTestDriverName();

// A steady clock that stands still until the test moves it; safe to read from any thread.
class TManualClock {
public:
  std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(FMs.load()));
  }
  void Advance(std::chrono::milliseconds by) { FMs += by.count(); }
  // The clock as a session manager takes it; the clock must outlive that user.
  std::function<std::chrono::steady_clock::time_point()> Function() const {
    return [this] { return Now(); };
  }

private:
  std::atomic<std::int64_t> FMs{3'600'000};
};

// A unique lower-case name with the given prefix (databases, roles, files).
std::string UniqueName(const std::string& prefix);

// Sets an environment variable for as long as the object lives.
class TScopedEnvironment {
public:
  TScopedEnvironment(const char* name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~TScopedEnvironment() {
    if (FOld) ::setenv(FName, FOld->c_str(), 1);
    else ::unsetenv(FName);
  }
  TScopedEnvironment(const TScopedEnvironment&) = delete;
  TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
  const char* FName;
  std::optional<std::string> FOld;
};

}  // namespace korvane::test

// Skips the test when there is no test PostgreSQL server, or fails it when the test
// command asked for one (KORVANE_TEST_PG_REQUIRED=1). Declares `conninfo` (std::string).
#define KORVANE_REQUIRE_POSTGRES(conninfo)                                                  \
  auto conninfo##_opt = ::korvane::test::PostgresAdminConnInfo();                          \
  if (!conninfo##_opt) {                                                                    \
    if (std::getenv("KORVANE_TEST_PG_REQUIRED")) FAIL() << "KORVANE_TEST_PG is not set";    \
    GTEST_SKIP() << "no test PostgreSQL server (KORVANE_TEST_PG)";                          \
  }                                                                                         \
  const std::string conninfo = *conninfo##_opt

// Declares `odbc` (std::string), the ODBC string of the database of libpq string
// `conninfo`; skips the test without psqlODBC, or fails it when the test command asked for
// PostgreSQL (KORVANE_TEST_PG_REQUIRED=1), whose third run goes through ODBC.
#define KORVANE_REQUIRE_ODBC(odbc, conninfo)                                                 \
  auto odbc##_opt = ::korvane::test::PostgresOdbcConnection(conninfo);                     \
  if (!odbc##_opt) {                                                                        \
    if (std::getenv("KORVANE_TEST_PG_REQUIRED")) FAIL() << "psqlODBC is not installed";     \
    GTEST_SKIP() << "psqlODBC is not installed";                                            \
  }                                                                                         \
  const std::string odbc = *odbc##_opt
