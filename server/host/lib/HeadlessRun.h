#pragma once
// The server without a window: the listener starts at once and runs until SIGINT or
// SIGTERM, then stops gracefully (no new connections, the requests under way answered, up
// to [Listener] StopTimeoutSec). SIGHUP reads config.ini again and applies what may change
// while it serves; it never stops the server.

#include "server/host/lib/ServerHost.h"

#include <filesystem>

namespace korvane {

// Keeps SIGINT, SIGTERM and SIGHUP for WaitForControlSignal. Call before any thread starts,
// so that every thread inherits the mask and none is interrupted by them.
void BlockControlSignals();
// Returns the number of the signal that arrived.
int WaitForControlSignal();

// Serves on the port of the settings, read from `config` (SIGHUP reads it again). Returns
// the process exit code: 0 after a stop on a signal, 1 when the listener cannot start.
int RunHeadless(const TServerContainer1& container, THostSettings settings, TWebModule1 webModule,
                const std::filesystem::path& config);

// SIGHUP: the log levels, [Logins], [Send] ClaimSeconds, [Pool] MaxConnections, [Monitoring]
// MetricsAllow and the HTTPS certificate from the file as it stands; a file that cannot be
// used changes nothing, with an error line.
void ReloadSettings(TServerHost& host, const TServerContainer1& container, const std::filesystem::path& config);

}  // namespace korvane
