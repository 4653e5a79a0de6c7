// traceability-sandbox: the stand-in traceability service (lib/SandboxProgram.h).

#include "tools/traceability-sandbox/lib/SandboxProgram.h"

int main(int argc, char** argv) { return korvane::sandbox::RunSandboxProgram(argc, argv); }
