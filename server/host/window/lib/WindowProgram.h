#pragma once
// The korvane-window program: the server's control window (Start/Stop on a port, Open
// Browser), on the settings file korvane checks before it serves.

namespace korvane {

// The whole program on its command line; the exit status.
int RunWindowProgram(int argc, char** argv);

}  // namespace korvane
