// Connections, queries, dialects and Oracle-style SQL, run unchanged on every engine.

#include "DbEngineFixture.h"

#include "platform/db/DbErrors.h"
#include "platform/db/DbPassword.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"

#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>

namespace korvane::test {
namespace {

using ::testing::HasSubstr;

// Runs one set of database tests against each engine the suite is instantiated with, so the same
// SQL and the same calls must give the same answers everywhere. The base fixture's SetUp gives
// each test its own context and a logged-in connection; the test then makes its tables or
// sequences in plant_ops and reads them back through typed queries. Tests of waiting or visibility
// log in again through the context to get a second session. Where databases differ, a test
// branches on Dialect() for what answers, or on Engine() for how it is reached.
class DbConnectionTest : public DbEngineTest {};
INSTANTIATE_TEST_SUITE_P(Engines, DbConnectionTest, AllEnginesAndOdbc, EngineParamName);

// Catches EDbError and what derives from it; another exception escapes and fails the test. When
// the action throws nothing, the returned "(no error)" fails the caller's comparison, so a refusal
// that did not happen is reported like a wrong message.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDbError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST_P(DbConnectionTest, LoginNeedsTheRightUserAndPassword) {
  const TDbAlias& alias = Context().Settings().Resolve(Context().AliasName());
  const std::string sqliteDenied(db_messages::LogonDenied);
  // Each pair spoils one credential and keeps the other right: a wrong password, an unknown user,
  // then an empty password, which must be refused like a wrong one and not be taken as "no
  // password given".
  for (const auto& [user, password] : {std::pair{Context().User(), std::string("wrong")},
                                       std::pair{std::string("NOBODY"), Context().Password()},
                                       std::pair{Context().User(), std::string()}}) {
    EXPECT_THROW(TDbConnection::Open(alias, Context().Layout(), user, password), ELoginDenied)
        << user << "/" << password;
  }
  // An unknown user must get exactly the general denial text, with nothing added that tells a
  // wrong name from a wrong password.
  if (Context().Dialect() == TSqlDialect::Sqlite) {
    EXPECT_EQ(ErrorOf([&] { TDbConnection::Open(alias, Context().Layout(), "NOBODY", "x"); }), sqliteDenied);
  }
  // Oracle compares user names without regard to letter case.
  std::string otherCase = Context().User();
  // Flipping every letter, as from KV_app to kv_APP, gives a spelling unlike the stored one
  // whichever case that is in.
  for (char& c : otherCase) c = std::islower(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : static_cast<char>(std::tolower(c));
  EXPECT_NO_THROW(TDbConnection::Open(alias, Context().Layout(), otherCase, Context().Password()));
}

// An administrator looking at pg_stat_activity sees which program a session is.
TEST_P(DbConnectionTest, PostgresLoginsNameTheProgram) {
  if (Context().Engine() != TDbEngine::PostgreSql) GTEST_SKIP() << "PostgreSQL only";
  TQuery query("SELECT current_setting('application_name') AS name", {{"NAME", TFieldType::String}});
  EXPECT_EQ(std::get<std::string>(query.Open(Connection()).Value(0, "NAME")), "korvane");
}

TEST_P(DbConnectionTest, RoleNeedsItsPassword) {
  EXPECT_NO_THROW(Connection().SetRole(Context().Role()));
  // The name stays right and only the password changes, so the refusal can come from nothing else.
  // Oracle's code is expected on every engine, which lets callers recognise it without knowing the
  // database.
  const TDbRole wrong{Context().Role().Name, "WRONGPASSWORD"};
  EXPECT_THAT(ErrorOf([&] { Connection().SetRole(wrong); }), HasSubstr("ORA-01979: missing or invalid password for role"));
}

// The same SQL text gives the same text on every engine: SQLite's registered functions
// against PostgreSQL's orafce.
TEST_P(DbConnectionTest, OracleStyleFunctionsGiveTheSameText) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_fn (d " + Context().DateTimeType() + ", i INTEGER, n " +
                             Context().ExactNumberType() + ")");
  // The table must hold exactly this one row: each case reads row 0, and the COUNT(1) case expects
  // "1/2". The number is bound as text, so it does not pass through a binary floating-point value
  // on its way in.
  Connection().Execute("INSERT INTO plant_ops.kv_fn (d, i, n) VALUES (:d, 5, :n)",
                       {{"d", TDateTime::FromParts(2024, 3, 5, 7, 8, 9, 123)}, {"n", std::string("245.5")}});
  // FM00 pads to two digits without a leading blank: 5 gives "05", 15 gives "15", and 500 does not
  // fit and gives "##". TRUNC has to serve both types, dropping the time of a date and the
  // fraction of a number (245.5 gives "245").
  const std::pair<const char*, const char*> cases[] = {
      {"TO_CHAR(d, 'DD/MM/YYYY HH24:MI:SS')", "05/03/2024 07:08:09"},
      {"TO_CHAR(d, 'DD/MM/YYYY HH24:MI')", "05/03/2024 07:08"},
      {"TO_CHAR(d, 'DD/MM/YYYY')", "05/03/2024"},
      {"TO_CHAR(d, 'YYYY-MM-DD')", "2024-03-05"},
      {"TO_CHAR(TRUNC(d), 'DD/MM/YYYY HH24:MI:SS')", "05/03/2024 00:00:00"},
      {"'Coletado em ' || TO_CHAR(d, 'DD/MM/YYYY HH24:MI:SS')", "Coletado em 05/03/2024 07:08:09"},
      {"TO_CHAR(i, 'FM00') || ' - ' || 'Matriz'", "05 - Matriz"},
      {"TO_CHAR(i * 3, 'FM00')", "15"},
      {"TO_CHAR(i * 100, 'FM00')", "##"},
      {"TO_CHAR(i)", "5"},
      {"TO_CHAR(n)", "245.5"},
      {"TO_CHAR(TRUNC(n))", "245"},
      {"NVL(i, 0)", "5"},
      {"NVL(CAST(NULL AS INTEGER), 7)", "7"},
      {"(SELECT TO_CHAR(COUNT(1)) FROM plant_ops.kv_fn) || '/' || TO_CHAR(2)", "1/2"},
      {"TO_CHAR(TO_DATE('28/02/2024', 'DD/MM/YYYY'), 'DD/MM/YYYY')", "28/02/2024"},
      {"(SELECT dummy FROM DUAL)", "X"},
  };
  for (const auto& [expression, expected] : cases) {
    TQuery query(std::string("SELECT ") + expression + " AS v FROM plant_ops.kv_fn", {{"V", TFieldType::String}});
    std::string actual;
    // A failing expression becomes text that cannot equal the expected value, so the loop reports
    // it and still tries the rest. A missing row or a NULL lands here too, since at() and std::get
    // throw exceptions derived from std::exception.
    try {
      actual = std::get<std::string>(query.Open(Connection()).Rows().at(0).at(0));
    } catch (const std::exception& error) {
      actual = std::string("error: ") + error.what();
    }
    EXPECT_EQ(actual, expected) << expression;
  }
}

TEST_P(DbConnectionTest, DateTruncatedFromSysdateReadsAsToday) {
  TQuery query("SELECT TRUNC(" + Connection().Dialect().CurrentDateTime() + ") AS server_date FROM DUAL",
               {{"server_date", TFieldType::DateTime}});
  const auto today = std::get<TDateTime>(query.Open(Connection()).Rows().at(0).at(0));
  EXPECT_EQ(today, today.DateOnly());
  // An unset date would also equal its own DateOnly(), so the year is what shows that a real clock
  // was read.
  EXPECT_GT(today.Year(), 2000);
}

TEST_P(DbConnectionTest, ExactDecimalsAndMillisecondsComeBackUnchanged) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_exact (id INTEGER, amount " + Context().ExactNumberType() +
                             ", at " + Context().DateTimeType() + ")");
  const TDateTime moment = TDateTime::FromParts(2024, 12, 31, 23, 59, 58, 987);
  // Compared as text, each amount catches a different loss: "245.50" its trailing zero, the 38
  // digits anything that passes through a double (about 16 digits), "-0.01" the sign and the zero
  // before the point.
  const std::pair<std::int64_t, std::string> amounts[] = {
      {1, "245.50"}, {2, "12345678901234567890123456789012345678"}, {3, "-0.01"}, {4, "0"}};
  for (const auto& [id, amount] : amounts) {
    Connection().Execute("INSERT INTO plant_ops.kv_exact (id, amount, at) VALUES (:id, :amount, :at)",
                         {{"id", id}, {"amount", amount}, {"at", moment}});
  }
  const TDataSet rows =
      TQuery("SELECT id, amount, at FROM plant_ops.kv_exact ORDER BY id",
             {{"ID", TFieldType::Integer}, {"AMOUNT", TFieldType::Decimal, 38}, {"AT", TFieldType::DateTime}})
          .Open(Connection());
  // Stops the test on a wrong count, because the loop uses the row number as an index into amounts
  // and a surplus row would read past its end. ORDER BY id keeps the two in step.
  ASSERT_EQ(rows.RowCount(), std::size(amounts));
  for (std::size_t i = 0; i < rows.RowCount(); ++i) {
    EXPECT_EQ(std::get<std::string>(rows.Value(i, "amount")), amounts[i].second);
    EXPECT_EQ(std::get<TDateTime>(rows.Value(i, "at")), moment);
  }
}

