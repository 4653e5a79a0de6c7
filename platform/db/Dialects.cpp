/*
 * Implements the three SQL dialects and the transaction that holds a named lock. Callers pick a
 * shared, stateless dialect object by kind; its methods build the engine's SQL and run it on the
 * connection they are given. Names that callers pass for sequences, procedures, parameters and
 * roles are joined into the SQL text and therefore go through the plain-name check first, while
 * values are normally bound. SQLite has neither sequences, packages nor roles, so that dialect
 * imitates them with tables. The Oracle texts are built by free functions, so they can be
 * inspected without a connection.
 */
#include "platform/common/Text.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/DbPassword.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace korvane {

namespace {

bool IsPlainName(std::string_view name) {
  // The cast to unsigned char is required: isalpha and isalnum are undefined for negative values,
  // which a plain char can hold for bytes above 127.
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name.front())) || name.front() == '_')) return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#')) return false;
  }
  return true;
}

std::string NameRefusal(std::string_view what, std::string_view text) { return db_messages::NotAPlainName(what, text); }

// "a.b.c" split at the dots, every part a plain name; throws TError naming what is refused.
template <typename TError = EDbError>
std::vector<std::string> PlainNameParts(std::string_view text, std::size_t maxParts, std::string_view what) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // Without a further dot the count is npos, which takes the rest of the text. "a..b" yields an
    // empty middle part and "a." an empty last one; IsPlainName refuses both.
    parts.emplace_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const bool valid = parts.size() <= maxParts && std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
                       return IsPlainName(part);
                     });
  // The message names the whole text, not the part that failed, and TError lets sequence names
  // raise their own exception type.
  if (!valid) throw TError(NameRefusal(what, text));
  return parts;
}

std::string ParameterList(const TDbParams& params) {
  std::string list;
  for (const TDbParam& param : params) {
    if (!IsPlainName(param.Name)) throw EDbError(db_messages::InvalidParameterName(param.Name));
    // Parameters a and b give ":a, :b", in the order of the list. An empty list gives an empty
    // text, so a call ends up with "()".
    list += (list.empty() ? ":" : ", :") + param.Name;
  }
  return list;
}

std::string RoleNameFor(const TDbRole& role) {
  if (!IsPlainName(role.Name)) throw EDbConfigError(std::string(db_messages::RoleNameNotPlain));
  return role.Name;
}

std::int64_t ReadSequenceValue(TDbConnection& connection, const std::string& sql, const TDbParams& params) {
  TQuery query(sql, {{"ID", TFieldType::Integer}});
  for (const TDbParam& param : params) query.SetParam(param.Name, param.Value);
  const TDataSet rows = query.Open(connection);
  // A missing row and a null value both count as an unknown sequence, and std::get below is
  // reached only with a value.
  if (rows.RowCount() == 0 || IsNull(rows.Rows().front()[0])) throw EDbError(std::string(db_messages::SequenceMissing));
  return std::get<std::int64_t>(rows.Rows().front()[0]);
}

// ---- Oracle --------------------------------------------------------------------------

class TOracleDialect final : public TDialect {
public:
  TSqlDialect Kind() const override { return TSqlDialect::Oracle; }

  std::int64_t NextSequenceValue(TDbConnection& connection, std::string_view sequence) const override {
    // The name is checked while the SQL is built, so a refused name throws before the connection
    // is used.
    return ReadSequenceValue(connection, oracle_sql::NextSequenceValue(sequence), {});
  }

  void CallProcedure(TDbConnection& connection, std::string_view procedure, const TDbParams& params) const override {
    connection.Execute(oracle_sql::ProcedureCall(procedure, params), params);
  }

  void SetRole(TDbConnection& connection, const TDbRole& role) const override {
    connection.Execute(oracle_sql::SetRole(role));
  }

  void SetLanguageParameters(TDbConnection& connection) const override {
    connection.Execute(oracle_sql::LanguageBlock(connection.Layout().LanguageProcedure));
  }

