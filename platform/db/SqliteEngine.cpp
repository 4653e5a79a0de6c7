// SQLite through its own API: an in-memory database with the schema files attached,
// named parameters bound by name, statements kept prepared per connection, rows read with
// their storage class, and the Oracle-style functions the shared SQL relies on.

#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"
#include "platform/db/EngineAccess.h"
#include "platform/db/OracleFormat.h"
#include "platform/db/SqliteCheckpoints.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <memory>
#include <unordered_map>

namespace korvane {

namespace {

// ---- errors and parameters ------------------------------------------------------------

// Primary result codes that speak of the database file or its locks rather than of the
// statement: a connection that met one is not reused.
constexpr int EngineFailureCodes[] = {SQLITE_READONLY, SQLITE_IOERR,  SQLITE_BUSY,     SQLITE_LOCKED,  SQLITE_CORRUPT,
                                      SQLITE_NOTADB,   SQLITE_FULL,   SQLITE_CANTOPEN, SQLITE_PROTOCOL};

bool IsEngineFailure(int resultCode) {
  constexpr int PrimaryMask = 0xff;  // an extended code (SQLITE_IOERR_WRITE…) keeps its primary code here
  return std::ranges::find(EngineFailureCodes, resultCode & PrimaryMask) != std::end(EngineFailureCodes);
}

// Throws the error of the call that just failed on `db`.
[[noreturn]] void Fail(sqlite3* db) {
  const std::string message = sqlite3_errmsg(db);
  if (IsEngineFailure(sqlite3_extended_errcode(db))) throw EDbEngineFailure(message);
  throw EDbError(message);
}

struct TStatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TStatementPtr = std::unique_ptr<sqlite3_stmt, TStatementDeleter>;

// A whole double binds as an integer, as Oracle's NUMBER holds it: 5.0 is stored as 5.
int BindDouble(sqlite3_stmt* statement, int index, double value) {
  constexpr double Limit = 9.0e18;
  if (std::trunc(value) == value && std::fabs(value) < Limit) {
    return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value));
  }
  return sqlite3_bind_double(statement, index, value);
}

// Whether SQLite copies a bound text, or reads the parameter's own until the statement
// is reset: a statement run to its end at once may borrow it (a text of a hundred megabytes
// is then not held twice); one that a cursor steps later must have its copy.
enum class TTextBinding { Copied, Borrowed };

int BindText(sqlite3_stmt* statement, int index, const std::string& text, TTextBinding binding) {
  return sqlite3_bind_text64(statement, index, text.data(), text.size(),
                             binding == TTextBinding::Borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Returns SQLite's result code.
int BindValue(sqlite3_stmt* statement, int index, const TDbParamValue& value, TTextBinding binding) {
  return std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return sqlite3_bind_null(statement, index);
        else if constexpr (std::is_same_v<T, double>) return BindDouble(statement, index, v);
        else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(statement, index, v);
        else if constexpr (std::is_same_v<T, std::string>) return BindText(statement, index, v, binding);
        else return BindText(statement, index, v.ToSqlText(), TTextBinding::Copied);
      },
      value);
}

void BindParams(sqlite3_stmt* statement, const TDbParams& params, TTextBinding binding) {
  const int count = sqlite3_bind_parameter_count(statement);
  for (int index = 1; index <= count; ++index) {
    const char* marker = sqlite3_bind_parameter_name(statement, index);
    if (marker == nullptr) throw EDbError(std::string(db_messages::PositionalParameters));
    const std::string_view name = std::string_view(marker).substr(1);
    if (const int result = BindValue(statement, index, RequiredParam(params, name), binding); result != SQLITE_OK) {
      throw EDbError(db_messages::ParameterNotBound(name, sqlite3_errstr(result)));
    }
  }
}

TStatementPtr Prepare(sqlite3* db, std::string_view& sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) Fail(db);
  sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
  return TStatementPtr(raw);
}

bool IsLastStatement(std::string_view rest) { return Trim(rest).empty() || Trim(rest) == ";"; }

// Prepared statements of one connection kept for their next use, by their text: the same
// few queries run on every call, and compiling one costs more than running it. A
// statement is out of the cache while it runs, so a query nested in another of the same
// text compiles its own.
class TStatementCache {
public:
  static constexpr std::size_t Capacity = 64;