// What Oracle stores, on every engine: an empty text is NULL, in a text column and (where
// the engine keeps text there, as SQLite does) in a number or date-time column.
TEST_P(DbConnectionTest, EmptyTextReadsAsNull) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_empty (name TEXT, amount " +
                             std::string(Context().Engine() == TDbEngine::Sqlite ? "TEXT" : "numeric") + ", at " +
                             std::string(Context().Engine() == TDbEngine::Sqlite ? "TEXT" : "timestamp(3)") + ")");
  // PostgreSQL refuses '' for a numeric or timestamp column, so there those two get a plain NULL
  // and only the name column tests the empty text. SQLite stores '' in all three.
  const bool textEverywhere = Context().Engine() == TDbEngine::Sqlite;
  Connection().Execute(std::string("INSERT INTO plant_ops.kv_empty (name, amount, at) VALUES ('', ") +
                       (textEverywhere ? "'', ''" : "NULL, NULL") + ")");
  const TDataSet rows = TQuery("SELECT name, amount, at FROM plant_ops.kv_empty",
                               {{"NAME", TFieldType::String, 10}, {"AMOUNT", TFieldType::Decimal, 38},
                                {"AT", TFieldType::DateTime}})
                            .Open(Connection());
  for (const char* field : {"name", "amount", "at"}) EXPECT_TRUE(IsNull(rows.Value(0, field))) << field;
}