  // Sends only the bound text; Oracle converts it by the session's NLS_DATE_FORMAT, so that format
  // has to agree with DD/MM/YYYY.
  std::string DateFromText(std::string_view parameter) const override { return std::string(":").append(parameter); }
  std::string CurrentDateTime() const override { return "SYSDATE"; }
  std::string EpochMilliseconds() const override {
    // Subtracting two DATE values gives days, and a DATE has no fraction of a second, so the
    // milliseconds are added separately. For 1970-01-02 00:00:00.250 UTC this is 1 * 86400000 +
    // 250 = 86400250.
    return "((CAST(SYS_EXTRACT_UTC(SYSTIMESTAMP) AS DATE) - DATE '1970-01-01') * 86400000"
           " + TRUNC(MOD(EXTRACT(SECOND FROM SYSTIMESTAMP), 1) * 1000))";
  }
  std::string LockRowsClause() const override { return " FOR UPDATE"; }

  void Ping(TDbConnection& connection) const override { connection.Execute(oracle_sql::Ping()); }

  // DBMS_LOCK takes lock numbers 0 to 1073741823 for applications.
  void BeginLocked(TDbConnection& connection, std::string_view name) const override {
    constexpr std::int64_t ApplicationLockIds = 1073741824;
    // The cast to unsigned comes before the remainder because LockNumber can be negative, and so
    // would the remainder be. A lock number of -1 becomes 18446744073709551615 and then
    // 1073741823, the highest number allowed.
    const auto number = static_cast<std::int64_t>(static_cast<std::uint64_t>(LockNumber(name)) % ApplicationLockIds);
    // The transaction has to be open first, as the lock is requested so that its end releases it.
    connection.Begin();
    connection.Execute(oracle_sql::LockRequest(), {{"lockid", number}});
  }
};

// ---- PostgreSQL ----------------------------------------------------------------------

class TPostgresDialect final : public TDialect {
public:
  TSqlDialect Kind() const override { return TSqlDialect::PostgreSql; }

  std::int64_t NextSequenceValue(TDbConnection& connection, std::string_view sequence) const override {
    const TSequenceName name = ParseSequenceName(sequence);
    // The name is bound as a value here, yet it is still parsed, so that a name which is not plain
    // raises the same exception as in the other dialects.
    return ReadSequenceValue(connection, "SELECT nextval(:sequence) AS id", {{"sequence", name.Qualified()}});
  }

  // A package procedure schema.package.procedure is schema.package_procedure here.
  void CallProcedure(TDbConnection& connection, std::string_view procedure, const TDbParams& params) const override {
    const std::vector<std::string> parts = PlainNameParts(procedure, 3, "procedure name");
    std::string name = parts.front();
    // The first separator is a dot and the next an underscore: "hr.calc.run" becomes
    // "hr.calc_run", and a name of two parts stays as it is.
    for (std::size_t i = 1; i < parts.size(); ++i) name += (i == 1 ? "." : "_") + parts[i];
    connection.Execute("CALL " + name + "(" + ParameterList(params) + ")", params);
  }

  // The login is a member of the role only inside this transaction: the session keeps the
  // role it set, and no other session can set it without the password.
  void SetRole(TDbConnection& connection, const TDbRole& role) const override {
    const std::string name = RoleNameFor(role);
    const TDbLayout& layout = connection.Layout();
    connection.Begin();
    try {
      // The password is bound here, so it needs no limit on its characters as the Oracle form
      // does.
      connection.Execute("SELECT " + layout.PostgresRoleFunction + "(:name, :password)",
                         {{"name", name}, {"password", role.Password}});
      // SET ROLE takes no bound value, so the name goes into the text, which the check in
      // RoleNameFor allows. The statement after it already runs under the new role.
      connection.Execute("SET ROLE " + Lower(name));
      connection.Execute("SELECT " + layout.PostgresRoleEndFunction + "(:name)", {{"name", name}});
      connection.Commit();
    } catch (...) {
      // PostgreSQL also undoes a SET ROLE when its transaction rolls back, so a failure in any of
      // the steps does not leave the role half set. The first error is the one passed on.
      connection.ResetTransaction();
      throw;
    }
  }

