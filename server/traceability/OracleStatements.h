#pragma once
// Every statement the server sends an Oracle ERP, in one list: the after-login steps, the
// sequence and procedure calls of the dialect, and the fixed queries of the catalogue, the
// stage payloads and date processing, in their Oracle form. Plant administrators and the
// tests read the texts from here; nothing here runs them.

#include "platform/db/DbSettings.h"

#include <string>
#include <vector>

namespace korvane {

struct TOracleStatement {
  std::string Name;  // what sends it: "role", "tPacotesPendentes", "EscalaAbate/tEscalaAbate" …
  std::string Sql;
};

// `role` is the [Role] of config.ini (its password appears in the role statement).
std::vector<TOracleStatement> OracleStatements(const TDbRole& role);

}  // namespace korvane