// A shipment's invoice XML runs to megabytes: it must come back whole, every character
// intact (two-, three- and four-byte UTF-8), whatever size a driver declares for the column.
TEST_P(DbConnectionTest, LongTextsComeBackWholeWithEveryCharacter) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_long (id INTEGER, body TEXT)");
  // The repeated element is 58 bytes long, so a reader that fetches in round blocks such as 4096
  // bytes cuts it at a different place each time, at times in the middle of a character. A driver
  // that converts block by block would damage the text there.
  std::string xml = "<nfeProc versao=\"4.00\">";
  while (xml.size() < 3 * 1024 * 1024) xml += "<xProd>Acém bovino resfriado ✓ lote 🐂 nº 12</xProd>";
  xml += "</nfeProc>";
  const std::pair<std::int64_t, std::string> bodies[] = {{1, xml}, {2, "São Paulo – Ñandú 𝄞"}, {3, ""}};
  for (const auto& [id, body] : bodies) {
    Connection().Execute("INSERT INTO plant_ops.kv_long (id, body) VALUES (:id, :body)", {{"id", id}, {"body", body}});
  }
  Connection().Execute("INSERT INTO plant_ops.kv_long (id, body) VALUES (4, NULL)");
  TQuery select("SELECT id, body FROM plant_ops.kv_long WHERE id = :id OR body = :body ORDER BY id",
                {{"id", TFieldType::Integer}, {"body", TFieldType::Memo}});
  // Row 4 is found by its id and row 2 by its text, which shows that a long text column can also
  // be compared with a bound value. Row 4 has a NULL body, so only the id half of the OR can match
  // it.
  select.SetParam("id", std::int64_t{4}).SetParam("body", bodies[1].second);
  const TDataSet matched = select.Open(Connection());
  ASSERT_EQ(matched.RowCount(), 2u);
  EXPECT_EQ(std::get<std::string>(matched.Value(0, "body")), bodies[1].second);
  EXPECT_TRUE(IsNull(matched.Value(1, "body")));

  // Leaves out the NULL row 4, so that row i answers to bodies[i] in the loop.
  const TDataSet rows = TQuery("SELECT id, body FROM plant_ops.kv_long WHERE id < 4 ORDER BY id",
                               {{"id", TFieldType::Integer}, {"body", TFieldType::Memo}})
                            .Open(Connection());
  ASSERT_EQ(rows.RowCount(), std::size(bodies));
  for (std::size_t i = 0; i < rows.RowCount(); ++i) {
    if (bodies[i].second.empty()) {
      EXPECT_TRUE(IsNull(rows.Value(i, "body"))) << "an empty text is NULL, as Oracle stores it";
      continue;
    }
    const std::string& read = std::get<std::string>(rows.Value(i, "body"));
    EXPECT_EQ(read.size(), bodies[i].second.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, megabytes of them, on
    // a mismatch. The size check above already tells a cut text from an altered one.
    EXPECT_TRUE(read == bodies[i].second) << "row " << i + 1 << " differs";
  }
}

TEST_P(DbConnectionTest, ColumnsAreReadByNameWithTheFirstOccurrenceWinning) {
  // A fixed width counts characters, not bytes: "Reprocessado: não" is 17 characters but 18 bytes
  // in UTF-8 and must come back uncut. A shorter value is filled with blanks, so 'sim' in a width
  // of 5 reads as "sim" and two spaces.
  const std::vector<TFieldDef> fields{{"id", TFieldType::Integer},
                                      {"TXTREPROCESSADO", TFieldType::FixedString, 17},
                                      {"short", TFieldType::FixedString, 5},
                                      {"empty_text", TFieldType::String}};
  const TDataSet rows = TQuery("SELECT 1 AS ID, 'Reprocessado: não' AS txtreprocessado, 'sim' AS Short,"
                               " CAST(NULL AS VARCHAR(5)) AS empty_text, 2 AS id FROM DUAL",
                               fields)
                            .Open(Connection());
  ASSERT_EQ(rows.RowCount(), 1u);
  // The result has two columns called id once letter case is ignored, holding 1 and 2; a lookup by
  // name must give the first.
  EXPECT_EQ(std::get<std::int64_t>(rows.Value(0, "id")), 1);
  EXPECT_EQ(std::get<std::string>(rows.Value(0, "txtreprocessado")), "Reprocessado: não");
  EXPECT_EQ(std::get<std::string>(rows.Value(0, "short")), "sim  ");
  EXPECT_TRUE(IsNull(rows.Value(0, "empty_text")));

  // A declared field that the result lacks fails when the query is opened, before a row is read,
  // and the message spells the name as it was declared.
  const TQuery missing("SELECT 1 AS id FROM DUAL", {{"ID", TFieldType::Integer}, {"NOPE", TFieldType::String}});
  EXPECT_EQ(ErrorOf([&] { missing.Open(Connection()); }), "Field 'NOPE' not found");
}

