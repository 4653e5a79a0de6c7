/*
 * Runs the server under signal control: it starts the listener, then one thread waits for signals
 * and acts on them in ordinary code instead of in a signal handler. The signals must be blocked
 * beforehand, or their default action would end the process before sigwait could take them. SIGHUP
 * leads to a reload and back to waiting; the other two end the loop and begin the graceful stop.
 */
#include "server/host/lib/HeadlessRun.h"

#include "platform/common/IniFile.h"
#include "server/common/Messages.h"
#include "server/common/ServerDatabase.h"
#include "server/host/lib/ServerLog.h"

#include <spdlog/spdlog.h>

#include <csignal>
#include <pthread.h>

namespace korvane {

namespace {

sigset_t ControlSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

}  // namespace

void BlockControlSignals() {
  const sigset_t signals = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int WaitForControlSignal() {
  const sigset_t signals = ControlSignals();
  int received = 0;
  // sigwait returns an error number rather than a signal on failure, so the wait is repeated until
  // a signal has really been taken.
  while (sigwait(&signals, &received) != 0) {
  }
  return received;
}

void ReloadSettings(TServerHost& host, const TServerContainer1& container, const std::filesystem::path& config) {
  try {
    // The file is parsed and its settings are checked before the first Reload call, so an error in
    // either step leaves the running server untouched.
    const TIniFile ini = TIniFile::Load(config);
    const THostSettings settings = LoadServerSettings(ini);
    host.Reload(settings);
    container.KorvaneDatabase().Reload(ini);
    ApplyLogSettings(settings.Log);
    spdlog::info(server_messages::LogReloaded, config.string());
  } catch (const std::exception& error) {
    spdlog::error(server_messages::LogReloadRefused, error.what());
  }
}

int RunHeadless(const TServerContainer1& container, THostSettings settings, TWebModule1 webModule,
                const std::filesystem::path& config) {
  try {
    container.KorvaneDatabase().Pool();  // a bad config.ini is told at start, not at the first call
  } catch (const std::exception& error) {
    spdlog::error(server_messages::LogConfigurationNotUsed, error.what());
    return 1;
  }
  const int port = settings.Listener.Port;
  const std::chrono::milliseconds stopTimeout = settings.StopTimeout;
  TServerHost host(container, settings.Listener, std::move(webModule), settings.Monitoring);
  try {
    host.Start(port);
  } catch (const std::exception& error) {
    spdlog::error(server_messages::LogListenerNotStarted, error.what());
    return 1;
  }
  for (;;) {
    const int signal = WaitForControlSignal();
    if (signal == SIGHUP) {
      ReloadSettings(host, container, config);
      continue;
    }
    spdlog::info(server_messages::LogSignal, signal);
    break;
  }
  host.StopGracefully(stopTimeout);
  return 0;
}

}  // namespace korvane
