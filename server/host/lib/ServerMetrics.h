#pragma once
// What the server tells a Prometheus server at /metrics: its requests by remote class,
// method and status, and their durations, counted from the request log; and, read at each
// scrape, the live remote sessions, the database connections of each alias and the logins
// refused (a wrong user or password, or turned away while slowed).

#include "platform/db/ConnectionPool.h"
#include "platform/rest/Metrics.h"
#include "platform/rest/RemoteClass.h"
#include "platform/rest/RestServer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The figures read at scrape time. The database ones are missing while the server has no
// usable database settings.
struct TServerGauges {
  std::size_t LiveSessions = 0;
  struct TDatabase {
    std::vector<TConnectionPool::TAliasUse> Connections;
    std::size_t MaxConnections = 0;
    std::uint64_t LoginsRefused = 0;
  };
  std::optional<TDatabase> Database;
};

// The class and method labels of a request.
struct TRequestRoute {
  std::string Class;
  std::string Method;
};

class TServerMetrics {
public:
  explicit TServerMetrics(const TRemoteClassRegistry& registry);

  // Counts one request of the request log; `loginRefused`: its error reply is a refused
  // login (a wrong user or password), which korvane_method_errors_total tells from other
  // errors.
  void Record(const TRequestLogEntry& entry, bool loginRefused = false);
  std::string Text(const TServerGauges& gauges) const;

  // A remote call is labelled with its class and method when the server publishes them,
  // "(unknown)" otherwise; every other path is class "web", method the path for the
  // server's own pages and "other" for the rest (static files, redirects), so that no
  // caller can make the labels grow without bound.
  TRequestRoute RouteOf(const TRequestLogEntry& entry) const;

private:
  const TRemoteClassRegistry& FRegistry;
  TCounterFamily FRequests;
  TCounterFamily FMethodErrors;
  THistogramFamily FDurations;
};

}  // namespace korvane
