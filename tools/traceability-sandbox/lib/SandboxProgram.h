#pragma once
// The traceability-sandbox program: runs the stand-in traceability service until SIGINT or
// SIGTERM, or lists the journal of a data folder, or prints a valid example body of a stage.

namespace korvane::sandbox {

// The whole program on its command line; the exit status.
int RunSandboxProgram(int argc, char** argv);

}  // namespace korvane::sandbox