  TStatementPtr Take(const std::string& sql) {
    const auto found = FIdle.find(sql);
    if (found == FIdle.end()) return nullptr;
    TStatementPtr statement = std::move(found->second);
    FIdle.erase(found);
    return statement;
  }

  // Reset, its parameters cleared, and kept unless the cache is full.
  void GiveBack(std::string sql, TStatementPtr statement) {
    sqlite3_reset(statement.get());  // its error, if any, was reported by the step that met it
    sqlite3_clear_bindings(statement.get());
    if (FIdle.size() < Capacity) FIdle.try_emplace(std::move(sql), std::move(statement));
  }

  void Clear() { FIdle.clear(); }

private:
  std::unordered_map<std::string, TStatementPtr> FIdle;
};

// A single statement of `sql` from the cache or compiled now; null when `sql` holds more
// than one statement (then `sql` is left as it was).
TStatementPtr CachedOrPrepared(sqlite3* db, TStatementCache& cache, const std::string& sql) {
  if (TStatementPtr statement = cache.Take(sql)) return statement;
  std::string_view rest = sql;
  TStatementPtr statement = Prepare(db, rest);
  return IsLastStatement(rest) ? std::move(statement) : nullptr;
}

// The texts are borrowed: the statement is reset, its bindings cleared, or finalized before
// the parameters go.
void RunToEnd(sqlite3* db, sqlite3_stmt* statement, const TDbParams& params) {
  BindParams(statement, params, TTextBinding::Borrowed);
  int step = SQLITE_ROW;
  while (step == SQLITE_ROW) step = sqlite3_step(statement);
  if (step != SQLITE_DONE) Fail(db);
}

// Runs every statement of the text in turn (SQLite's own splitting), each with the
// parameters it names. A text of one statement goes through the cache.
long long RunStatements(sqlite3* db, TStatementCache* cache, std::string_view sql, const TDbParams& params) {
  const sqlite3_int64 before = sqlite3_total_changes64(db);
  if (cache != nullptr && !Trim(sql).empty()) {
    std::string text(sql);
    if (TStatementPtr statement = CachedOrPrepared(db, *cache, text)) {
      RunToEnd(db, statement.get(), params);
      cache->GiveBack(std::move(text), std::move(statement));
      return static_cast<long long>(sqlite3_total_changes64(db) - before);
    }
  }
  while (!Trim(sql).empty()) {
    TStatementPtr statement = Prepare(db, sql);
    if (!statement) continue;  // only blanks or comments were left
    RunToEnd(db, statement.get(), params);
  }
  return static_cast<long long>(sqlite3_total_changes64(db) - before);
}

// ---- rows -----------------------------------------------------------------------------

TFieldType TypeFromDeclaration(const char* declared) {
  const std::string type = Upper(declared == nullptr ? "" : declared);
  const auto has = [&](std::string_view part) { return type.find(part) != std::string::npos; };
  if (has("DATE") || has("TIME")) return TFieldType::DateTime;
  if (has("REAL") || has("FLOA") || has("DOUB")) return TFieldType::Float;
  if (has("INT") || has("NUM") || has("DEC")) return TFieldType::Decimal;
  if (has("BLOB")) return TFieldType::Blob;
  if (has("CLOB")) return TFieldType::Memo;
  return TFieldType::String;
}

class TSqliteSource final : public TCursor::TSource {
public:
  TSqliteSource(sqlite3* db, const std::shared_ptr<TStatementCache>& cache, std::string_view sql,
                const TDbParams& params)
      : FDb(db), FCache(cache), FSql(sql) {
    FStatement = CachedOrPrepared(db, *cache, FSql);
    if (!FStatement) {
      std::string_view rest = FSql;
      if (!Prepare(db, rest)) throw EDbError(std::string(db_messages::NoStatement));
      throw EDbError(std::string(db_messages::MoreThanOneStatement));
    }
    BindParams(FStatement.get(), params, TTextBinding::Copied);
    const int count = sqlite3_column_count(FStatement.get());
    for (int i = 0; i < count; ++i) FNames.emplace_back(sqlite3_column_name(FStatement.get(), i));
  }

