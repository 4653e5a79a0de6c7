#pragma once
// The korvane program: the application server. With --headless it serves at once until
// SIGINT or SIGTERM (SIGHUP reloads); --check-config tests the configuration; without
// either it starts the control window, korvane-window, which has a package of its own so
// that the server alone needs no widget toolkit.

namespace korvane {

// The whole program on its command line; the exit status.
int RunKorvaneProgram(int argc, char** argv);

}  // namespace korvane