TEST_P(DbConnectionTest, ParametersBindByNameAsNumbersTextsDatesAndNulls) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_params (n " + Context().ExactNumberType() +
                             ", t VARCHAR(20), at " + Context().DateTimeType() + ")");
  TQuery insert("INSERT INTO plant_ops.kv_params (n, t, at) VALUES (:n, :t, :at)");
  // The quote, semicolon and comment dashes would break the statement if the value were pasted
  // into the SQL; bound, they come back unchanged below. std::monostate stands for NULL.
  insert.SetParam("n", 2.0).SetParam("t", std::string("O'Brien; --")).SetParam("at", std::monostate{});
  EXPECT_EQ(insert.Execute(Connection()), 1);
  // The parameter appears twice in different letter case and is set once below as "empresa": names
  // ignore case, and one value fills both places.
  TQuery select("SELECT n, t, at FROM plant_ops.kv_params WHERE n = :EMPRESA AND t = :t AND n = :empresa",
                {{"n", TFieldType::Decimal}, {"t", TFieldType::String}, {"at", TFieldType::DateTime}});
  select.SetParam("empresa", 2.0).SetParam("t", std::string("O'Brien; --"));
  const TDataSet rows = select.Open(Connection());
  ASSERT_EQ(rows.RowCount(), 1u);
  EXPECT_EQ(std::get<std::string>(rows.Value(0, "t")), "O'Brien; --");
  EXPECT_TRUE(IsNull(rows.Value(0, "at")));
  // A parameter that was never given a value is an error naming it, not a silent NULL.
  EXPECT_THAT(ErrorOf([&] { TQuery("SELECT :absent AS x FROM DUAL").Open(Connection()); }), HasSubstr(":absent"));
}

TEST_P(DbConnectionTest, DateTextMatchesOnlyMidnightOfThatDay) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_dates (id INTEGER, at " + Context().DateTimeType() + ")");
  for (const auto& [id, hour] : {std::pair{1, 0}, std::pair{2, 10}}) {
    Connection().Execute("INSERT INTO plant_ops.kv_dates (id, at) VALUES (:id, :at)",
                         {{"id", std::int64_t{id}}, {"at", TDateTime::FromParts(2024, 3, 5, hour)}});
  }
  // DateFromText takes the parameter's name and gives the SQL that turns its dd/mm/yyyy text into
  // a date at midnight. "05/03/2024" is thus 5 March at 00:00, which equals row 1 and not row 2,
  // stored at 10:00 that day.
  TQuery lookup("SELECT id FROM plant_ops.kv_dates WHERE at = " + Connection().Dialect().DateFromText("dataapuracao"),
                {{"ID", TFieldType::Integer}});
  lookup.SetParam("dataapuracao", std::string("05/03/2024"));
  const TDataSet rows = lookup.Open(Connection());
  ASSERT_EQ(rows.RowCount(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(rows.Value(0, "id")), 1);
  // 31 February must be refused and not carried over to 2 March, which would quietly look up
  // another day.
  lookup.SetParam("dataapuracao", std::string("31/02/2024"));
  EXPECT_THROW(lookup.Open(Connection()), EDbError);
}

TEST_P(DbConnectionTest, SequenceGivesIncreasingValuesAndRefusesNamesThatAreNotPlain) {
  Context().CreateSequence("plant_ops", "sq_kv_test");
  const std::int64_t first = Connection().NextSequenceValue("plant_ops.sq_kv_test");
  // The upper-case spelling must reach the same sequence. Only growth is checked, not a step of
  // one.
  const std::int64_t second = Connection().NextSequenceValue("PLANT_OPS.SQ_KV_TEST");
  EXPECT_GT(second, first);

  EXPECT_THROW(Connection().NextSequenceValue("plant_ops.sq_missing"), EDbError);
  if (Context().Dialect() == TSqlDialect::Sqlite) {
    EXPECT_EQ(ErrorOf([&] { Connection().NextSequenceValue("plant_ops.sq_missing"); }), db_messages::SequenceMissing);
  }

  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_guard (id INTEGER)");
  // Names that carry SQL must be refused with their own exception type, unlike a well-formed name
  // whose sequence is missing. The guard table really exists, so if the DROP had run, the SELECT
  // after the loop would throw.
  for (const char* name : {"plant_ops.sq_kv_test; DROP TABLE plant_ops.kv_guard", "(SELECT 1) x --"}) {
    EXPECT_THROW(Connection().NextSequenceValue(name), EInvalidSequenceName) << name;
  }
  EXPECT_NO_THROW(Connection().Execute("SELECT COUNT(*) FROM plant_ops.kv_guard"));
}

