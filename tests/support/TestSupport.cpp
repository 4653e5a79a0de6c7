/*
 * Gives tests resources that clean up after themselves, and facts about their surroundings. The
 * folder, the immutable file and the database are each set up in a constructor and undone in the
 * destructor, so scope order is cleanup order. UniqueName supplies folder and database names,
 * which keeps test processes running side by side apart. For PostgreSQL the path runs from the
 * admin string in the environment, through ExecAdmin, to the string of a new database, which
 * PostgresOdbcConnection can turn into an ODBC string.
 */
#include "support/TestSupport.h"

#include "support/Engines.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace korvane::test {

// Compares the port with the remote column, which picks the client's end of each connection; the
// server's own end has that port in the local column. One established entry settles the answer at
// once, while CLOSE_WAIT counts only after both tables are read. No matching entry gives false.
bool ServerClosedKeptConnections(int port) {
  constexpr int Established = 0x01;
  constexpr int CloseWait = 0x08;
  bool waiting = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const auto colon = remote.rfind(':');
      // The port follows the last colon in hexadecimal, so 8080 is read from "1F90"; lines without
      // a colon are passed over.
      if (colon == std::string::npos || std::stoi(remote.substr(colon + 1), nullptr, 16) != port) continue;
      const int code = std::stoi(state, nullptr, 16);
      if (code == Established) return false;
      waiting = waiting || code == CloseWait;
    }
  }
  return waiting;
}

std::string EngineName(TEngine engine) {
  // The enumerator's value is the index, so an engine appended to TEngine needs its name here, or
  // the lookup reads past the end.
  constexpr const char* Names[] = {"SQLite", "PostgreSQL", "ODBC"};  // in the order of TEngine
  return Names[static_cast<int>(engine)];
}

std::string EngineParamName(const ::testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); }

std::filesystem::path TestDataDir() { return KORVANE_TESTDATA_DIR; }
std::filesystem::path SourceDir() { return KORVANE_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return KORVANE_BINARY_DIR; }

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Joins the prefix, the process id, a random number drawn once per process and a counter: "kvtest"
// may give kvtest_4211_38120_0 and then kvtest_4211_38120_1. The atomic counter keeps names from
// different threads apart.
std::string UniqueName(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  static const unsigned long long seed = std::random_device{}();
  return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(seed % 100000) + "_" +
         std::to_string(counter++);
}

TTempDir::TTempDir(const std::string& prefix)
    : FPath(std::filesystem::temp_directory_path() / UniqueName(prefix)) {
  std::filesystem::create_directories(FPath);
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(FPath, ignored);
}

namespace {

void SetImmutable(const std::filesystem::path& path, bool immutable) {
  // Read-only access is enough for the ioctl calls, and it is what still works on a file that is
  // already immutable. O_NONBLOCK keeps the open from waiting on a FIFO.
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int flags = 0;
  bool done = file >= 0 && ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Changes the one bit in the flags just read, so the file's other attributes survive.
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // Saved before close, which may overwrite errno.
  const int error = errno;
  if (file >= 0) ::close(file);
  if (!done) {
    throw std::runtime_error(std::string("Cannot ") + (immutable ? "set" : "clear") +
                             " the immutable attribute of " + path.string() + ": " + std::strerror(error));
  }
}

}  // namespace

TImmutableFile::TImmutableFile(std::filesystem::path path) : FPath(std::move(path)) { SetImmutable(FPath, true); }

TImmutableFile::~TImmutableFile() {
  try {
    SetImmutable(FPath, false);
  } catch (const std::exception& error) {
    // An exception leaving a destructor would end the process, so a failure to clear the attribute
    // is reported as a test failure.
    ADD_FAILURE() << error.what();
  }
}

