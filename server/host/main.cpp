// korvane: the application server (lib/KorvaneProgram.h).

#include "server/host/lib/KorvaneProgram.h"

int main(int argc, char** argv) { return korvane::RunKorvaneProgram(argc, argv); }