TEST_P(DbConnectionTest, ProcedureRunsWholeOrNotAtAll) {
  // UNIQUE is what makes run_twice fail: its first INSERT stores the empresa, and the second
  // breaks the constraint with the same value.
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_proc_log (empresa INTEGER NOT NULL UNIQUE, dia " +
                             Context().DateTimeType() + ")");
  const std::string insert = "INSERT INTO plant_ops.kv_proc_log (empresa, dia) VALUES ({p_codigo_empresa}, {p_data});";
  Context().CreateProcedure("plant_ops.pkg_kv_test.run_once", insert);
  Context().CreateProcedure("plant_ops.pkg_kv_test.run_twice", insert + insert);
  const TDbParams params{{"p_codigo_empresa", 7.0}, {"p_data", TDateTime::FromParts(2024, 3, 5)}};

  EXPECT_THROW(Connection().CallProcedure("plant_ops.pkg_kv_test.run_twice", params), EDbError);
  const TQuery count("SELECT COUNT(*) AS n FROM plant_ops.kv_proc_log", {{"N", TFieldType::Integer}});
  EXPECT_EQ(std::get<std::int64_t>(count.Open(Connection()).Rows()[0][0]), 0) << "the first insert stayed";
  // A failed call must also end the transaction it ran in, or the statements that follow on this
  // connection would join it unnoticed.
  EXPECT_FALSE(Connection().InTransaction());

  Connection().CallProcedure("plant_ops.pkg_kv_test.run_once", params);
  const TDataSet rows = TQuery("SELECT empresa, dia FROM plant_ops.kv_proc_log",
                               {{"EMPRESA", TFieldType::Integer}, {"DIA", TFieldType::DateTime}})
                            .Open(Connection());
  ASSERT_EQ(rows.RowCount(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(rows.Value(0, "empresa")), 7);
  EXPECT_EQ(std::get<TDateTime>(rows.Value(0, "dia")), TDateTime::FromParts(2024, 3, 5));

  EXPECT_THROW(Connection().CallProcedure("plant_ops.pkg_kv_test.missing", params), EDbError);
  EXPECT_THROW(Connection().CallProcedure("plant_ops.pkg;drop", params), EDbError);
}

// A locked transaction waits for the one that holds the same name on another connection,
// and sees what that one committed. On PostgreSQL another name does not wait; SQLite has
// one write lock for every name.
TEST_P(DbConnectionTest, LockedTransactionsOfOneNameTakeTurns) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_lock_log (id INTEGER)");
  const TQuery count("SELECT COUNT(*) AS n FROM plant_ops.kv_lock_log", {{"N", TFieldType::Integer}});
  const auto second = Context().Login();
  // Held in an optional so that the test decides when it ends: committed below, then replaced by
  // emplace, then destroyed by reset without a commit.
  std::optional<TLockedTransaction> first(std::in_place, Connection(), "kv.lock/1");

  std::atomic<bool> asking = false;
  std::future<std::int64_t> seen = std::async(std::launch::async, [&] {
    asking = true;
    TLockedTransaction turn(*second, "kv.lock/1");
    const std::int64_t rows = std::get<std::int64_t>(count.Open(*second).Rows()[0][0]);
    turn.Commit();
    return rows;
  });
  // Where the engine shows waiting sessions, this proves that the second one is blocked. Elsewhere
  // it proves only that the thread has started; the count stays right even so, since a thread that
  // asks after the commit sees the row as well.
  ASSERT_TRUE(WaitUntil([&] {
    const std::optional<int> waiting = Context().SessionsWaitingForALock();
    return waiting ? *waiting > 0 : asking.load();
  })) << "the second transaction never asked for the lock";

  const auto third = Context().Login();
  // Declared outside the if on purpose. The destructor of a future from std::async waits for its
  // task, so inside the block a task wrongly stuck on the lock would hang the test there, while
  // the first transaction still holds it. Here it is destroyed after the commit.
  std::future<void> other;
  if (Context().Dialect() == TSqlDialect::PostgreSql) {
    other = std::async(std::launch::async, [&] { TLockedTransaction(*third, "kv.lock/2").Commit(); });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "another name waited";
  }
  // Written while the second transaction should be waiting, and inside the first one. The other
  // thread therefore counts 1 if it waited for the commit and 0 if it got its turn too early.
  Connection().Execute("INSERT INTO plant_ops.kv_lock_log (id) VALUES (1)");
  first->Commit();
  EXPECT_EQ(seen.get(), 1) << "the second transaction ran before the first committed";
  EXPECT_FALSE(second->InTransaction());

  first.emplace(Connection(), "kv.lock/1");
  first.reset();
  EXPECT_FALSE(Connection().InTransaction()) << "a transaction left without Commit stays open";
}

