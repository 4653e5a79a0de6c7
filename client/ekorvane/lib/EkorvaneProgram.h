#pragma once
// The ekorvane program: without arguments (or with window options) the desktop window; with a
// configuration file as its first argument, the unattended send of the pending package of
// one date, on the console (no application object, no widget).

namespace korvane {

// The whole program on its command line; the exit status.
int RunEkorvaneProgram(int argc, char** argv);

}  // namespace korvane
