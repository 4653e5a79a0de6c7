#pragma once
// What differs between the engines: the SQL of a sequence's next value, a package
// procedure call, the role statement, the language-parameter block, the date text and the
// named lock that holds across processes.
// The Oracle forms are the system's own statements; the others do the same there.

#include "platform/db/DbParams.h"
#include "platform/db/DbSettings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvane {

class TDbConnection;

// A sequence name split into its parts, checked against the plain-name rule
// [A-Za-z_][A-Za-z0-9_$#]* (optionally "schema.name").
struct TSequenceName {
  std::string Schema;  // empty when not qualified
  std::string Name;
  std::string Qualified() const { return Schema.empty() ? Name : Schema + "." + Name; }
};
// Throws EInvalidSequenceName naming the text when it does not follow the rule.
TSequenceName ParseSequenceName(std::string_view text);

class TDialect {
public:
  virtual ~TDialect() = default;
  virtual TSqlDialect Kind() const = 0;

  // The next value of a sequence; throws EInvalidSequenceName before building any SQL for
  // a name that is not plain, and the engine's error (ORA-02289 text on SQLite) for an
  // unknown sequence.
  virtual std::int64_t NextSequenceValue(TDbConnection& connection, std::string_view sequence) const = 0;

  // Runs a package procedure ("schema.package.procedure", names plain) with named
  // parameters. Oracle: "BEGIN   name(:p, …); END;"; PostgreSQL: CALL
  // schema.package_procedure(…); SQLite: the body stored in {schema}.kv_procedures, in one
  // transaction that rolls back on the first error.
  virtual void CallProcedure(TDbConnection& connection, std::string_view procedure,
                             const TDbParams& params) const = 0;

  // Enables the role for the session, checking its password (PostgreSQL: through the
  // layout's role function; SQLite: against its roles and grants tables); throws
  // ELoginDenied (Oracle's texts on SQLite) or the engine's error.
  virtual void SetRole(TDbConnection& connection, const TDbRole& role) const = 0;

  // The session's language parameters: the layout's language procedure (Oracle:
  // "begin procedure; end;"; PostgreSQL: CALL procedure(); SQLite: nothing to run).
  virtual void SetLanguageParameters(TDbConnection& connection) const = 0;

  // The SQL expression that turns a parameter bound as the text DD/MM/YYYY into a
  // date-time comparable with a date-time column, e.g. DateFromText("dataapuracao").
  virtual std::string DateFromText(std::string_view parameter) const = 0;

  // The SQL expression of the server's current date and time, to the second (Oracle's
  // SYSDATE).
  virtual std::string CurrentDateTime() const = 0;

  // The SQL expression of the database's own clock as whole milliseconds since
  // 1970-01-01 UTC: one clock for every server on the same database, whatever their own
  // clocks say (SQLite: the clock of the machine that holds the files).
  virtual std::string EpochMilliseconds() const = 0;

  // What ends a SELECT that locks the rows it reads until the transaction ends (Oracle,
  // PostgreSQL: " FOR UPDATE"); empty on SQLite, whose write transaction holds the whole
  // database already.
  virtual std::string LockRowsClause() const = 0;

  // Runs the cheapest statement that reaches the database, to tell whether it answers:
  // Oracle SELECT 1 FROM DUAL; PostgreSQL SELECT 1; SQLite reads the first page of every
  // attached file. Throws the engine's error.
  virtual void Ping(TDbConnection& connection) const = 0;

  // Begins a transaction that holds an exclusive lock on `name` until it ends: a session
  // of the same database asking for the same name, from any process on any machine, waits
  // until then. PostgreSQL: a transaction-level advisory lock; Oracle: DBMS_LOCK in
  // exclusive mode, released at commit or rollback (the login needs EXECUTE on DBMS_LOCK);
  // SQLite: BEGIN IMMEDIATE, the database's own write lock, which every other writer waits
  // for as well, up to the busy time-out.
  virtual void BeginLocked(TDbConnection& connection, std::string_view name) const = 0;
};

// The lock number of a lock name: a 64-bit FNV-1a hash of its bytes. Two names that share
// a number only wait for each other.
std::int64_t LockNumber(std::string_view name);

// A transaction holding the named lock of TDialect::BeginLocked. It commits on Commit();
// destroyed before that, it rolls back. A rollback that fails leaves the transaction to
// the connection pool, which rolls it back or closes the connection, with a warning, when
// the connection goes back.
class TLockedTransaction {
public:
  TLockedTransaction(TDbConnection& connection, std::string_view name);
  ~TLockedTransaction();
  TLockedTransaction(const TLockedTransaction&) = delete;
  TLockedTransaction& operator=(const TLockedTransaction&) = delete;

  void Commit();

private:
  void RollBack() noexcept;

  TDbConnection& FConnection;
  bool FOpen = true;
};

// The statements of the Oracle dialect as it sends them, for listing and checking them
// where no Oracle runs. Each throws what the dialect throws for names it refuses.
namespace oracle_sql {
std::string NextSequenceValue(std::string_view sequence);  // "SELECT s.nextval ID FROM DUAL "
std::string ProcedureCall(std::string_view procedure, const TDbParams& params);
std::string SetRole(const TDbRole& role);  // "SET ROLE name IDENTIFIED BY password"
std::string LanguageBlock(std::string_view procedure);
std::string Ping();
std::string LockRequest();  // bound :lockid
}  // namespace oracle_sql

// One shared instance per dialect.
const TDialect& DialectFor(TSqlDialect dialect);

}  // namespace korvane