// A transaction begun to write waits for another connection's write of the same row
// instead of being refused, and then writes over what that one committed. A plain SQLite
// transaction that has read is refused at once at its first write while another connection
// writes.
TEST_P(DbConnectionTest, AWriteTransactionWaitsForAnotherWriter) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_counter (id INTEGER, n INTEGER)");
  Connection().Execute("INSERT INTO plant_ops.kv_counter (id, n) VALUES (1, 0)");
  const std::string increment = "UPDATE plant_ops.kv_counter SET n = n + 1 WHERE id = 1";
  const TQuery counter("SELECT n FROM plant_ops.kv_counter WHERE id = 1", {{"N", TFieldType::Integer}});
  const auto second = Context().Login();
  if (Context().Dialect() == TSqlDialect::Sqlite) {
    Connection().Begin();
    Connection().Execute(increment);
    second->Begin();
    // The read comes before the write on purpose: it is what puts this transaction in the state
    // where SQLite refuses the write instead of waiting.
    counter.Open(*second);
    EXPECT_THAT(ErrorOf([&] { second->Execute(increment); }), HasSubstr("locked"));
    // Both increments are undone, so n is 0 again and the 2 expected at the end comes only from
    // the two transactions that follow.
    second->Rollback();
    Connection().Rollback();
  }
  Connection().Begin();
  Connection().Execute(increment);
  std::atomic<bool> asking = false;
  std::future<void> written = std::async(std::launch::async, [&] {
    asking = true;
    // Declares the write before the read, unlike the Begin() that was refused above. The wait may
    // come here, where the database has a single write lock, or at the UPDATE, where rows are
    // locked; the test accepts either.
    second->BeginWrite();
    counter.Open(*second);
    second->Execute(increment);
    second->Commit();
  });
  EXPECT_TRUE(WaitUntil([&] {
    const std::optional<int> waiting = Context().SessionsWaitingForALock();
    return waiting ? *waiting > 0 : asking.load();
  })) << "the second transaction never waited";
  Connection().Commit();
  // get() waits for the thread and rethrows what it threw, so it must come before the count is
  // read. With n going 0, 1, 2, a result of 1 would mean that the second UPDATE worked from the
  // value before the first commit.
  EXPECT_NO_THROW(written.get());
  EXPECT_EQ(std::get<std::int64_t>(counter.Open(Connection()).Rows()[0][0]), 2) << "an increment was lost";
}

// A commit that fills a SQLite log past its checkpoint size has its pages copied into the
// database file soon after, with nothing more asked of the connection (the process's
// checkpoint thread does it, not the commit); the rows read back whole from another one.
TEST_P(DbConnectionTest, SqliteLogsReachTheirFilesWithoutTheCommitterCheckpointing) {
  if (Context().Dialect() != TSqlDialect::Sqlite) GTEST_SKIP() << "SQLite logs only";
  Connection().ExecuteScript("PRAGMA plant_ops.journal_mode = WAL");
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_pages (n INTEGER, body TEXT)");
  // For SQLite the alias's connection text is a folder, in which each schema has a file of its own
  // name.
  const std::filesystem::path file =
      std::filesystem::path(Context().Settings().Resolve(Context().AliasName()).Connection) / "plant_ops.db";
  const auto before = std::filesystem::file_size(file);
  constexpr int Rows = 1500;  // a page each: past the 1000 pages of a checkpoint
  // Two bodies of 3000 bytes do not fit in a page of 4096 bytes, SQLite's default, so each row
  // needs a page to itself.
  const std::string body(3000, 'p');
  // One transaction around all the rows makes the log pass the checkpoint size in a single commit,
  // with no later statement here that could set off the copying.
  Connection().BeginWrite();
  for (int n = 0; n < Rows; ++n)
    Connection().Execute("INSERT INTO plant_ops.kv_pages (n, body) VALUES (:n, :body)",
                         {{"n", std::int64_t{n}}, {"body", body}});
  Connection().Commit();
  // In WAL mode a commit goes to the log, and the database file grows only when pages are copied
  // into it. The bound is 1500 * 3000 = 4,500,000 bytes; the pages themselves take more, which
  // leaves some slack. The copying runs in the background, hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::file_size(file) >= before + Rows * body.size(); }))
      << "the log's pages never reached the database file";
  const TQuery count("SELECT COUNT(*) AS N FROM plant_ops.kv_pages WHERE LENGTH(body) = 3000",
                     {{"N", TFieldType::Integer}});
  EXPECT_EQ(std::get<std::int64_t>(count.Open(*Context().Login()).Rows()[0][0]), Rows);
}

// A statement the connection keeps prepared holds nothing between its runs: run again it
// sees what other connections committed meanwhile (a run left unfinished included), and a
// table made anew under the same name.
TEST_P(DbConnectionTest, StatementsRunAgainSeeWhatOthersCommitted) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_seen (id INTEGER)");
  Connection().Execute("INSERT INTO plant_ops.kv_seen (id) VALUES (1)");
  Connection().Execute("INSERT INTO plant_ops.kv_seen (id) VALUES (2)");
  const TQuery ids("SELECT id FROM plant_ops.kv_seen ORDER BY id", {{"ID", TFieldType::Integer}});
  const auto other = Context().Login();
  {
    // Two rows are stored and one is read, so the cursor is destroyed half-way at the end of the
    // block. If that left the statement active, its old view of the table could hide the other
    // connection's rows or hold up its writes.
    TCursor unfinished = ids.OpenCursor(Connection());
    TRow row;
    ASSERT_TRUE(unfinished.Next(row));
  }
  EXPECT_FALSE(Connection().InTransaction());
  other->Execute("INSERT INTO plant_ops.kv_seen (id) VALUES (3)");
  EXPECT_EQ(ids.Open(Connection()).RowCount(), 3u);
  other->Execute("DELETE FROM plant_ops.kv_seen");
  EXPECT_EQ(ids.Open(Connection()).RowCount(), 0u);
  EXPECT_EQ(Connection().Execute("INSERT INTO plant_ops.kv_seen (id) VALUES (4)"), 1) << "a write after the reads";

  other->ExecuteScript("DROP TABLE plant_ops.kv_seen");
  // The new table has another column in front of id. A statement still reading by the old
  // positions would return code, 7, instead of id, 5.
  other->ExecuteScript("CREATE TABLE plant_ops.kv_seen (code INTEGER, id INTEGER)");
  other->Execute("INSERT INTO plant_ops.kv_seen (code, id) VALUES (7, 5)");
  const TDataSet again = ids.Open(Connection());
  ASSERT_EQ(again.RowCount(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(again.Rows()[0][0]), 5);
}

