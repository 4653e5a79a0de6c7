/*
 * Turns config.ini into checked settings and runs the listener with them. Loading tests each line
 * against one table of known names, then lets the reader of each section parse its values, and
 * reports what they refuse as EDbConfigError. The host joins the listener, the monitoring pages
 * and the web module: a page request goes to monitoring first and to the web module when that has
 * no reply, and each logged request is counted too. A reload of a running host takes over the
 * certificate and the addresses allowed to read the metrics; the other settings stay as they were
 * at the start.
 */
#include "server/host/lib/ServerHost.h"

#include "platform/common/IniFile.h"
#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"
#include "platform/db/DbSettings.h"
#include "server/common/LoginThrottle.h"
#include "server/common/Messages.h"
#include "server/common/ServerDatabase.h"
#include "server/erp/RegionalFormat.h"
#include "server/host/lib/ServerLog.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <limits>

namespace korvane {

namespace {

constexpr std::string_view ListenerSection = "Listener";
// Marks a section whose key names the administrator chooses, such as the aliases of [Databases].
// FindSetting accepts every key there, so the search for a similar name is not reached for such a
// section.
constexpr std::string_view AnyKey = "*";

using enum TSettingType;

// Every key of config.ini, section by section as docs/operations.md lists them. A new
// setting is added here, read where its section is read, and described there.
constexpr std::array KnownSettings{
    TKnownSetting{"Server", "Database", Text, "", "connect alias used by TMeridel.LoginMeridel"},
    TKnownSetting{"Databases", AnyKey, DatabaseEntry, "", "alias=engine:connection"},
    TKnownSetting{"Dialects", AnyKey, Text, "", "alias=oracle|postgresql|sqlite: the statements the alias is sent"},
    TKnownSetting{"UsersConnection", "Alias", Text, "", "alias of the account that reads the users table"},
    TKnownSetting{"UsersConnection", "User", Text, "", "that account's database user"},
    TKnownSetting{"UsersConnection", "Password", Text, "", "that account's password"},
    TKnownSetting{"Role", "Name", Text, "", "the role set after each login"},
    TKnownSetting{"Role", "Password", Text, "", "the role's password"},
    TKnownSetting{"Pool", "MaxConnections", Integer, "16", "logged-in database connections kept by the process"},
    TKnownSetting{"Pool", "ReverifySeconds", Integer, "30", "how long a pooled login is reused before it is proved again"},
    TKnownSetting{"Regional", "ShortDateFormat", Text, "dd/mm/yyyy", "date form of TMeridel.GetDate"},
    TKnownSetting{"Regional", "LongTimeFormat", Text, "hh:nn:ss", "time form of TMeridel.GetTimeStamp"},
    TKnownSetting{"Listener", "BindAddress", Text, "", "address to listen on (empty: every local address)"},
    TKnownSetting{"Listener", "Port", Integer, "8080", "port to listen on (0: a free one)"},
    TKnownSetting{"Listener", "Threads", Integer, "0", "workers that run remote methods and pages"},
    TKnownSetting{"Listener", "MaxBodyBytes", Integer, "67108864", "largest request body"},
    TKnownSetting{"Listener", "MaxBodyBytesLoggedIn", Integer, "268435456", "largest body of a caller let in"},
    TKnownSetting{"Listener", "MaxBufferedBodyBytes", Integer, "536870912", "request bodies held at once"},
    TKnownSetting{"Listener", "TrustedProxies", Addresses, "", "balancers whose X-Forwarded-For is believed"},
    TKnownSetting{"Listener", "KeepAliveMaxCount", Integer, "100", "requests per connection"},
    TKnownSetting{"Listener", "KeepAliveTimeoutSec", Integer, "5", "idle seconds between requests"},
    TKnownSetting{"Listener", "ReadTimeoutSec", Integer, "5", "time for a request header, or without a body byte"},
    TKnownSetting{"Listener", "WriteTimeoutSec", Integer, "5", "time without progress while a reply is written"},
    TKnownSetting{"Listener", "SessionTimeoutMs", Integer, "1200000", "idle time after which a session ends"},
    TKnownSetting{"Listener", "NewSessionTimeoutMs", Integer, "60000", "idle time of a session without a good call"},
    TKnownSetting{"Listener", "MaxSessions", Integer, "10000", "live remote sessions at most"},
    TKnownSetting{"Listener", "Certificate", File, "", "PEM certificate (and chain) of HTTPS"},
    TKnownSetting{"Listener", "Key", File, "", "PEM private key of HTTPS"},
    TKnownSetting{"Listener", "StopTimeoutSec", Integer, "30", "how long a stop waits for running requests"},
    TKnownSetting{"Send", "ClaimSeconds", Integer, "60", "how long a package claim lasts"},
    TKnownSetting{"Logins", "FreeFailures", Integer, "3", "failed logins in a row answered at once"},
    TKnownSetting{"Logins", "FirstDelayMs", Integer, "1000", "first wait after them"},
    TKnownSetting{"Logins", "MaxDelayMs", Integer, "30000", "longest wait"},
    TKnownSetting{"Logins", "ForgetAfterMs", Integer, "900000", "a count is forgotten this long after its last failure"},
    TKnownSetting{"Monitoring", "HealthTimeoutMs", Integer, "2000", "how long /health waits for the databases"},
    TKnownSetting{"Monitoring", "HealthAliases", Aliases, "", "the aliases /health checks (empty: every alias)"},
    TKnownSetting{"Monitoring", "HealthLogin", Text, "", "a caller of the users table whose whole login /health tries"},
    TKnownSetting{"Monitoring", "HealthPasswordFile", File, "", "the file whose first line is that caller's password"},
    TKnownSetting{"Monitoring", "MetricsAllow", Addresses, "127.0.0.0/8, ::1", "who may read /metrics"},
    TKnownSetting{"Log", "Level", Text, "info", "least severe messages logged: debug, info, warning, error"},
    TKnownSetting{"Log", "Requests", Text, "debug", "the level of the per-request lines and health probes"},
};

// Letters to change, insert or delete to turn one name into the other, letter case ignored.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::string x = Lower(a), y = Lower(b);
  // One row of the distance table is enough: before round i, row[j] is the distance between the
  // first i-1 letters of x and the first j letters of y. "Prot" against "Port" gives 2, because
  // swapped letters count as two changes.
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    // The previous round's value for one letter less on both sides, saved before its cell is
    // overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      // Kept because the next column needs this cell's old value as its diagonal.
      const std::size_t above = row[j];
      // The cheapest of three ways: drop a letter of x, insert one of y, or go on from the
      // diagonal, which costs nothing when the two letters match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The candidate nearest to the name, as " (did you mean X?)"; empty when none is near.
std::string NearestName(std::string_view name, const std::vector<std::string_view>& candidates) {
  std::string_view best;
  std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
  for (std::string_view candidate : candidates) {
    const std::size_t distance = EditDistance(name, candidate);
    // The strict comparison keeps the first of equally near candidates, so the order of the table
    // decides a tie.
    if (distance < bestDistance) bestDistance = distance, best = candidate;
  }
  // Up to two changes are accepted for short names and up to half the length for longer ones: 2
  // for "Port", 7 for "HealthTimeoutMs". Anything further off would be a misleading hint. An empty
  // best means that there were no candidates.
  if (best.empty() || bestDistance > std::max<std::size_t>(2, best.size() / 2)) return {};
  return server_messages::DidYouMean(best);
}

// Gives each section once, in table order. The exact comparison is enough because the table spells
// a section the same way in all its rows.
std::vector<std::string_view> KnownSections() {
  std::vector<std::string_view> sections;
  for (const TKnownSetting& setting : KnownSettings)
    if (std::find(sections.begin(), sections.end(), setting.Section) == sections.end()) sections.push_back(setting.Section);
  return sections;
}

// An empty result means that the section is unknown; CheckLine relies on this as its test.
std::vector<std::string_view> KnownKeys(std::string_view section) {
  std::vector<std::string_view> keys;
  for (const TKnownSetting& setting : KnownSettings)
    if (EqualsNoCase(setting.Section, section)) keys.push_back(setting.Key);
  return keys;
}

// Gives null for an unknown key. The pointer leads into the constant table, so it stays valid for
// the whole run.
const TKnownSetting* FindSetting(std::string_view section, std::string_view key) {
  for (const TKnownSetting& setting : KnownSettings)
    if (EqualsNoCase(setting.Section, section) && (setting.Key == AnyKey || EqualsNoCase(setting.Key, key))) return &setting;
  return nullptr;
}

// The section that has a key of that name, for a key written in the wrong one.
std::string SectionOfKey(std::string_view key) {
  // The first match wins: "Password" exists in [UsersConnection] and [Role], and the hint names
  // [UsersConnection]. Wildcard rows are passed over, since their mark is not a key name.
  for (const TKnownSetting& setting : KnownSettings)
    if (setting.Key != AnyKey && EqualsNoCase(setting.Key, key)) return server_messages::BelongsIn(setting.Section);
  return {};
}

// Gives a place such as "config.ini:12"; that file name also stands in for settings that have no
// path of their own.
std::string Place(const TIniFile& ini, int line) {
  return (ini.Path().empty() ? std::string("config.ini") : ini.Path().string()) + ":" + std::to_string(line);
}

// Throws at the first fault of the line, with its place, and returns quietly when the line fits
// the table.
void CheckLine(const TIniFile& ini, const TIniFile::TLine& line) {
  using TKind = TIniFile::TLine::TKind;
  const std::string place = Place(ini, line.Number);
  switch (line.Kind) {
    case TKind::Section:
      if (KnownKeys(line.Section).empty())
        throw EDbConfigError(
            server_messages::UnknownSection(place, line.Section, NearestName(line.Section, KnownSections())));
      return;
    case TKind::Other:
      // Two mistakes share this kind: an assignment above the first section header, and a line
      // that is no assignment at all. The raw text is escaped because control characters in it
      // would otherwise reach the terminal or log.
      throw EDbConfigError(line.Section.empty() && line.Text.find('=') != std::string::npos
                               ? server_messages::LineBeforeSection(place, EscapeControlCharacters(line.Text))
                               : server_messages::NotKeyValue(place, EscapeControlCharacters(line.Text)));
    case TKind::Key: {
      if (KnownKeys(line.Section).empty()) return;  // told at the section's own line
      const TKnownSetting* setting = FindSetting(line.Section, line.Key);
      if (setting == nullptr) {
        // A key that exists elsewhere is more likely misplaced than misspelt, so that hint comes
        // first. "Port" under [Server] is pointed to [Listener], while "Prot" under [Listener] has
        // no home and gets the nearest name, "Port".
        std::string hint = SectionOfKey(line.Key);
        if (hint.empty()) hint = NearestName(line.Key, KnownKeys(line.Section));
        throw EDbConfigError(server_messages::UnknownKey(place, line.Key, line.Section, hint));
      }
      // Only the form of whole numbers is tested here, where the line number is at hand. Ranges
      // and the other types are left to the readers of the sections, and an empty value passes
      // this test.
      if (setting->Type == Integer) {
        const std::string value = ini.ReadString(line.Section, line.Key);
        if (!value.empty() && !ParseInteger(value))
          throw EDbConfigError(server_messages::NotWholeNumber(place, line.Section, line.Key, value));
      }
      return;
    }
  }
}

void LogRequest(const TRequestLogEntry& entry) {
  // The level is asked for at each request, so nothing here holds on to an old one. The division
  // is done in floating point to keep the fraction of the duration.
  spdlog::log(RequestLogLevel(), server_messages::LogRequest, entry.Method, entry.Path, entry.Status,
              static_cast<double>(entry.Duration.count()) / 1000.0, entry.PeerAddress);
}

std::size_t ReadCount(const TIniFile& ini, std::string_view key, std::size_t fallback) {
  const long long value = ini.ReadInteger(ListenerSection, key, static_cast<long long>(fallback));
  // Has to come before the cast: as an unsigned 64-bit count, -1 would become
  // 18446744073709551615, in effect no limit at all.
  if (value < 0) throw std::invalid_argument(server_messages::KeyNegative(ListenerSection, key));
  return static_cast<std::size_t>(value);
}

}  // namespace

std::span<const TKnownSetting> KnownServerSettings() { return KnownSettings; }

// Goes through the lines in file order, so an unknown section is reported at its header before its
// keys are looked at.
void CheckSettingNames(const TIniFile& ini) {
  for (const TIniFile::TLine& line : ini.Lines()) CheckLine(ini, line);
}

THostSettings LoadServerSettings(const std::filesystem::path& config) { return LoadServerSettings(TIniFile::Load(config)); }

THostSettings LoadServerSettings(const TIniFile& ini) {
  // Comes first because a misspelt key would otherwise go unnoticed, its setting simply keeping
  // the default. It stands outside the try because its messages already carry the file and line.
  CheckSettingNames(ini);
  const auto named = [&](const std::exception& error) {
    return server_messages::InFile(ini.Path().empty() ? std::string("config.ini") : ini.Path().string(), error.what());
  };
  try {
    THostSettings settings;
    settings.Listener = ListenerSettingsFromIni(ini);
    settings.Monitoring = TMonitoringSettings::FromIni(ini);
    const TDbSettings databases = TDbSettings::FromIni(ini);
    // The results of these Resolve calls are dropped; they are made for their errors, so that a
    // bad alias shows while the settings are loaded and not at the first call. The two aliases
    // below are optional and are skipped when empty.
    for (const std::string& alias : settings.Monitoring.HealthAliases) databases.Resolve(alias);
    if (!databases.ServerDatabase.empty()) databases.Resolve(databases.ServerDatabase);
    if (!databases.UsersConnection.Alias.empty()) databases.Resolve(databases.UsersConnection.Alias);
    // These three are parsed and thrown away for the same reason: a bad value in their sections
    // stops the load, although the returned settings do not carry them.
    TSendSettings::FromIni(ini);
    TLoginThrottleSettings::FromIni(ini);
    TRegionalFormat::FromIni(ini);
    settings.Log = TLogSettings::FromIni(ini);
    // The fallback repeats the default listed in KnownSettings; change both together.
    settings.StopTimeout = std::chrono::seconds(ReadCount(ini, "StopTimeoutSec", 30));
    return settings;
  } catch (const EDbError& error) {
    // Three families of errors become one type with the file's name in front, so a caller has a
    // single type to catch for a bad configuration. Exceptions of other types pass through
    // unchanged.
    throw EDbConfigError(named(error));
  } catch (const EIniError& error) {
    throw EDbConfigError(named(error));
  } catch (const std::invalid_argument& error) {
    throw EDbConfigError(named(error));
  }
}

TRestServerSettings ListenerSettingsFromIni(const TIniFile& ini) {
  // Starts with the defaults of the type, and each read below hands the member's present value
  // back as its fallback, so an absent key leaves the default in place.
  TRestServerSettings settings;
  settings.BindAddress = ini.ReadString(ListenerSection, "BindAddress", settings.BindAddress);
  const long long port = ini.ReadInteger(ListenerSection, "Port", settings.Port);
  // Tested while still a long long: cast to a 32-bit int first, 4294967376 would turn into 80 and
  // pass as a valid port.
  if (port < 0 || port > 65535)
    throw std::invalid_argument(server_messages::KeyRange(ListenerSection, "Port", 0, 65535));
  settings.Port = static_cast<int>(port);
  settings.ThreadCount = ReadCount(ini, "Threads", settings.ThreadCount);
  settings.MaxBodyBytes = ReadCount(ini, "MaxBodyBytes", settings.MaxBodyBytes);
  settings.MaxBodyBytesLoggedIn = ReadCount(ini, "MaxBodyBytesLoggedIn", settings.MaxBodyBytesLoggedIn);
  settings.MaxBufferedBodyBytes = ReadCount(ini, "MaxBufferedBodyBytes", settings.MaxBufferedBodyBytes);
  try {
    settings.TrustedProxies = TAddressRanges::Parse(ini.ReadString(ListenerSection, "TrustedProxies", ""));
  } catch (const std::invalid_argument& error) {
    // The parser knows only the text it was given, so its error is thrown again with the section
    // and key added.
    throw std::invalid_argument(server_messages::KeyFault(ListenerSection, "TrustedProxies", error.what()));
  }
  settings.KeepAliveMaxCount = ReadCount(ini, "KeepAliveMaxCount", settings.KeepAliveMaxCount);
  settings.KeepAliveTimeout =
      std::chrono::seconds(ReadCount(ini, "KeepAliveTimeoutSec", settings.KeepAliveTimeout.count()));
  settings.ReadTimeout = std::chrono::seconds(ReadCount(ini, "ReadTimeoutSec", settings.ReadTimeout.count()));
  settings.WriteTimeout = std::chrono::seconds(ReadCount(ini, "WriteTimeoutSec", settings.WriteTimeout.count()));
  settings.SessionIdleTimeout =
      std::chrono::milliseconds(ReadCount(ini, "SessionTimeoutMs", settings.SessionIdleTimeout.count()));
  settings.SessionLimits.NewSessionTimeout = std::chrono::milliseconds(
      ReadCount(ini, "NewSessionTimeoutMs", settings.SessionLimits.NewSessionTimeout.count()));
  settings.SessionLimits.MaxSessions = ReadCount(ini, "MaxSessions", settings.SessionLimits.MaxSessions);
  // ReadCount lets zero through, which this limit cannot accept, hence the extra test.
  if (settings.SessionLimits.MaxSessions == 0)
    throw std::invalid_argument(server_messages::KeyAtLeast(ListenerSection, "MaxSessions", 1));
  // Only the paths are taken here; neither file is opened, so a missing certificate does not show
  // at this point.
  settings.CertificateFile = ini.ReadString(ListenerSection, "Certificate", settings.CertificateFile);
  settings.KeyFile = ini.ReadString(ListenerSection, "Key", settings.KeyFile);
  return settings;
}

// The monitoring object is given a reference to the session store inside FServer, so FServer must
// be declared, and with it built, before FMonitoring. Both handlers capture the shared pointers
// and not the host itself, which keeps the web module and the monitoring object alive for as long
// as the listener holds a handler.
TServerHost::TServerHost(const TServerContainer1& container, TRestServerSettings settings, TWebModule1 webModule,
                         TMonitoringSettings monitoring)
    : FWebModule(std::make_shared<const TWebModule1>(std::move(webModule))),
      FServer(container.Registry(), container.SecurityHooks(), std::move(settings)),
      FMonitoring(std::make_shared<TMonitoring>(container, std::move(monitoring),
                                                [&sessions = FServer.Sessions()] { return sessions.Count(); })) {
  FServer.SetPageHandler([webModule = FWebModule, monitoring = FMonitoring](const THttpRequest& request) {
    // Asked first, so that no page of the web module can take the place of /health or /metrics.
    if (auto reply = monitoring->Handle(request)) return std::move(*reply);
    return webModule->Handle(request);
  });
  FServer.SetLogger([monitoring = FMonitoring](const TRequestLogEntry& entry) {
    LogRequest(entry);
    // The refusal mark belongs to the current thread, so it is matched to the right request only
    // while the logger runs on the thread that handled it.
    monitoring->Record(entry, TLoginThrottle::TakeRefusalOfThisThread());
  });
}

// Does nothing on a running listener, even when another port is asked for; stop it first to change
// the port.
void TServerHost::Start(int port) {
  if (FServer.Active()) return;
  TRestServerSettings settings = FServer.Settings();
  // The given port replaces the one in the stored settings and must be in place before the
  // listener starts.
  settings.Port = port;
  FServer.SetSettings(std::move(settings));
  FServer.Start();
  // Logs the port the listener reports and not the argument, which may be 0 for a free one.
  spdlog::info(server_messages::LogListening, FServer.Port());
}

void TServerHost::Stop() {
  // Keeps a second call from logging another stop; StopGracefully also ends by calling this
  // method.
  if (!FServer.Active()) return;
  FServer.Stop();
  spdlog::info(server_messages::LogStopped);
}

void TServerHost::StopGracefully(std::chrono::milliseconds timeout) {
  if (!FServer.Active()) return;
  // Counted before the drain begins, so the log tells how many connections the stop had to wait
  // for.
  const std::size_t open = FServer.ConnectionCount();
  spdlog::info(server_messages::LogDraining, timeout.count() / 1000, open);
  // A false result means that connections were still open when the time ran out; the warning
  // counts them, and the Stop below ends them. The log shows whole seconds, so 2500 ms appears as
  // 2.
  if (!FServer.Drain(timeout))
    spdlog::warn(server_messages::LogClosingOpen, FServer.ConnectionCount(), timeout.count() / 1000);
  Stop();
}

// The certificate first: it is what most often fails (a key file caught mid-rotation), and
// a failed reload then changes nothing.
void TServerHost::Reload(const THostSettings& settings) {
  // The running listener decides, not the new file: one that was started without a certificate
  // skips this step. When loading the new certificate throws, the line that sets the metrics
  // addresses is not reached.
  const TRestServerSettings running = FServer.Settings();
  if (!running.CertificateFile.empty())
    FServer.ReloadCertificate(settings.Listener.CertificateFile, settings.Listener.KeyFile);
  FMonitoring->SetMetricsAllow(settings.Monitoring.MetricsAllow);
}

}  // namespace korvane
