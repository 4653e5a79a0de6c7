#pragma once
// The server's two pages for monitoring, answered before the web module: GET /health for
// load balancers and service managers (no credentials), and GET /metrics in the Prometheus
// text format for the addresses config.ini allows (this machine by default).

#include "platform/rest/AddressRanges.h"
#include "platform/rest/HttpMessage.h"
#include "platform/rest/RestServer.h"
#include "server/host/lib/HealthCheck.h"
#include "server/host/lib/ServerMetrics.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TIniFile;
class TServerContainer1;

// config.ini's [Monitoring] section.
struct TMonitoringSettings {
  static constexpr std::string_view DefaultMetricsAllow = "127.0.0.0/8, ::1";
  static constexpr std::chrono::milliseconds DefaultHealthTimeout{2000};

  // HealthTimeoutMs: how long /health waits for the databases' answers (at least 1).
  std::chrono::milliseconds HealthTimeout = DefaultHealthTimeout;
  // HealthAliases: the aliases /health checks, separated by commas; empty, every alias of
  // [Databases].
  std::vector<std::string> HealthAliases;
  // HealthLogin and HealthPasswordFile: a caller of the users table (its e-mail) and the
  // file whose first line is its password, whose whole login /health tries besides; both
  // or neither.
  std::optional<TCheckLogin> HealthLogin;
  // MetricsAllow: the addresses and networks (CIDR) that may read /metrics.
  TAddressRanges MetricsAllow = TAddressRanges::Parse(DefaultMetricsAllow);

  // The defaults for absent keys; throws std::invalid_argument naming the key of a bad value.
  static TMonitoringSettings FromIni(const TIniFile& ini);
};

class TMonitoring {
public:
  // liveSessions: how many remote sessions the listener holds now.
  TMonitoring(const TServerContainer1& container, TMonitoringSettings settings,
              std::function<std::size_t()> liveSessions);

  // The reply of /health or /metrics; nothing for any other path.
  std::optional<THttpReply> Handle(const THttpRequest& request);
  // Counts a request of the request log.
  void Record(const TRequestLogEntry& entry, bool loginRefused = false) { FMetrics.Record(entry, loginRefused); }
  // Who may read /metrics from now on (a reload).
  void SetMetricsAllow(TAddressRanges allow);

private:
  THttpReply MetricsReply(const THttpRequest& request);
  TServerGauges Gauges() const;

  const TServerContainer1& FContainer;
  const TMonitoringSettings FSettings;
  mutable std::mutex FAllowLock;
  TAddressRanges FMetricsAllow;
  std::function<std::size_t()> FLiveSessions;
  TServerMetrics FMetrics;
  THealthCheck FHealth;
};

}  // namespace korvane
