#pragma once
// The unattended run's summary for monitoring: one JSON object, written besides the
// console lines to the file the configuration names ("summaryfile") and replaced whole at
// the end of every run, so that a monitoring system can alert on a failed or missing send:
//
//   {"date":"2024-03-14","company":1,"package":1234,"outcome":"sent","dry_run":false,
//    "stages":[{"stage":"escalas","elements":12,"sent":12,"refused":0,"already_sent":false},…],
//    "finished_at":"2024-03-15T05:30:02.114Z","duration_ms":5012,"exit_status":0}
//
// "outcome" is "sent", "nothing to send" or "failed" (then with "reason"); "date",
// "company" and "package" are null when the run ended before it knew them.

#include "client/sending/TraceabilityApi.h"
#include "platform/json/JsonValue.h"
#include "platform/time/DateTime.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

// What one stage of a send did: the elements of its payload, how many the service
// accepted and refused (a whole-array stage counts all its elements at once), and whether
// the stage had been accepted before this send.
struct TStageTally {
  std::size_t Elements = 0;
  std::size_t Sent = 0;
  std::size_t Refused = 0;
  bool AlreadySent = false;
};

struct TRunSummary {
  std::optional<TDateTime> Day;
  std::optional<std::int64_t> Company;
  std::optional<std::int64_t> Package;
  std::string Outcome;
  std::string Reason;  // when it failed
  bool DryRun = false;
  std::optional<TPerStage<TStageTally>> Stages;  // when a package was sent or tried
  std::chrono::system_clock::time_point FinishedAt;
  std::chrono::milliseconds Duration{0};
  int ExitStatus = 0;

  TJsonValue ToJson() const;
};

// Writes the summary through a temporary file in the same folder and a rename, so that a
// reader never sees half of it. Throws std::runtime_error naming the file.
void WriteRunSummary(const std::filesystem::path& file, const TRunSummary& summary);

}  // namespace korvane
