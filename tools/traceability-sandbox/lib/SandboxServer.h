#pragma once
// A stand-in for the outside traceability service: HTTPS, a bearer token from
// POST /api/v4/autenticacao, and the six stage resources, each body checked key by key
// against its layout. Faults can be injected on purpose, and every request is journaled.
// Tests run it in-process on a loopback port; the traceability-sandbox program wraps it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/JsonValue.h"
#include "tools/traceability-sandbox/lib/FaultRule.h"

namespace korvane::sandbox {

struct TSandboxOptions {
  std::string Address = "127.0.0.1";
  int Port = 0;                    // 0: any free port (see TSandboxServer::Port)
  std::filesystem::path DataDir;   // certificate, key and journal live here
  std::string User;                // the one account of the service
  std::string Password;
  std::filesystem::path CertificateFile;  // both empty: the data folder's self-signed pair
  std::filesystem::path KeyFile;
  std::vector<TFaultRule> Faults;  // checked, in order, against every request of the run
  std::int64_t TokenUses = 0;      // stage requests one token authorises; 0: no limit
  // A stage request repeating the Idempotency-Key of an accepted one gets that one's answer
  // again instead of being accepted twice. false: a service that ignores the header (it is
  // still journaled).
  bool HonourIdempotency = true;

  // Listener limits.
  std::size_t Threads = 8;
  std::size_t MaxBodyBytes = 64 * 1024 * 1024;
  std::chrono::seconds ReadTimeout{30};
  std::chrono::seconds WriteTimeout{30};
  std::chrono::seconds KeepAliveTimeout{10};
  std::size_t KeepAliveMaxCount = 1000;

  bool LogRequests = false;  // one log line per request
};

class TSandboxServer {
public:
  static constexpr const char* ApiPath = "/api/v4";
  static constexpr const char* FaultHeader = "X-Sandbox-Fault";
  static constexpr const char* SequenceHeader = "X-Sandbox-Request";
  static constexpr const char* IdempotencyHeader = "Idempotency-Key";

  explicit TSandboxServer(TSandboxOptions options);
  ~TSandboxServer();  // stops
  TSandboxServer(const TSandboxServer&) = delete;
  TSandboxServer& operator=(const TSandboxServer&) = delete;

  // Prepares the data folder and certificate, binds the port and starts serving on a thread
  // of its own. Throws ESandboxError with the reason when any of it fails.
  void Start();
  // Stops listening, cuts delays short and waits for the serving thread.
  void Stop();

  int Port() const;
  std::string BaseUrl() const;  // https://127.0.0.1:8443
  std::string ApiUrl() const;   // BaseUrl() + /api/v4
  const std::filesystem::path& CertificateFile() const;
  const std::filesystem::path& JournalFile() const;
  // The journal's entries so far, oldest first.
  std::vector<TJsonValue> Journal() const;

  // Control while running, for tests; each may be called from any thread.
  // Replaces the run's fault rules; the new ones start with all their uses (count=).
  void SetFaults(std::vector<TFaultRule> faults);
  // Ends every delay and held late answer waiting now; later requests wait as usual.
  void CutDelaysShort();
  // Requests to that resource received since Start, counted on arrival, before any delay.
  std::int64_t ReceivedCount(std::string_view resource) const;
  // Requests to that resource accepted since Start (answered 200 with a receipt; replays
  // of an Idempotency-Key do not count), counted once their journal entry is written.
  std::int64_t AcceptedCount(std::string_view resource) const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace korvane::sandbox