  ~TSqliteSource() override {
    if (const std::shared_ptr<TStatementCache> cache = FCache.lock(); cache && FStatement)
      cache->GiveBack(std::move(FSql), std::move(FStatement));
  }
  TSqliteSource(const TSqliteSource&) = delete;
  TSqliteSource& operator=(const TSqliteSource&) = delete;

  const std::vector<std::string>& ColumnNames() const override { return FNames; }
  TFieldType NaturalType(std::size_t column) const override {
    return TypeFromDeclaration(sqlite3_column_decltype(FStatement.get(), static_cast<int>(column)));
  }

  bool Step() override {
    if (FDone) return false;
    const int step = sqlite3_step(FStatement.get());
    if (step == SQLITE_ROW) return true;
    FDone = true;
    if (step != SQLITE_DONE) Fail(FDb);
    return false;
  }

  TFieldValue Raw(std::size_t column) override {
    sqlite3_stmt* statement = FStatement.get();
    const int index = static_cast<int>(column);
    switch (sqlite3_column_type(statement, index)) {
      case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(statement, index)};
      case SQLITE_FLOAT: return sqlite3_column_double(statement, index);
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
      }
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
        return std::string(bytes == nullptr ? "" : bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
      }
      default: return std::monostate{};
    }
  }

private:
  sqlite3* FDb;
  std::weak_ptr<TStatementCache> FCache;  // gone once the connection is
  std::string FSql;
  TStatementPtr FStatement;
  std::vector<std::string> FNames;
  bool FDone = false;
};

// Owns its connection.
class TSqliteEngine final : public TEngineSession {
public:
  explicit TSqliteEngine(sqlite3* db) : FDb(db) {}
  // Closed once the last statement is finalised, should a cursor outlive its connection.
  ~TSqliteEngine() override {
    FCache->Clear();
    sqlite3_close_v2(FDb);
  }
  TSqliteEngine(const TSqliteEngine&) = delete;
  TSqliteEngine& operator=(const TSqliteEngine&) = delete;

  long long Execute(std::string_view sql, const TDbParams& params) override {
    return RunStatements(FDb, FCache.get(), sql, params);
  }
  void ExecuteScript(std::string_view sql) override { RunStatements(FDb, nullptr, sql, {}); }
  // A transaction's own statements come from the cache: each write of a call runs them.
  void Begin() override { Execute("BEGIN", {}); }
  // Takes the write lock now: a transaction that read first and wrote later would be
  // refused at its write while another connection writes, instead of waiting its turn.
  void BeginWrite() override { Execute("BEGIN IMMEDIATE", {}); }
  void Commit() override { Execute("COMMIT", {}); }
  void Rollback() override { Execute("ROLLBACK", {}); }
  std::unique_ptr<TCursor::TSource> OpenAll(std::string_view sql, const TDbParams& params) override {
    return std::make_unique<TSqliteSource>(FDb, FCache, sql, params);
  }
  std::unique_ptr<TCursor::TSource> OpenStreaming(std::string_view sql, const TDbParams& params) override {
    return OpenAll(sql, params);
  }
  bool InTransaction() const override { return sqlite3_get_autocommit(FDb) == 0; }
  // A SQLite connection has no session to lose; its failures come with its statements.
  std::string ConnectionLoss() override { return {}; }
  void* NativeHandle() const override { return FDb; }
  // SQLite's data version of the schema's file (every commit of another connection, in
  // this process or another, moves it; this connection's own do not) beside the rows this
  // connection changed.
  std::optional<TChangeMark> ChangeMark(std::string_view schema) override {
    std::string sql = "PRAGMA " + std::string(schema) + ".data_version";
    TStatementPtr statement = CachedOrPrepared(FDb, *FCache, sql);
    if (!statement) throw EDbError(std::string(db_messages::MoreThanOneStatement));
    if (sqlite3_step(statement.get()) != SQLITE_ROW) Fail(FDb);
    const TChangeMark mark{sqlite3_column_int64(statement.get(), 0), sqlite3_total_changes64(FDb)};
    FCache->GiveBack(std::move(sql), std::move(statement));
    return mark;
  }

private:
  sqlite3* FDb;
  std::shared_ptr<TStatementCache> FCache = std::make_shared<TStatementCache>();
};

