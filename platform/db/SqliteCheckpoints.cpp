#include "platform/db/SqliteCheckpoints.h"

#include "platform/db/DbMessages.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace korvane {

namespace {

// SQLite's own automatic-checkpoint size, in pages of the log.
constexpr int CheckpointPages = 1000;

// Copies as much of the file's log into it as no reader or writer keeps from it (passive: it
// waits for nobody), on a connection of its own opened for it. A new connection learns that
// the file keeps a log only once it has read its header.
void CheckpointFile(const std::string& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  // A failed checkpoint leaves the pages in the log, which stays valid: the next commit past
  // the size asks again. Another checkpoint under way (busy) is no failure.
  if (rc != SQLITE_OK && rc != SQLITE_BUSY)
    spdlog::warn(db_messages::LogCheckpointFailed, file, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  sqlite3_close_v2(db);
}

// The files whose logs wait for a checkpoint, each once, and the thread that makes them. It
// lives as long as the process: a commit may ask for a checkpoint until the very end, and a
// checkpoint cut short by the process's end is harmless.
class TCheckpointer {
public:
  static TCheckpointer& Instance() {
    static TCheckpointer* const instance = new TCheckpointer();
    return *instance;
  }

  // False when no thread can make it: the caller checkpoints itself.
  bool Ask(const char* file) {
    {
      std::lock_guard lock(FLock);
      if (!FRunning && !Start()) return false;
      FWaiting.insert(file);
    }
    FChanged.notify_one();
    return true;
  }

private:
  // With FLock held.
  bool Start() {
    if (FCannotStart) return false;
    try {
      std::thread([this] { Loop(); }).detach();
      FRunning = true;
    } catch (const std::system_error&) {
      FCannotStart = true;
    }
    return FRunning;
  }

  void Loop() {
    std::unique_lock lock(FLock);
    for (;;) {
      FChanged.wait(lock, [this] { return !FWaiting.empty(); });
      const std::string file = std::move(FWaiting.extract(FWaiting.begin()).value());
      lock.unlock();
      CheckpointFile(file);
      lock.lock();
    }
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  std::set<std::string> FWaiting;
  bool FRunning = false;
  bool FCannotStart = false;
};

// Called by SQLite after each commit to a log, the log's pages counted.
int AfterLogCommit(void*, sqlite3* db, const char* schema, int pages) {
  if (pages < CheckpointPages) return SQLITE_OK;
  const char* file = sqlite3_db_filename(db, schema);
  if (file != nullptr && *file != '\0' && TCheckpointer::Instance().Ask(file)) return SQLITE_OK;
  sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

}  // namespace

void CheckpointInBackground(sqlite3* db) { sqlite3_wal_hook(db, AfterLogCommit, nullptr); }

}  // namespace korvane
