/*
 * Runs the server host without a window until a termination signal comes, and turns the outcome
 * into an exit code. BlockTerminationSignals has to come first, because sigwait collects signals
 * that are blocked and left pending.
 */
#include "server/host/lib/HeadlessRun.h"

#include "server/common/ServerDatabase.h"

#include <spdlog/spdlog.h>

#include <csignal>
#include <pthread.h>

namespace korvane {

namespace {

sigset_t TerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t signals = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int WaitForTerminationSignal() {
  const sigset_t signals = TerminationSignals();
  int received = 0;
  // A result other than 0 is an error number and no signal was taken, so the wait starts again.
  while (sigwait(&signals, &received) != 0) {
  }
  return received;
}

int RunHeadless(const TServerContainer1& container, TRestServerSettings settings, TWebModule1 webModule,
                TMonitoringSettings monitoring) {
  try {
    container.KorvaneDatabase().Pool();  // a bad config.ini is told at start, not at the first call
  } catch (const std::exception& error) {
    spdlog::error("The configuration could not be used: {}", error.what());
    return 1;
  }
  // Copied first, because the next line moves the settings away.
  const int port = settings.Port;
  TServerHost host(container, std::move(settings), std::move(webModule), std::move(monitoring));
  try {
    host.Start(port);
  } catch (const std::exception& error) {
    spdlog::error("The listener could not start: {}", error.what());
    return 1;
  }
  const int signal = WaitForTerminationSignal();
  spdlog::info("Signal {} received; stopping", signal);
  host.Stop();
  return 0;
}

}  // namespace korvane
