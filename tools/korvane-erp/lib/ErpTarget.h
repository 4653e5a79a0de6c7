#pragma once
// Where an ERP lives: "sqlite3:DIR" (one file per schema in DIR) or
// "postgresql:CONNINFO" (a libpq string of an account allowed to create roles), and the
// administrator's connection to it.

#include "platform/db/DbConnection.h"

#include <memory>
#include <string>
#include <string_view>

namespace korvane::erp {

struct TErpTarget {
  TDbEngine Engine = TDbEngine::Sqlite;
  std::string Location;  // the folder, or the libpq string

  // Throws EErpError for anything but the two forms above.
  static TErpTarget Parse(std::string_view text);
  // The target as the server's [Databases] entry names it: the folder made absolute, or the
  // libpq string without user and password (the server adds its own login).
  std::string ServerConnection() const;
  // How the target is shown in messages: never with a password.
  std::string Display() const;
  TDbAlias AdminAlias() const;
};

enum class TErpOpen {
  Create,    // a new ERP: fails when one is already there
  Existing,  // an initialised ERP: fails with a hint to run init when there is none
};

// The administrator's connection. On SQLite the connection's session user (the name the
// package procedure records) is `sessionUser`; on PostgreSQL it is the account of the
// libpq string. Throws EErpError with a message naming the target.
std::unique_ptr<TDbConnection> OpenErp(const TErpTarget& target, TErpOpen mode,
                                       std::string_view sessionUser = "KORVANE_ERP");


}  // namespace korvane::erp