// ---- Oracle-style functions ---------------------------------------------------------

std::string ValueText(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return std::string(text == nullptr ? "" : text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// The decimal text of a number argument (a REAL in its shortest plain form).
std::string NumberText(sqlite3_value* value) {
  if (sqlite3_value_type(value) == SQLITE_INTEGER) return std::to_string(sqlite3_value_int64(value));
  if (sqlite3_value_type(value) == SQLITE_FLOAT) {
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, sqlite3_value_double(value), std::chars_format::fixed);
    return std::string(buffer, result.ptr);
  }
  return ValueText(value);
}

std::optional<TDateTime> DateArgument(sqlite3_value* value) {
  if (sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
  return oracle_format::ParseSqlDateTime(ValueText(value));
}

void ResultText(sqlite3_context* context, const std::string& text) {
  sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool AnyNull(int argc, sqlite3_value** argv) {
  return std::any_of(argv, argv + argc, [](sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; });
}

// Runs a function body; an error becomes the SQL error of the statement.
template <typename TBody>
void Guarded(sqlite3_context* context, int argc, sqlite3_value** argv, TBody body) {
  if (AnyNull(argc, argv)) {
    sqlite3_result_null(context);
    return;
  }
  try {
    body();
  } catch (const std::exception& error) {
    sqlite3_result_error(context, error.what(), -1);
  }
}

void Nvl(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_value(context, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

TDateTime TruncateDate(const TDateTime& value, std::string_view unit) {
  const std::string upper = Upper(unit);
  if (upper == "DD" || upper == "DDD" || upper == "J") return value.DateOnly();
  if (upper == "MM" || upper == "MONTH" || upper == "MON") return TDateTime::FromParts(value.Year(), value.Month(), 1);
  if (upper == "YYYY" || upper == "YEAR" || upper == "YY") return TDateTime::FromParts(value.Year(), 1, 1);
  throw EDbError("ORA-01899: bad precision specifier");
}

void Trunc(sqlite3_context* context, int argc, sqlite3_value** argv) {
  Guarded(context, argc, argv, [&] {
    if (const auto date = DateArgument(argv[0])) {
      const std::string unit = argc > 1 ? ValueText(argv[1]) : "DD";
      ResultText(context, oracle_format::SqlDateTimeText(TruncateDate(*date, unit)));
      return;
    }
    const int digits = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
    switch (sqlite3_value_type(argv[0])) {
      case SQLITE_INTEGER:
        if (digits >= 0) return sqlite3_result_int64(context, sqlite3_value_int64(argv[0]));
        break;
      case SQLITE_FLOAT:
        if (digits == 0) return sqlite3_result_double(context, std::trunc(sqlite3_value_double(argv[0])));
        break;
      default: break;
    }
    ResultText(context, oracle_format::TruncateNumber(NumberText(argv[0]), digits));
  });
}

void ToChar(sqlite3_context* context, int argc, sqlite3_value** argv) {
  Guarded(context, argc, argv, [&] {
    const bool isNumber = sqlite3_value_type(argv[0]) == SQLITE_INTEGER || sqlite3_value_type(argv[0]) == SQLITE_FLOAT;
    if (!isNumber) {
      if (const auto date = DateArgument(argv[0])) {
        return ResultText(context, oracle_format::FormatDate(*date, argc > 1 ? ValueText(argv[1]) : "DD/MM/YYYY"));
      }
      if (argc == 1) return ResultText(context, ValueText(argv[0]));  // text stays text
    }
    const std::string number = NumberText(argv[0]);
    ResultText(context, argc > 1 ? oracle_format::FormatNumber(number, ValueText(argv[1]))
                                 : oracle_format::FormatNumber(number));
  });
}

void ToDate(sqlite3_context* context, int argc, sqlite3_value** argv) {
  Guarded(context, argc, argv, [&] {
    if (const auto date = DateArgument(argv[0]); date && argc == 1) {
      return ResultText(context, oracle_format::SqlDateTimeText(*date));  // already a date
    }
    const std::string model = argc > 1 ? ValueText(argv[1]) : "DD/MM/YYYY";
    ResultText(context, oracle_format::SqlDateTimeText(oracle_format::ParseDate(ValueText(argv[0]), model)));
  });
}

void SysDate(sqlite3_context* context, int, sqlite3_value**) {
  const TDateTime now = TDateTime::Now();
  ResultText(context, oracle_format::SqlDateTimeText(TDateTime::FromMilliseconds(now.Milliseconds() - now.Millisecond())));
}

struct TFunction {
  const char* Name;
  int Arguments;
  void (*Body)(sqlite3_context*, int, sqlite3_value**);
  bool Deterministic;
};

constexpr TFunction OracleFunctions[] = {
    {"NVL", 2, Nvl, true},         {"TRUNC", 1, Trunc, true},   {"TRUNC", 2, Trunc, true},
    {"TO_CHAR", 1, ToChar, true},  {"TO_CHAR", 2, ToChar, true}, {"TO_DATE", 1, ToDate, true},
    {"TO_DATE", 2, ToDate, true},  {"SYSDATE", 0, SysDate, false},
};

void RegisterOracleFunctions(sqlite3* db) {
  for (const TFunction& function : OracleFunctions) {
    const int flags = SQLITE_UTF8 | (function.Deterministic ? SQLITE_DETERMINISTIC : 0);
    if (sqlite3_create_function_v2(db, function.Name, function.Arguments, flags, nullptr, function.Body, nullptr,
                                   nullptr, nullptr) != SQLITE_OK) {
      Fail(db);
    }
  }
}

void SessionUser(sqlite3_context* context, int, sqlite3_value**) {
  const auto* user = static_cast<const std::string*>(sqlite3_user_data(context));
  sqlite3_result_text(context, user->c_str(), static_cast<int>(user->size()), SQLITE_TRANSIENT);
}

void DeleteSessionUser(void* user) { delete static_cast<std::string*>(user); }

// ---- opening --------------------------------------------------------------------------

// How long a statement waits for another connection's lock before SQLITE_BUSY.
constexpr int BusyMilliseconds = 10000;

// Oracle's one-row DUAL, for the statements that select from it. The date and time are
// the dialect's SYSDATE(), never a column of DUAL: a view's column would be worked out,
// with a time-zone lookup, on every statement that reads the view.
constexpr std::string_view SessionSetup =
    "PRAGMA foreign_keys = ON;"
    "CREATE TEMP VIEW dual AS SELECT 'X' AS dummy;";

void Attach(sqlite3* db, const TSqliteAttachment& file) {
  RunStatements(db, nullptr, "ATTACH DATABASE :file AS " + file.Schema, {{"file", file.File.string()}});
}

}  // namespace

void RegisterSessionUser(void* sqliteHandle, std::string_view user) {
  auto* db = static_cast<sqlite3*>(sqliteHandle);
  auto* name = new std::string(user);
  if (sqlite3_create_function_v2(db, "kv_session_user", 0, SQLITE_UTF8, name, SessionUser, nullptr, nullptr,
                                 DeleteSessionUser) != SQLITE_OK) {
    Fail(db);
  }
}

std::unique_ptr<TEngineSession> OpenSqliteEngine(const std::vector<TSqliteAttachment>& files) {
  sqlite3* db = nullptr;
  // A connection serves one thread at a time (the pool hands it to one holder), so SQLite
  // need not take its connection mutex on every call: multi-thread mode, not serialized.
  const int opened =
      sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto engine = std::make_unique<TSqliteEngine>(db);  // closes even a connection that failed to open
  if (db == nullptr) throw EDbError(db_messages::SqliteNotOpened(sqlite3_errstr(opened)));
  if (opened != SQLITE_OK) Fail(db);
  if (sqlite3_busy_timeout(db, BusyMilliseconds) != SQLITE_OK) Fail(db);
  for (const TSqliteAttachment& file : files) Attach(db, file);
  CheckpointInBackground(db);
  RegisterOracleFunctions(db);
  RunStatements(db, nullptr, SessionSetup, {});
  return engine;
}

}  // namespace korvane
