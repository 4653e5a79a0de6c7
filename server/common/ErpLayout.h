#pragma once
// The ERP as the server finds it, for the database layer: the schemas of a SQLite ERP
// (one file each), its login tables, the PostgreSQL role function and the language
// procedure of the after-login steps. The stand-in ERP (tools/korvane-erp/) builds exactly this.

#include "platform/db/DbLayout.h"

namespace korvane {

inline const TDbLayout& ErpLayout() {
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

}  // namespace korvane
