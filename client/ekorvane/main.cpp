// ekorvane: the desktop client and its unattended send (lib/EkorvaneProgram.h).

#include "client/ekorvane/lib/EkorvaneProgram.h"

int main(int argc, char** argv) { return korvane::RunEkorvaneProgram(argc, argv); }
