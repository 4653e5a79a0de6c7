#pragma once
// The listener of the server program: the REST server bound to the container's remote
// classes and credential check, with /health and /metrics (Monitoring.h) and the web
// module for every other path, and one log line per request.

#include "platform/rest/RestServer.h"
#include "server/host/lib/Monitoring.h"
#include "server/host/lib/ServerContainerUnit1.h"
#include "server/host/lib/WebModuleUnit1.h"

#include <filesystem>
#include <memory>

namespace korvane {

class TIniFile;

// The listener settings of config.ini's [Listener] section (all optional): BindAddress,
// Port (0: a free one), Threads, MaxBodyBytes, MaxBodyBytesLoggedIn, KeepAliveMaxCount, KeepAliveTimeoutSec,
// ReadTimeoutSec, WriteTimeoutSec, SessionTimeoutMs, NewSessionTimeoutMs, MaxSessions, and
// Certificate and Key (PEM files) for HTTPS.
TRestServerSettings ListenerSettingsFromIni(const TIniFile& ini);

class TServerHost {
public:
  TServerHost(const TServerContainer1& container, TRestServerSettings settings, TWebModule1 webModule,
              TMonitoringSettings monitoring = {});
  TServerHost(const TServerHost&) = delete;
  TServerHost& operator=(const TServerHost&) = delete;

  // Starts on that port unless already active; throws ERestServerError when it cannot bind.
  void Start(int port);
  // Ends every remote session and stops the listener.
  void Stop();
  bool Active() const { return FServer.Active(); }
  int Port() const { return FServer.Port(); }
  TRestServer& Server() { return FServer; }

private:
  std::shared_ptr<const TWebModule1> FWebModule;
  TRestServer FServer;
  std::shared_ptr<TMonitoring> FMonitoring;
};

}  // namespace korvane