std::optional<std::string> PostgresAdminConnInfo() {
  const char* value = std::getenv("KORVANE_TEST_PG");
  // A variable that is set but empty counts as no server.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

namespace {

void ExecAdmin(const std::string& connInfo, const std::string& sql) {
  PGconn* conn = PQconnectdb(connInfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish. A failed connection
    // still has to be finished.
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot reach the test PostgreSQL server: " + message);
  }
  PGresult* result = PQexec(conn, sql.c_str());
  // Accepts only statements that return no rows; a SELECT would end in the exception below.
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  std::string message = PQerrorMessage(conn);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw std::runtime_error(sql + ": " + message);
}

std::string WithDatabase(const std::string& connInfo, const std::string& database) {
  // The test server's string is "key=value" pairs; a later dbname wins in libpq.
  return connInfo + " dbname=" + database;
}

}  // namespace

TPostgresDatabase::TPostgresDatabase(const std::string& adminConnInfo)
    : FAdminConnInfo(adminConnInfo), FName(UniqueName("kvtest")) {
  // The name goes in unquoted, which works because it is made of letters, digits and underscores.
  // If this throws, no destructor runs and there is nothing to drop.
  ExecAdmin(FAdminConnInfo, "CREATE DATABASE " + FName);
  FConnInfo = WithDatabase(FAdminConnInfo, FName);
}

TPostgresDatabase::~TPostgresDatabase() {
  try {
    // FORCE ends sessions still connected, which would otherwise make the drop fail.
    ExecAdmin(FAdminConnInfo, "DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)");
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
}

namespace {

// The psqlODBC driver (Unicode) that the build found, or "" without one.
std::string PsqlOdbcDriverFile() {
  const std::filesystem::path file = KORVANE_TEST_PSQLODBC;
  std::error_code error;
  return !file.empty() && std::filesystem::is_regular_file(file, error) ? file.string() : std::string();
}

// Writes odbcinst.ini into a folder of this process and points the driver manager at it;
// the folder goes when the process ends.
bool RegisterOdbcTestDriver() {
  // The static runs the registration once per process, even with several threads calling. If it
  // throws, the next call tries again.
  static const bool registered = [] {
    const std::string driver = PsqlOdbcDriverFile();
    if (driver.empty()) return false;
    static const TTempDir folder("korvane-odbcinst");
    std::ofstream ini(folder.Path() / "odbcinst.ini");
    ini << "[" << OdbcTestDriverName() << "]\nDescription=PostgreSQL ODBC driver (Unicode), for the tests\n"
        << "Driver=" << driver << "\n";
    // Closing flushes the buffer, so the check that follows also sees a late write error.
    ini.close();
    if (!ini) throw std::runtime_error("Cannot write " + (folder.Path() / "odbcinst.ini").string());
    ::setenv("ODBCSYSINI", folder.Path().c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    return true;
  }();
  return registered;
}

}  // namespace

// The value of one keyword of a libpq string, or "" when it has none.
std::string ConnInfoKeyword(const std::string& connInfo, const std::string& keyword) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connInfo.c_str(), &error);
  if (options == nullptr) {
    const std::string message = error != nullptr ? error : "bad connection string";
    PQfreemem(error);
    throw std::runtime_error(message);
  }
  std::string value;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    // libpq lists the keywords it knows, with a null val where nothing is set, so an absent
    // keyword leaves the value empty.
    if (keyword == option->keyword && option->val != nullptr) value = option->val;
  }
  PQconninfoFree(options);
  return value;
}

std::string OdbcTestDriverName() { return "Korvane Test PostgreSQL Unicode"; }

std::optional<std::string> PostgresOdbcConnection(const std::string& libpqConnInfo) {
  if (!RegisterOdbcTestDriver()) return std::nullopt;
  // For "host=h port=5433 dbname=d" the part after the driver is SERVER=h;PORT=5433;DATABASE=d;.
  return "DRIVER={" + OdbcTestDriverName() + "};SERVER=" + ConnInfoKeyword(libpqConnInfo, "host") +
         ";PORT=" + ConnInfoKeyword(libpqConnInfo, "port") + ";DATABASE=" + ConnInfoKeyword(libpqConnInfo, "dbname") + ";";
}

}  // namespace korvane::test