  void SetLanguageParameters(TDbConnection& connection) const override {
    connection.Execute("CALL " + connection.Layout().LanguageProcedure + "()");
  }

  // Explicit, so that the result does not hang on the session's DateStyle.
  std::string DateFromText(std::string_view parameter) const override {
    return "pg_catalog.to_date(:" + std::string(parameter) + ", 'DD/MM/YYYY')";
  }
  // The session's time zone, as SYSDATE gives the database host's local time.
  std::string CurrentDateTime() const override { return "LOCALTIMESTAMP(0)"; }
  // clock_timestamp(), not now(): a transaction that waited for a lock sees the time it
  // got it.
  std::string EpochMilliseconds() const override {
    return "CAST(FLOOR(EXTRACT(EPOCH FROM clock_timestamp()) * 1000) AS BIGINT)";
  }
  std::string LockRowsClause() const override { return " FOR UPDATE"; }

  void Ping(TDbConnection& connection) const override { connection.Execute("SELECT 1"); }

  void BeginLocked(TDbConnection& connection, std::string_view name) const override {
    connection.Begin();
    // The lock belongs to the transaction, so commit and rollback both release it and there is no
    // unlock call. The whole signed 64-bit range is valid as its key.
    connection.Execute("SELECT pg_advisory_xact_lock(:lock)", {{"lock", LockNumber(name)}});
  }
};

// ---- SQLite --------------------------------------------------------------------------

bool IsMissingTable(const EDbError& error) {
  // Goes by the start of SQLite's message text; an error whose text has something in front of it
  // does not count as a missing table.
  return std::string_view(error.what()).starts_with("no such table");
}

class TSqliteDialect final : public TDialect {
public:
  TSqlDialect Kind() const override { return TSqlDialect::Sqlite; }

  // An unqualified name is looked for in every schema, in the order they are attached.
  std::int64_t NextSequenceValue(TDbConnection& connection, std::string_view sequence) const override {
    const TSequenceName name = ParseSequenceName(sequence);
    std::vector<std::string> schemas;
    if (!name.Schema.empty()) schemas.push_back(Lower(name.Schema));
    else schemas = connection.Layout().SqliteSchemas;
    for (const std::string& schema : schemas) {
      try {
        // Raising and reading the value in one statement keeps two callers from getting the same
        // number. With last_value 41 and increment_by 1 the row becomes 42, and 42 is returned.
        TQuery next("UPDATE " + schema +
                        ".kv_sequences SET last_value = last_value + increment_by WHERE name = :name"
                        " RETURNING last_value AS id",
                    {{"ID", TFieldType::Integer}});
        next.SetParam("name", Lower(name.Name));
        const TDataSet rows = next.Open(connection);
        // The first schema that has the sequence ends the search, so the same name in a later
        // schema is reached only when qualified.
        if (rows.RowCount() > 0) return std::get<std::int64_t>(rows.Rows().front()[0]);
      } catch (const EDbError& error) {
        // A schema without a sequence table is skipped. Other errors, such as a locked database,
        // must get out, or they would be reported as a missing sequence.
        if (!IsMissingTable(error)) throw;
      }
    }
    throw EDbError(std::string(db_messages::SequenceMissing));
  }

  void CallProcedure(TDbConnection& connection, std::string_view procedure, const TDbParams& params) const override {
    const std::vector<std::string> parts = PlainNameParts(procedure, 3, "procedure name");
    // A single part names no schema to search, so it gets the same answer as a procedure that is
    // not stored.
    if (parts.size() < 2) throw EDbError("PLS-00201: identifier '" + Upper(procedure) + "' must be declared");
    std::string name = Lower(parts[1]);
    // The stored key is package and procedure joined by a dot: "HR.Calc.Run" looks for "calc.run"
    // in hr.kv_procedures, and "HR.Run" for "run".
    if (parts.size() == 3) name += "." + Lower(parts[2]);
    TQuery body("SELECT body FROM " + Lower(parts[0]) + ".kv_procedures WHERE name = :name",
                {{"body", TFieldType::Memo}});
    body.SetParam("name", name);
    const TDataSet rows = body.Open(connection);
    if (rows.RowCount() == 0) {
      throw EDbError("PLS-00201: identifier '" + Upper(procedure) + "' must be declared");
    }
    RunInTransaction(connection, std::get<std::string>(rows.Rows().front()[0]), params);
  }

