#pragma once
// The korvane-erp program: creates, fills and describes the stand-in ERP database.
//   korvane-erp init TARGET [--group G] [--owner USER] [--users-password-file F] [--role-password-file F]
//   korvane-erp seed TARGET --demo | --edge | --scale N [--seed S] [--login EMAIL --password-file F]
//   korvane-erp process TARGET --company C --date YYYY-MM-DD
//   korvane-erp config TARGET --out FILE
//   korvane-erp show TARGET
// TARGET is sqlite3:DIR or postgresql:CONNINFO.

namespace korvane::erp {

// The whole program on its command line; the exit status.
int RunErpProgram(int argc, char** argv);

}  // namespace korvane::erp