TEST_P(DbConnectionTest, CursorStreamsRowsWhileOtherStatementsRun) {
  constexpr std::int64_t Rows = 2500;  // more than one fetch batch
  const std::string series = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(Rows) + ") SELECT i FROM n";
  // The query is a temporary that is gone after this line, so the cursor must not depend on it
  // while it streams.
  TCursor cursor = TQuery(series, {{"I", TFieldType::Integer}}).OpenCursor(Connection());
  TQuery child("SELECT COUNT(*) + :i AS j FROM DUAL", {{"J", TFieldType::Integer}});
  TRow row;
  std::int64_t count = 0, sum = 0;
  while (cursor.Next(row)) {
    ++count;
    sum += std::get<std::int64_t>(row[0]);
    // Runs another statement on the same connection after rows 1000 and 2000, with the cursor
    // still open. DUAL has one row, so COUNT(*) + :i gives 1001 and 2001.
    if (count % 1000 == 0) {
      child.SetParam("i", count);
      EXPECT_EQ(std::get<std::int64_t>(child.Open(Connection()).Rows()[0][0]), count + 1);
    }
  }
  EXPECT_EQ(count, Rows);
  // The sum, 2500 * 2501 / 2 = 3,126,250, catches what the count alone would miss, such as one row
  // skipped and another delivered twice.
  EXPECT_EQ(sum, Rows * (Rows + 1) / 2);
  EXPECT_FALSE(cursor.Next(row));
}

// The same statement text runs again and again on one connection: each run sees its own
// parameters, the data and columns as they are now, and a run that failed or was left
// unfinished leaves nothing behind for the next or for other connections.
TEST_P(DbConnectionTest, AStatementRunAgainSeesItsNewParametersAndTheTableAsItIsNow) {
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_again (id INTEGER PRIMARY KEY, t VARCHAR(20))");
  TQuery insert("INSERT INTO plant_ops.kv_again (id, t) VALUES (:id, :t)");
  for (const std::int64_t id : {1, 2, 3}) {
    insert.SetParam("id", id).SetParam("t", "row " + std::to_string(id));
    EXPECT_EQ(insert.Execute(Connection()), 1);
  }
  // Only the id changes; t keeps the value from the last turn of the loop. Id 2 is already stored,
  // so the primary key refuses the row, and the run after it must work as if this one had not
  // happened.
  insert.SetParam("id", std::int64_t{2});
  EXPECT_THAT(ErrorOf([&] { insert.Execute(Connection()); }), ::testing::Not(HasSubstr("(no error)")));
  insert.SetParam("id", std::int64_t{4}).SetParam("t", std::monostate{});
  EXPECT_EQ(insert.Execute(Connection()), 1);

  const std::string byId = "SELECT t FROM plant_ops.kv_again WHERE id >= :id ORDER BY id";
  // Opens the statement from id 1 and leaves it open while the same text runs from id 3. The inner
  // run must return rows 3 and 4, and the outer must then go on with row 2, so the two runs cannot
  // share parameters or position.
  std::optional<TCursor> outer = TQuery(byId).SetParam("id", std::int64_t{1}).OpenCursor(Connection());
  TRow row;
  ASSERT_TRUE(outer->Next(row));
  EXPECT_EQ(std::get<std::string>(row[0]), "row 1");
  const TDataSet inner = TQuery(byId).SetParam("id", std::int64_t{3}).Open(Connection());
  ASSERT_EQ(inner.RowCount(), 2u);
  EXPECT_EQ(std::get<std::string>(inner.Value(0, "t")), "row 3");
  EXPECT_TRUE(IsNull(inner.Value(1, "t")));
  ASSERT_TRUE(outer->Next(row));
  EXPECT_EQ(std::get<std::string>(row[0]), "row 2");
  outer.reset();  // left unfinished

  const std::unique_ptr<TDbConnection> other = Context().Login();
  // The abandoned cursor must hold no lock by now, or this write from another connection would
  // wait or be refused.
  EXPECT_EQ(other->Execute("UPDATE plant_ops.kv_again SET t = 'changed' WHERE id = 1"), 1);
  Connection().ExecuteScript("ALTER TABLE plant_ops.kv_again ADD extra INTEGER");
  // No fields are declared, so the columns come from the result itself and must include the one
  // just added.
  const TDataSet again =
      TQuery("SELECT * FROM plant_ops.kv_again WHERE id = :id").SetParam("id", std::int64_t{1}).Open(Connection());
  ASSERT_EQ(again.RowCount(), 1u);
  EXPECT_EQ(std::get<std::string>(again.Value(0, "t")), "changed");
  EXPECT_TRUE(IsNull(again.Value(0, "extra")));
}

