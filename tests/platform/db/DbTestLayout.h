#pragma once
// The layout of the databases the database tests build: the ERP's names, so that the
// tests' SQL reads as the server's, handed to the layer as the server hands it the ERP's.

#include "platform/db/DbLayout.h"

namespace korvane::test {

inline const TDbLayout& TestDbLayout() {
  static const TDbLayout layout{
      .SqliteSchemas = {"talvor_pec", "talvor", "talvor_fis", "meridel"},
      .SqliteUsersTable = "meridel.kv_db_users",
      .SqliteRolesTable = "meridel.kv_db_roles",
      .SqliteRoleGrantsTable = "meridel.kv_db_role_grants",
      .PostgresRoleFunction = "talvor.kv_set_role",
      .PostgresRoleEndFunction = "talvor.kv_end_role_grant",
      .LanguageProcedure = "talvor.set_nls_parameters",
  };
  return layout;
}

}  // namespace korvane::test
