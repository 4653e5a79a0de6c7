/*
 * Counts answered requests and renders the figures as metrics text. Record asks RouteOf for the
 * class and method labels of a log entry, then feeds the request counter, the duration histogram
 * and, for status 500, the error counter. Text writes those accumulated families together with the
 * gauges its caller has just read. The labels come from published names and a fixed page list,
 * with fixed words for the rest, which bounds the number of series.
 */
#include "server/host/lib/ServerMetrics.h"

#include "KorvaneVersion.h"
#include "platform/rest/HttpText.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace korvane {

namespace {

constexpr std::string_view Unknown = "(unknown)";
constexpr std::string_view WebClass = "web";
constexpr std::string_view OtherPage = "other";
// Compared with the whole path: "/health" keeps its own label, while "/health/" is counted as
// "other".
constexpr std::array<std::string_view, 5> ServerPages = {"/", "/ReverseString", "/ServerFunctionInvoker", "/health",
                                                         "/metrics"};

// Seconds, from a millisecond to a minute: quick catalogue calls to long sends of payloads.
const std::vector<double> DurationBounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                            0.5,   1,      2.5,   5,    10,   30,    60};

// The path of the log without the "(n argument(s))" note it gives remote calls.
std::string_view PathOfLog(std::string_view path) { return path.substr(0, path.find(' ')); }

// A POST method is named between quotes ("%22ApplyChanges%22").
std::string MethodName(std::string_view segment) {
  // A segment that cannot be decoded becomes an empty name. The size check keeps a lone quote from
  // being taken as both the opening and the closing one.
  std::string name = PercentDecode(segment).value_or(std::string());
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

}  // namespace

// The registry is kept by reference and must outlive this object. The label names listed here set
// the order in which Record passes its values.
TServerMetrics::TServerMetrics(const TRemoteClassRegistry& registry)
    : FRegistry(registry),
      FRequests("korvane_requests_total", "HTTP requests answered, by remote class, method and status",
                {"class", "method", "status"}),
      FMethodErrors("korvane_method_errors_total",
                    "Error replies (500) by remote class, method and cause: login_refused (a wrong user or password) "
                    "or other",
                    {"class", "method", "cause"}),
      FDurations("korvane_request_duration_seconds", "Time from reading a request to its reply, by remote class and method",
                 {"class", "method"}, DurationBounds) {}

TRequestRoute TServerMetrics::RouteOf(const TRequestLogEntry& entry) const {
  const std::string_view path = PathOfLog(entry.Path);
  const std::vector<std::string_view> segments = SplitPath(path);
  if (!segments.empty() && segments[0] == "datasnap") {
    // In /datasnap/rest/TSome/Method, segment 2 is the class and segment 3 the method; segment 1
    // is not looked at. With fewer than four segments there is no class to find, and both labels
    // become "(unknown)".
    const TRemoteClass* remoteClass = segments.size() >= 4 ? FRegistry.Find(segments[2]) : nullptr;
    if (!remoteClass) return {std::string(Unknown), std::string(Unknown)};
    const std::string method = MethodName(segments[3]);
    // A known class with an unknown method keeps its class label, so such calls still show under
    // the class.
    return {remoteClass->Name(), remoteClass->FindMethod(method) ? method : std::string(Unknown)};
  }
  const bool serverPage = std::find(ServerPages.begin(), ServerPages.end(), path) != ServerPages.end();
  return {std::string(WebClass), std::string(serverPage ? path : OtherPage)};
}

void TServerMetrics::Record(const TRequestLogEntry& entry, bool loginRefused) {
  const TRequestRoute route = RouteOf(entry);
  // loginRefused matters for status 500 alone; with another status it is ignored.
  if (entry.Status == 500) FMethodErrors.Add({route.Class, route.Method, loginRefused ? "login_refused" : "other"});
  std::array<char, 12> status{};
  // to_chars writes no terminating zero, so the label is cut at the end pointer it returns.
  const char* statusEnd = std::to_chars(status.data(), status.data() + status.size(), entry.Status).ptr;
  FRequests.Add({route.Class, route.Method, std::string_view(status.data(), statusEnd)});
  // The count is divided by a million to give seconds: 2500 becomes 0.0025, which is one of the
  // bucket bounds.
  FDurations.Observe({route.Class, route.Method}, static_cast<double>(entry.Duration.count()) / 1e6);
}

std::string TServerMetrics::Text(const TServerGauges& gauges) const {
  TMetricsText out;
  out.Family("korvane_build_info", "gauge", "The server's version");
  // The value is a constant 1; the information is in the version label.
  out.Sample("korvane_build_info", {{"version", std::string(KorvaneServerVersion)}}, 1);
  FRequests.Write(out);
  FMethodErrors.Write(out);
  FDurations.Write(out);
  out.Family("korvane_sessions", "gauge", "Remote sessions alive");
  out.Sample("korvane_sessions", {}, static_cast<double>(gauges.LiveSessions));
  // Without database settings these families are left out altogether, so a scrape does not show
  // zeros that were never measured.
  if (gauges.Database) {
    out.Family("korvane_db_connections", "gauge", "Database connections of the pool, by alias and state");
    for (const TConnectionPool::TAliasUse& use : gauges.Database->Connections) {
      out.Sample("korvane_db_connections", {{"alias", use.Alias}, {"state", "in_use"}}, static_cast<double>(use.InUse));
      out.Sample("korvane_db_connections", {{"alias", use.Alias}, {"state", "idle"}}, static_cast<double>(use.Idle));
    }
    out.Family("korvane_db_connections_max", "gauge", "Database connections the pool may hold ([Pool] MaxConnections)");
    out.Sample("korvane_db_connections_max", {}, static_cast<double>(gauges.Database->MaxConnections));
    out.Family("korvane_logins_refused_total", "counter", "Logins refused: a wrong user or password, or turned away while slowed");
    // Declared a counter although it arrives with the gauges: the running total is kept elsewhere
    // and only copied here.
    out.Sample("korvane_logins_refused_total", {}, static_cast<double>(gauges.Database->LoginsRefused));
  }
  return out.Text();
}

}  // namespace korvane