  void SetRole(TDbConnection& connection, const TDbRole& role) const override {
    const std::string name = Upper(RoleNameFor(role));
    const TDbLayout& layout = connection.Layout();
    // The join finds a row only when the role exists and is granted to this user, so an unknown
    // role and an ungranted one give the same message. The names are upper-cased because the table
    // writers store them so.
    const auto stored = ReadPasswordHash(
        connection,
        "SELECT r.salt, r.iterations, r.hash FROM " + layout.SqliteRolesTable + " r JOIN " +
            layout.SqliteRoleGrantsTable + " g ON g.role = r.role WHERE r.role = :role AND g.username = :username",
        {{"role", name}, {"username", Upper(connection.UserName())}});
    if (!stored) throw ELoginDenied(db_messages::RoleNotGranted(name));
    // Reached only with a grant, so a user without one is never told whether the password was
    // right. Success changes nothing in the session; the whole method is a check.
    if (!VerifyDbPassword(role.Password, *stored)) throw ELoginDenied(db_messages::RolePasswordInvalid(name));
  }

  void SetLanguageParameters(TDbConnection&) const override {}

  std::string DateFromText(std::string_view parameter) const override {
    // SQLite has no TO_DATE or SYSDATE of its own, so both must be registered on the connection
    // for this text and the next to run.
    return "TO_DATE(:" + std::string(parameter) + ", 'DD/MM/YYYY')";
  }
  std::string CurrentDateTime() const override { return "SYSDATE()"; }
  std::string EpochMilliseconds() const override {
    // julianday counts days, and 2440587.5 is its value at 1970-01-01 00:00 UTC. One day later it
    // is 2440588.5, which gives 86400000.
    return "CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)";
  }
  std::string LockRowsClause() const override { return ""; }

  // The files stay open once attached: reading each one's first page tells whether it is
  // still there and readable.
  void Ping(TDbConnection& connection) const override {
    for (const std::string& schema : connection.Layout().SqliteSchemas)
      connection.Execute("SELECT count(*) FROM " + schema + ".sqlite_master");
  }

  // The write lock covers every attached file, so one name is as good as another.
  void BeginLocked(TDbConnection& connection, std::string_view) const override {
    // IMMEDIATE takes the write lock at once. A plain BEGIN would take it at the first write, and
    // until then two sessions could both believe they hold the lock.
    connection.ExecuteScript("BEGIN IMMEDIATE");
  }

private:
  // All of the body or none of it; inside a caller's transaction, a savepoint.
  static void RunInTransaction(TDbConnection& connection, const std::string& body, const TDbParams& params) {
    // SQLite refuses BEGIN inside an open transaction, so a nested call uses a savepoint and
    // leaves the caller's earlier work alone.
    const bool nested = connection.InTransaction();
    connection.ExecuteScript(nested ? "SAVEPOINT kv_procedure" : "BEGIN");
    try {
      connection.Execute(body, params);
    } catch (...) {
      // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE must follow to
      // remove it.
      connection.ExecuteScript(nested ? "ROLLBACK TO kv_procedure; RELEASE kv_procedure" : "ROLLBACK");
      throw;
    }
    // In the nested case the changes become permanent only when the caller's own transaction
    // commits.
    connection.ExecuteScript(nested ? "RELEASE kv_procedure" : "COMMIT");
  }
};

}  // namespace

