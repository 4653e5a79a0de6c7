// korvane-erp: the stand-in ERP database (lib/ErpProgram.h).

#include "tools/korvane-erp/lib/ErpProgram.h"

int main(int argc, char** argv) { return korvane::erp::RunErpProgram(argc, argv); }
