/*
 * Reads the [Monitoring] section and answers the two monitoring paths. Handle compares the exact
 * path: /health goes to the health check, /metrics passes an address test before its text is
 * built, and any other path gives no reply, so that the caller can pass the request on. The
 * allowed addresses can change while requests run, so they are kept apart from the constant
 * settings and under a lock of their own. A metrics text joins the recorded request counts with
 * gauges read at that moment.
 */
#include "server/host/lib/Monitoring.h"

#include "platform/common/IniFile.h"
#include "platform/common/Text.h"
#include "server/common/Messages.h"
#include "server/host/lib/ServerContainerUnit1.h"

#include <stdexcept>

namespace korvane {

namespace {

constexpr std::string_view Section = "Monitoring";

// Blank entries are dropped and duplicates kept: "A, ,B," gives A and B.
std::vector<std::string> AliasList(std::string_view text) {
  std::vector<std::string> aliases;
  std::size_t start = 0;
  // The position may equal the size, after a trailing comma or for an empty text; substr then
  // gives an empty piece, which is skipped, and the loop ends at the missing comma.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string_view alias = Trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!alias.empty()) aliases.emplace_back(alias);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return aliases;
}

// The health login of [Monitoring], if one is set: its password is read from its file now.
std::optional<TCheckLogin> HealthLoginFromIni(const TIniFile& ini) {
  const std::string email(Trim(ini.ReadString(Section, "HealthLogin")));
  const std::string file(Trim(ini.ReadString(Section, "HealthPasswordFile")));
  // Both values are trimmed first, so a key holding only spaces counts as absent.
  if (email.empty() && file.empty()) return std::nullopt;
  if (email.empty())
    throw std::invalid_argument(server_messages::KeyNeeds(Section, "HealthPasswordFile", "HealthLogin"));
  if (file.empty())
    throw std::invalid_argument(server_messages::KeyNeeds(Section, "HealthLogin", "HealthPasswordFile"));
  try {
    return TCheckLogin::FromPasswordFile(email, file);
  } catch (const std::runtime_error& error) {
    // LoadServerSettings turns an invalid_argument into a configuration error that names the file,
    // so a failure to read the password file is changed to that type here.
    throw std::invalid_argument(server_messages::KeyFault(Section, "HealthPasswordFile", error.what()));
  }
}

}  // namespace

TMonitoringSettings TMonitoringSettings::FromIni(const TIniFile& ini) {
  TMonitoringSettings settings;
  const long long timeout = ini.ReadInteger(Section, "HealthTimeoutMs", DefaultHealthTimeout.count());
  if (timeout < 1) throw std::invalid_argument(server_messages::KeyAtLeast(Section, "HealthTimeoutMs", 1));
  settings.HealthTimeout = std::chrono::milliseconds(timeout);
  settings.HealthAliases = AliasList(ini.ReadString(Section, "HealthAliases"));
  settings.HealthLogin = HealthLoginFromIni(ini);
  try {
    settings.MetricsAllow = TAddressRanges::Parse(ini.ReadString(Section, "MetricsAllow", DefaultMetricsAllow));
  } catch (const std::invalid_argument& error) {
    throw std::invalid_argument(server_messages::KeyFault(Section, "MetricsAllow", error.what()));
  }
  return settings;
}

// Members are initialised in the order the class declares them. FSettings has to stay ahead of
// FMetricsAllow and FHealth, which are built from it once the parameter has been moved away.
TMonitoring::TMonitoring(const TServerContainer1& container, TMonitoringSettings settings,
                         std::function<std::size_t()> liveSessions)
    : FContainer(container),
      FSettings(std::move(settings)),
      FMetricsAllow(FSettings.MetricsAllow),
      FLiveSessions(std::move(liveSessions)),
      FMetrics(container.Registry()),
      FHealth(container.KorvaneDatabase(), FSettings.HealthAliases, FSettings.HealthTimeout, FSettings.HealthLogin) {}

std::optional<THttpReply> TMonitoring::Handle(const THttpRequest& request) {
  if (request.Path == "/health") return FHealth.Reply();
  if (request.Path == "/metrics") return MetricsReply(request);
  return std::nullopt;
}

THttpReply TMonitoring::MetricsReply(const THttpRequest& request) {
  // The lock covers the address test alone, so building the text holds up neither a reload nor
  // other requests.
  bool allowed = false;
  {
    std::lock_guard lock(FAllowLock);
    allowed = FMetricsAllow.Contains(request.PeerAddress);
  }
  if (!allowed) return ProtocolErrorReply(403, std::string(server_messages::MetricsRefused));
  THttpReply reply;
  reply.ContentType = std::string(MetricsContentType);
  reply.Body = FMetrics.Text(Gauges());
  reply.SetHeader("Cache-Control", "no-store");
  return reply;
}

void TMonitoring::SetMetricsAllow(TAddressRanges allow) {
  std::lock_guard lock(FAllowLock);
  FMetricsAllow = std::move(allow);
}

TServerGauges TMonitoring::Gauges() const {
  TServerGauges gauges;
  gauges.LiveSessions = FLiveSessions();
  // The three database figures are assigned in one go after all of them were read, so an exception
  // leaves the whole group out, never half of it. The session count is read before and stays in
  // the reply either way.
  try {
    TKorvaneDatabase& database = FContainer.KorvaneDatabase();
    const TConnectionPool& pool = database.Pool();
    gauges.Database =
        TServerGauges::TDatabase{pool.UseByAlias(), pool.MaxConnections(), database.LoginThrottle().Refused()};
  } catch (const std::exception&) {
    // No usable database settings: /health says so; the database figures are left out.
  }
  return gauges;
}

}  // namespace korvane