namespace oracle_sql {

std::string NextSequenceValue(std::string_view sequence) {
  // "hr.seq_a" gives "SELECT hr.seq_a.nextval ID FROM DUAL ". The column alias ID is the field
  // that ReadSequenceValue declares.
  return "SELECT " + ParseSequenceName(sequence).Qualified() + ".nextval ID FROM DUAL ";
}

std::string ProcedureCall(std::string_view procedure, const TDbParams& params) {
  // Called only for its exception; the parts are dropped, and the name goes into the block as
  // written.
  PlainNameParts(procedure, 3, "procedure name");
  return "BEGIN   " + std::string(procedure) + "(" + ParameterList(params) + "); END;";
}

// Oracle takes no bound value in SET ROLE, so the password must be a plain word.
std::string SetRole(const TDbRole& role) {
  // The test for empty is needed because all_of is true for an empty text.
  const bool plainPassword = !role.Password.empty() && std::all_of(role.Password.begin(), role.Password.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
  });
  if (!plainPassword) {
    throw EDbConfigError(std::string(db_messages::RolePasswordCharacters));
  }
  return "SET ROLE " + RoleNameFor(role) + " IDENTIFIED BY " + role.Password;
}

std::string LanguageBlock(std::string_view procedure) { return "begin " + std::string(procedure) + "; end;"; }

std::string Ping() { return "SELECT 1 FROM DUAL"; }

// 4 means the session holds the lock already.
std::string LockRequest() {
  // MAXWAIT waits without a practical limit, and TRUE releases the lock at commit or rollback. An
  // answer other than 0 or 4 is raised as an error, since the caller would otherwise carry on
  // without the lock.
  return "DECLARE kv_result INTEGER; BEGIN kv_result := DBMS_LOCK.REQUEST(:lockid, DBMS_LOCK.X_MODE, "
         "DBMS_LOCK.MAXWAIT, TRUE); IF kv_result NOT IN (0, 4) THEN RAISE_APPLICATION_ERROR(-20001, "
         "'DBMS_LOCK.REQUEST answered ' || kv_result); END IF; END;";
}

}  // namespace oracle_sql

TSequenceName ParseSequenceName(std::string_view text) {
  // At most two parts are allowed: "hr.seq_a" fills Schema and Name, "seq_a" only Name, and
  // "a.b.c" is refused.
  const std::vector<std::string> parts = PlainNameParts<EInvalidSequenceName>(text, 2, "sequence name");
  return parts.size() == 2 ? TSequenceName{parts[0], parts[1]} : TSequenceName{{}, parts[0]};
}

std::int64_t LockNumber(std::string_view name) {
  // Processes that share a database must compute the same number for a name, so changing a
  // constant or the order of the two steps would let old and new servers hold the "same" lock
  // together. An empty name skips the loop and gives -3750763034362895579.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : name) {
    // Without the cast, bytes above 127 would be sign-extended where char is signed, and the
    // number would depend on the platform. The multiplication wraps, which unsigned arithmetic
    // permits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return static_cast<std::int64_t>(hash);
}

TLockedTransaction::TLockedTransaction(TDbConnection& connection, std::string_view name) : FConnection(connection) {
  try {
    connection.Dialect().BeginLocked(connection, name);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so a transaction begun
    // before the lock request failed has to be ended here.
    RollBack();
    throw;
  }
}

TLockedTransaction::~TLockedTransaction() {
  if (FOpen) RollBack();
}

void TLockedTransaction::Commit() {
  FConnection.Commit();
  // Cleared only after the commit has returned: if it throws, FOpen stays true and the destructor
  // rolls back.
  FOpen = false;
}

void TLockedTransaction::RollBack() noexcept {
  try {
    // The constructor can get here before any transaction was begun, hence the test. An exception
    // leaving this noexcept method would end the program.
    if (FConnection.InTransaction()) FConnection.Rollback();
  } catch (const std::exception&) {
    // Left to the pool (see the class).
  }
}

const TDialect& DialectFor(TSqlDialect dialect) {
  // Local statics are built once, on the first call, even when several threads arrive together.
  // The objects have no fields, so all connections can share them.
  static const TOracleDialect oracle;
  static const TPostgresDialect postgres;
  static const TSqliteDialect sqlite;
  switch (dialect) {
    case TSqlDialect::PostgreSql: return postgres;
    case TSqlDialect::Sqlite: return sqlite;
    case TSqlDialect::Oracle: break;
  }
  return oracle;
}

}  // namespace korvane
