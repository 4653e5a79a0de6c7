// korvane-window: the server's control window (lib/WindowProgram.h).

#include "server/host/window/lib/WindowProgram.h"

int main(int argc, char** argv) { return korvane::RunWindowProgram(argc, argv); }
