#pragma once
// Records the integration ids the service gave the elements of the per-element stages in
// the elements' own rows, beside the posts: on a connection of its own to the application
// server, in batches (every record waiting when the last batch was written goes, up to
// the stage's change, into the next: one ApplyClaimedChanges of the stage's row table),
// each written only while the send's claim holds. A record added while nothing is being
// written is written at once by the thread that adds it. At most `bound` records wait while a
// batch (itself of at most `bound`) is written: a post whose record would be one more waits
// for room. The send keeps far fewer unrecorded (WaitUntilAtMost): no more than its window
// of posts, those in flight counted; the next send posts them again under the same keys.

#include "platform/data/Field.h"
#include "platform/rest/RestClient.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace korvane {

class TIntegrationIdRecorder {
public:
  TIntegrationIdRecorder(const TRestConnectionSettings& settings, std::int64_t package, std::string claim,
                         std::size_t bound);
  // Writes what is still waiting before it ends (a failure then is dropped: call Drain).
  ~TIntegrationIdRecorder();
  TIntegrationIdRecorder(const TIntegrationIdRecorder&) = delete;
  TIntegrationIdRecorder& operator=(const TIntegrationIdRecorder&) = delete;

  // Queues the record of one element of a per-element stage ("processados", "caixas",
  // "movimentacoes"), or writes it before it returns when nothing else is being written;
  // waits while `bound` records wait already. Never throws for the record: a failure to
  // write it comes from Drain (and Failed).
  void Add(std::string_view stage, std::int64_t idPk, std::string integrationId);
  // Waits until at most `count` records are waiting or being written.
  void WaitUntilAtMost(std::size_t count);
  // A record failed: the send should post nothing more.
  bool Failed() const;
  // Waits until every record queued so far is written, then throws the first failure (once).
  void Drain();

private:
  struct TRecord {
    std::size_t Stage;  // index into the recorder's stage table
    std::int64_t IdPk;
    std::string IntegrationId;
  };
  // What the recorder knows of a stage's row table, learned from its first row.
  struct TRowTable {
    bool Known = false;
    TFieldDef Key;
    TFieldDef Column;
    TFieldValue KeySample;  // a key as the server gives it: its type is the one it takes
  };

  void WriterLoop();
  void WriteWaiting(std::unique_lock<std::mutex>& lock);
  void WriteBatch(const std::deque<TRecord>& batch);
  const TRowTable& RowTableOf(std::size_t stage, std::int64_t idPk);

  TRestClient FConnection;
  const std::int64_t FPackage;
  const std::string FClaim;
  const std::size_t FBound;
  TRowTable FRowTables[3];

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TRecord> FWaiting;
  bool FWriting = false;
  std::size_t FBeingWritten = 0;  // the records of the batch being written
  bool FStop = false;
  std::exception_ptr FFailure;
  bool FFailureTaken = false;
  std::thread FWriter;
};

}  // namespace korvane
