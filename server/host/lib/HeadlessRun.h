#pragma once
// The server without a window: the listener starts at once and runs until SIGINT or
// SIGTERM, then stops with every remote session ended.

#include "server/host/lib/ServerHost.h"

namespace korvane {

// Keeps SIGINT and SIGTERM for WaitForTerminationSignal. Call before any thread starts, so
// that every thread inherits the mask and none is interrupted by them.
void BlockTerminationSignals();
// Returns the number of the signal that arrived.
int WaitForTerminationSignal();

// Serves on the port of the settings. Returns the process exit code: 0 after a clean stop,
// 1 when the listener cannot start.
int RunHeadless(const TServerContainer1& container, TRestServerSettings settings, TWebModule1 webModule,
                TMonitoringSettings monitoring);

}  // namespace korvane
