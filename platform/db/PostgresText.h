#pragma once
// Text helpers for PostgreSQL: libpq connection-string values and the translation of
// ":name" parameters into $n (libpq) or "?" (ODBC, which binds by position) (internal).

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// A libpq connection-string value in single quotes, backslash and quote escaped.
std::string QuoteConnInfoValue(std::string_view value);

struct TPgStatement {
  std::string Sql;                 // with $1, $2 … in place of the names
  std::vector<std::string> Names;  // the name of each $n; a name used twice is one $n
};

// Leaves string literals, quoted identifiers, comments, dollar-quoted bodies and "::"
// casts alone.
TPgStatement TranslateNamedParams(std::string_view sql);

struct TPositionalStatement {
  std::string Sql;                 // with ? in place of every name
  std::vector<std::string> Names;  // the name of each ?, in order; a name used twice is there twice
};

// The same rules; ":=" (PL/SQL assignment) is no parameter either.
TPositionalStatement TranslateToPositionalParams(std::string_view sql);

}  // namespace korvane