TEST_P(DbConnectionTest, ErrorsCarryTheDatabasesOwnMessage) {
  EXPECT_THAT(ErrorOf([&] { TQuery("SELECT x FROM plant_ops.kv_no_such_table").Open(Connection()); }),
              HasSubstr("kv_no_such_table"));
  // Creating a table belongs to the transaction on these engines, so the rollback removes it and
  // the SELECT fails with a message naming the table.
  Connection().Begin();
  Connection().ExecuteScript("CREATE TABLE plant_ops.kv_tx (id INTEGER)");
  Connection().Rollback();
  EXPECT_THAT(ErrorOf([&] { Connection().Execute("SELECT id FROM plant_ops.kv_tx"); }), HasSubstr("kv_tx"));
}

// Debian ships no SOCI backend for Oracle: the login says which road to take instead.
TEST(OracleEngine, WithoutItsBackendPointsToOdbc) {
  const TDbAlias alias{"PLANT", TDbEngine::Oracle, "service=erp"};
  // EDbConfigError tells a setup problem from refused credentials; any other exception escapes and
  // fails the test. This is a plain TEST because it needs none of the engines, so it runs once.
  try {
    TDbConnection::Open(alias, TestDbLayout(), "KV_APP", "secret");
    GTEST_SKIP() << "SOCI's oracle backend is installed here";
  } catch (const EDbConfigError& error) {
    EXPECT_THAT(error.what(), HasSubstr("oracle backend"));
    EXPECT_THAT(error.what(), HasSubstr("odbc:DRIVER={Oracle"));
  }
}

TEST_P(DbConnectionTest, SqliteFolderWithoutItsFilesIsAClearError) {
  if (Context().Dialect() != TSqlDialect::Sqlite) GTEST_SKIP() << "SQLite folders only";
  TTempDir empty;
  const TDbAlias alias{"EMPTY", TDbEngine::Sqlite, empty.Path().string()};
  // The folder exists but is empty, so the message has to name the first schema's file. The second
  // alias points to a folder that does not exist, which must be reported differently.
  const std::string firstFile = Context().Layout().SqliteSchemas.front() + ".db";
  EXPECT_THAT(ErrorOf([&] { TDbConnection::Open(alias, Context().Layout(), "U", "P"); }), HasSubstr(firstFile));
  const TDbAlias missing{"GONE", TDbEngine::Sqlite, (empty.Path() / "gone").string()};
  EXPECT_THAT(ErrorOf([&] { TDbConnection::Open(missing, Context().Layout(), "U", "P"); }), HasSubstr("does not exist"));
}

// The layer names no schema of its own: a SQLite database laid out under other names keeps
// its files, logins, roles and sequences where its layout says.
TEST_P(DbConnectionTest, SqliteFollowsTheLayoutItIsGiven) {
  if (Context().Dialect() != TSqlDialect::Sqlite) GTEST_SKIP() << "SQLite folders only";
  TTempDir folder;
  const TDbAlias alias{"OTHER", TDbEngine::Sqlite, folder.Path().string()};
  TDbLayout layout = Context().Layout();
  layout.SqliteSchemas = {"kv_data", "kv_logins"};
  layout.SqliteUsersTable = "kv_logins.kv_users";
  layout.SqliteRolesTable = "kv_logins.kv_roles";
  layout.SqliteRoleGrantsTable = "kv_logins.kv_grants";
  {
    // The order matters: the login tables come before the user and the role, and both of those
    // before the grant that joins them. The block closes this administrator's connection before
    // the logins below are tried.
    auto admin = TDbConnection::OpenAdmin(alias, layout, TSqliteFiles::Create);
    CreateSqliteLoginTables(*admin);
    CreateSqliteDbUser(*admin, "KV_OTHER", "pw");
    CreateSqliteDbRole(*admin, "KV_OTHER_ROLE", "ROLEPW");
    GrantSqliteDbRole(*admin, "KV_OTHER", "KV_OTHER_ROLE");
    admin->ExecuteScript(
        "CREATE TABLE kv_logins.kv_sequences (name TEXT PRIMARY KEY, last_value INTEGER NOT NULL,"
        " increment_by INTEGER NOT NULL DEFAULT 1);"
        "INSERT INTO kv_logins.kv_sequences (name, last_value) VALUES ('sq_kv_other', 41);");
  }
  for (const std::string& schema : layout.SqliteSchemas) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path() / (schema + ".db"))) << schema;
  }
  EXPECT_THROW(TDbConnection::Open(alias, layout, "KV_OTHER", "wrong"), ELoginDenied);
  // The user was created as KV_OTHER and logs in as kv_other, so names ignore letter case under
  // another layout too.
  const auto login = TDbConnection::Open(alias, layout, "kv_other", "pw");
  EXPECT_NO_THROW(login->SetRole({"KV_OTHER_ROLE", "ROLEPW"}));
  EXPECT_THROW(login->SetRole({"KV_OTHER_ROLE", "WRONG"}), ELoginDenied);
  // The stored last value is 41 and the increment defaults to 1, so the next value is 42. The name
  // has no schema and is in the other letter case, yet must find the row in
  // kv_logins.kv_sequences.
  EXPECT_EQ(login->NextSequenceValue("SQ_KV_OTHER"), 42);
}

}  // namespace
}  // namespace korvane::test
