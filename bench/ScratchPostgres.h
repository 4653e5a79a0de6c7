#pragma once
// A database of its own on the PostgreSQL server of an administrator's libpq string (the
// benchmarks take it from KORVANE_TEST_PG), dropped when it goes.

#include "platform/db/DbConnection.h"
#include "server/common/ErpLayout.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

namespace korvane::bench {

class TScratchPostgres {
public:
  // Named `prefix` and this process's id.
  TScratchPostgres(std::string adminConnInfo, const std::string& prefix)
      : FAdmin(std::move(adminConnInfo)), FName(prefix + std::to_string(::getpid())) {
    Admin()->Execute("CREATE DATABASE " + FName);
  }
  ~TScratchPostgres() {
    try {
      Admin()->Execute("DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)");
    } catch (const std::exception& error) {
      std::cerr << "Could not drop " << FName << ": " << error.what() << "\n";
    }
  }
  TScratchPostgres(const TScratchPostgres&) = delete;
  TScratchPostgres& operator=(const TScratchPostgres&) = delete;
  // libpq takes the last value of a repeated keyword.
  std::string ConnInfo() const { return FAdmin + " dbname=" + FName; }

private:
  std::unique_ptr<TDbConnection> Admin() const {
    return TDbConnection::OpenAdmin(TDbAlias{"BENCH", TDbEngine::PostgreSql, FAdmin}, ErpLayout());
  }
  std::string FAdmin;
  std::string FName;
};

}  // namespace korvane::bench
