#pragma once
// One object per engine holding what the database tests need to know about it: how to
// build a private database with a login, a role, sequences and procedures, and the column
// types that keep exact numbers and milliseconds. The suites run unchanged on each.

#include "DbTestLayout.h"
#include "support/Engines.h"

#include "platform/db/DbConnection.h"
#include "platform/db/DbSettings.h"

#include <memory>
#include <optional>
#include <string>

namespace korvane::test {

class TDbEngineContext {
public:
  virtual ~TDbEngineContext() = default;

  static std::unique_ptr<TDbEngineContext> Make(TEngine engine);

  // False when the engine cannot run here (no test PostgreSQL server).
  virtual bool Available() const = 0;
  virtual TDbEngine Engine() const = 0;
  // The database behind the engine, which decides what it answers.
  TSqlDialect Dialect() const { return FSettings.Resolve(FAliasName).Dialect(); }

  const TDbSettings& Settings() const { return FSettings; }
  const TDbLayout& Layout() const { return TestDbLayout(); }
  const std::string& AliasName() const { return FAliasName; }
  const std::string& User() const { return FUser; }
  const std::string& Password() const { return FPassword; }
  const TDbRole& Role() const { return FRole; }

  std::unique_ptr<TDbConnection> Admin() const;
  std::unique_ptr<TDbConnection> Login() const;

  // Column types: exact decimals of 38 digits, date-times with milliseconds.
  virtual std::string ExactNumberType() const = 0;
  virtual std::string DateTimeType() const = 0;

  // A sequence schema.name starting at 1.
  virtual void CreateSequence(const std::string& schema, const std::string& name) = 0;
  // A package procedure schema.package.procedure(p_codigo_empresa, p_data) whose body is
  // `body`, its parameters written as {p_codigo_empresa} and {p_data}.
  virtual void CreateProcedure(const std::string& qualifiedName, const std::string& body) = 0;
  // Gives User() another password (Password() then returns it), or takes its login away.
  virtual void ChangePassword(const std::string& password) = 0;
  virtual void RevokeLogin() = 0;
  // The number of server sessions logged in as User() (0 where the engine has none).
  virtual int ServerSessions() const = 0;
  // The sessions of this database waiting for a lock, or nothing where the engine does not
  // show them (SQLite waits inside its busy handler).
  virtual std::optional<int> SessionsWaitingForALock() const = 0;

protected:
  TDbSettings FSettings;
  std::string FAliasName = "KVTEST";
  std::string FUser;
  std::string FPassword = "s3cr3t'\\pw";
  TDbRole FRole;
};

}  // namespace korvane::test
