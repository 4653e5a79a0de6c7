#pragma once
// Where the application's database keeps what this layer reads or runs on its own: the
// schema files of a SQLite folder, the SQLite login tables and the procedures of the
// after-login steps. The application fills it in and hands it over with every connection;
// this layer names none of it.

#include <string>
#include <vector>

namespace korvane {

struct TDbLayout {
  // SQLite: the schemas of an alias's folder, one file each ("{schema}.db"), attached under
  // their own names in this order; an unqualified sequence name is looked for in the same
  // order.
  std::vector<std::string> SqliteSchemas;
  // SQLite login tables, each "schema.table": users (username, salt, iterations, hash),
  // roles (role, salt, iterations, hash) and the roles granted to users (username, role).
  std::string SqliteUsersTable;
  std::string SqliteRolesTable;
  std::string SqliteRoleGrantsTable;
  // PostgreSQL: "schema.function"(name text, password text), which checks a role's password
  // and grants the role to the session user, so that SET ROLE may follow; and
  // "schema.function"(name text), which takes that grant back. All three run in one
  // transaction, so that the login is a member of the role for no other session.
  std::string PostgresRoleFunction;
  std::string PostgresRoleEndFunction;
  // Oracle and PostgreSQL: "schema.procedure", without arguments, that sets the session's
  // language parameters.
  std::string LanguageProcedure;
};

}  // namespace korvane
