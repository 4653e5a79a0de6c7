#include "server/host/lib/ServerHost.h"

#include "platform/db/IniFile.h"

#include <spdlog/spdlog.h>

namespace korvane {

namespace {

constexpr std::string_view ListenerSection = "Listener";

void LogRequest(const TRequestLogEntry& entry) {
  spdlog::info("{} {} {} {:.1f} ms from {}", entry.Method, entry.Path, entry.Status,
               static_cast<double>(entry.Duration.count()) / 1000.0, entry.PeerAddress);
}

std::size_t ReadCount(const TIniFile& ini, std::string_view key, std::size_t fallback) {
  const long long value = ini.ReadInteger(ListenerSection, key, static_cast<long long>(fallback));
  if (value < 0) throw std::invalid_argument("[Listener] " + std::string(key) + " must not be negative");
  return static_cast<std::size_t>(value);
}

}  // namespace

TRestServerSettings ListenerSettingsFromIni(const TIniFile& ini) {
  TRestServerSettings settings;
  settings.BindAddress = ini.ReadString(ListenerSection, "BindAddress", settings.BindAddress);
  const long long port = ini.ReadInteger(ListenerSection, "Port", settings.Port);
  if (port < 0 || port > 65535) throw std::invalid_argument("[Listener] Port must be 0 to 65535");
  settings.Port = static_cast<int>(port);
  settings.ThreadCount = ReadCount(ini, "Threads", settings.ThreadCount);
  settings.MaxBodyBytes = ReadCount(ini, "MaxBodyBytes", settings.MaxBodyBytes);
  settings.MaxBodyBytesLoggedIn = ReadCount(ini, "MaxBodyBytesLoggedIn", settings.MaxBodyBytesLoggedIn);
  settings.MaxBufferedBodyBytes = ReadCount(ini, "MaxBufferedBodyBytes", settings.MaxBufferedBodyBytes);
  try {
    settings.TrustedProxies = TAddressRanges::Parse(ini.ReadString(ListenerSection, "TrustedProxies", ""));
  } catch (const std::invalid_argument& error) {
    throw std::invalid_argument("[Listener] TrustedProxies: " + std::string(error.what()));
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
  if (settings.SessionLimits.MaxSessions == 0) throw std::invalid_argument("[Listener] MaxSessions must be at least 1");
  settings.CertificateFile = ini.ReadString(ListenerSection, "Certificate", settings.CertificateFile);
  settings.KeyFile = ini.ReadString(ListenerSection, "Key", settings.KeyFile);
  return settings;
}

TServerHost::TServerHost(const TServerContainer1& container, TRestServerSettings settings, TWebModule1 webModule,
                         TMonitoringSettings monitoring)
    : FWebModule(std::make_shared<const TWebModule1>(std::move(webModule))),
      FServer(container.Registry(), container.SecurityHooks(), std::move(settings)),
      FMonitoring(std::make_shared<TMonitoring>(container, std::move(monitoring),
                                                [&sessions = FServer.Sessions()] { return sessions.Count(); })) {
  FServer.SetPageHandler([webModule = FWebModule, monitoring = FMonitoring](const THttpRequest& request) {
    if (auto reply = monitoring->Handle(request)) return std::move(*reply);
    return webModule->Handle(request);
  });
  FServer.SetLogger([monitoring = FMonitoring](const TRequestLogEntry& entry) {
    LogRequest(entry);
    monitoring->Record(entry);
  });
}

void TServerHost::Start(int port) {
  if (FServer.Active()) return;
  TRestServerSettings settings = FServer.Settings();
  settings.Port = port;
  FServer.SetSettings(std::move(settings));
  FServer.Start();
  spdlog::info("Listening on port {}", FServer.Port());
}

void TServerHost::Stop() {
  if (!FServer.Active()) return;
  FServer.Stop();
  spdlog::info("Stopped; every remote session ended");
}

}  // namespace korvane
