#pragma once
// The layout of the databases the database tests build, handed to the layer as the server
// hands it the ERP's. Its names are none of the ERP's, so that a name of the ERP written
// into the database layer instead of taken from the layout makes these tests fail.

#include "platform/db/DbLayout.h"

namespace korvane::test {

inline const TDbLayout& TestDbLayout() {
  static const TDbLayout layout{
      .SqliteSchemas = {"plant_ops", "plant", "plant_tax", "staff"},
      .SqliteUsersTable = "staff.kv_db_users",
      .SqliteRolesTable = "staff.kv_db_roles",
      .SqliteRoleGrantsTable = "staff.kv_db_role_grants",
      .PostgresRoleFunction = "plant.kv_set_role",
      .PostgresRoleEndFunction = "plant.kv_end_role_grant",
      .LanguageProcedure = "plant.set_nls_parameters",
  };
  return layout;
}

}  // namespace korvane::test
