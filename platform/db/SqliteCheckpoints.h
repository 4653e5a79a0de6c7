#pragma once
// The checkpoints of SQLite's write-ahead logs (their pages copied back into the database
// files, which are then synced) made by a thread of the process's own instead of inside the
// commit that filled a log past SQLite's automatic-checkpoint size: that commit's caller does
// not wait while the pages of earlier commits are written. A commit is durable in the log
// itself (the log is synced at every commit); a checkpoint only moves pages, so one made a
// moment later, or cut short by the end of the process, loses nothing.

struct sqlite3;

namespace korvane {

// The pages of the connection's commits past SQLite's automatic-checkpoint size (1000) go
// to the database files by the process's checkpoint thread; should that thread not start,
// the committing connection checkpoints itself, as SQLite would.
void CheckpointInBackground(sqlite3* db);

}  // namespace korvane
