// Any database through its ODBC driver (unixODBC here, the system's driver manager on
// Windows): ":name" parameters become "?" markers bound by position, texts travel as
// UTF-16 both ways, and values are read so that nothing is lost on the way:
//   - numbers of every kind as the driver's text (a 38-digit NUMBER keeps its digits;
//     a double would round it),
//   - date-times as the timestamp structure (its fraction keeps the milliseconds),
//   - long texts and binaries in pieces, whatever size the driver declares for them
//     (a CLOB of many megabytes arrives whole).

#include "platform/db/DbErrors.h"
#include "platform/db/EngineAccess.h"
#include "platform/db/PostgresText.h"

#ifdef _WIN32
#include <windows.h>  // the ODBC headers of Windows build on its types
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace korvane {

namespace {

using TWideText = std::basic_string<SQLWCHAR>;

// ---- UTF-8 and UTF-16 ------------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

constexpr char32_t Replacement = 0xFFFD;

// Bytes that are not UTF-8 each become U+FFFD rather than being dropped.
TWideText ToWide(std::string_view text) {
  TWideText wide;
  wide.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t code = Replacement;
    bool valid = length > 0 && i + length <= text.size();
    if (valid) {
      code = length == 1 ? lead : lead & (0x7F >> length);
      for (int k = 1; k < length && valid; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        valid = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
      }
      constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = valid && code >= Smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    }
    if (!valid) {
      code = Replacement;
      i += 1;
    } else {
      i += static_cast<std::size_t>(length);
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<SQLWCHAR>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<SQLWCHAR>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<SQLWCHAR>(code));
    }
  }
  return wide;
}

std::string ToUtf8(const SQLWCHAR* text, std::size_t units) {
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = Replacement;
    }
    AppendUtf8(out, code);
  }
  return out;
}

// ---- diagnostics -----------------------------------------------------------------------

struct TDiagnostic {
  std::string State;    // SQLSTATE of the first record
  std::string Message;  // every record's text in the database's words (DatabaseWords)
};

// The database's own words, as a direct connection shows them:
//   - "[unixODBC][Driver Manager]text", "[Oracle][ODBC][Ora]ORA-01017: …": the bracketed
//     prefixes name the layers a message passed, not what happened;
//   - "ERROR: text;\nError while executing the query": PostgreSQL's driver writes the
//     server's severity before its message and its own account after it.
std::string DatabaseWords(std::string text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == '[') {
    const std::size_t close = text.find(']', start);
    if (close == std::string::npos) break;
    start = close + 1;
  }
  text.erase(0, start);
  for (std::string_view severity : {"ERROR:", "FATAL:", "PANIC:"}) {
    if (!text.starts_with(severity)) continue;
    const std::size_t message = text.find_first_not_of(' ', severity.size());
    text.erase(0, message == std::string::npos ? text.size() : message);
    const std::size_t account = text.find(";\n");
    if (account != std::string::npos) text.erase(account);
    break;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TDiagnostic ReadDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle) {
  TDiagnostic diagnostic;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[2048];
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                        static_cast<SQLSMALLINT>(std::size(message)), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (record == 1) diagnostic.State = ToUtf8(state, 5);
    const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                                    std::size(message) - 1);
    std::string text = DatabaseWords(ToUtf8(message, units));
    if (text.empty()) continue;
    if (!diagnostic.Message.empty()) diagnostic.Message += "\n";
    diagnostic.Message += text;
  }
  if (diagnostic.Message.empty()) diagnostic.Message = db_messages::OdbcWithoutMessage;
  return diagnostic;
}

// SQLSTATEs that speak of the connection or the server rather than of the statement:
// class 08 (connection), a connection time-out, and what PostgreSQL's driver passes on
// from the server (shutdown, insufficient resources, system and internal errors, a
// read-only server).
constexpr std::string_view EngineFailureStates[] = {"08", "HYT01", "57P", "53", "58", "XX", "25006"};

bool IsEngineFailureState(std::string_view state) {
  return std::ranges::any_of(EngineFailureStates, [&](std::string_view prefix) { return state.starts_with(prefix); });
}

[[noreturn]] void Raise(SQLSMALLINT handleType, SQLHANDLE handle) {
  TDiagnostic diagnostic = ReadDiagnostic(handleType, handle);
  if (IsEngineFailureState(diagnostic.State)) throw EDbEngineFailure(std::move(diagnostic.Message));
  throw EDbError(std::move(diagnostic.Message));
}

void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  if (!SQL_SUCCEEDED(rc)) Raise(handleType, handle);
}

// ---- environment -----------------------------------------------------------------------

// One environment for the process, as ODBC intends; it lives until the process ends.
SQLHENV Environment() {
  static SQLHENV environment = [] {
    SQLHENV handle = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) {
      throw EDbError(std::string(db_messages::OdbcWithoutEnvironment));
    }
    SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return handle;
  }();
  return environment;
}

// ---- parameters ------------------------------------------------------------------------

// One bound value; its buffers stay where they are until the statement has run.
struct TBoundValue {
  SQLLEN Indicator = 0;
  SQLBIGINT Integer = 0;
  SQLDOUBLE Double = 0;
  SQL_TIMESTAMP_STRUCT Moment{};
  TWideText Text;
};

// Texts longer than this go as long data: drivers refuse a plain VARCHAR beyond their limit
// (Oracle's is 4000 bytes), while a long one fills a CLOB.
constexpr std::size_t LongTextUnits = 2000;

SQL_TIMESTAMP_STRUCT ToTimestamp(const TDateTime& value) {
  SQL_TIMESTAMP_STRUCT moment{};
  moment.year = static_cast<SQLSMALLINT>(value.Year());
  moment.month = static_cast<SQLUSMALLINT>(value.Month());
  moment.day = static_cast<SQLUSMALLINT>(value.Day());
  moment.hour = static_cast<SQLUSMALLINT>(value.Hour());
  moment.minute = static_cast<SQLUSMALLINT>(value.Minute());
  moment.second = static_cast<SQLUSMALLINT>(value.Second());
  moment.fraction = static_cast<SQLUINTEGER>(value.Millisecond()) * 1'000'000U;
  return moment;
}

// A whole number held in a double binds as an integer, so that it meets an exact number
// column as one (and its index) rather than turning the column into doubles.
bool IsWholeNumber(double value) {
  return std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0;
}

class TParameterBinder {
public:
  void Bind(SQLHSTMT statement, const std::vector<std::string>& names, const TDbParams& params) {
    FValues.resize(names.size());  // never again: the driver keeps the addresses
    for (std::size_t i = 0; i < names.size(); ++i) {
      BindOne(statement, static_cast<SQLUSMALLINT>(i + 1), FValues[i], RequiredParam(params, names[i]));
    }
  }

private:
  static void BindOne(SQLHSTMT statement, SQLUSMALLINT number, TBoundValue& bound, const TDbParamValue& value) {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN size = 1;
    SQLSMALLINT digits = 0;
    SQLPOINTER data = nullptr;
    SQLLEN capacity = 0;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            cType = SQL_C_CHAR;
            sqlType = SQL_VARCHAR;
            bound.Indicator = SQL_NULL_DATA;
          } else if constexpr (std::is_same_v<T, double>) {
            if (IsWholeNumber(v)) {
              bound.Integer = static_cast<SQLBIGINT>(v);
              cType = SQL_C_SBIGINT, sqlType = SQL_BIGINT, size = 19, data = &bound.Integer;
            } else {
              bound.Double = v;
              cType = SQL_C_DOUBLE, sqlType = SQL_DOUBLE, size = 15, data = &bound.Double;
            }
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            bound.Integer = v;
            cType = SQL_C_SBIGINT, sqlType = SQL_BIGINT, size = 19, data = &bound.Integer;
          } else if constexpr (std::is_same_v<T, std::string>) {
            bound.Text = ToWide(v);
            const std::size_t units = bound.Text.size();
            sqlType = units > LongTextUnits ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            size = std::max<std::size_t>(units, 1);
            bound.Text.push_back(0);
            data = bound.Text.data();
            capacity = static_cast<SQLLEN>(bound.Text.size() * sizeof(SQLWCHAR));
            bound.Indicator = static_cast<SQLLEN>(units * sizeof(SQLWCHAR));
          } else {
            bound.Moment = ToTimestamp(v);
            cType = SQL_C_TYPE_TIMESTAMP, sqlType = SQL_TYPE_TIMESTAMP, size = 23, digits = 3, data = &bound.Moment;
          }
        },
        value);
    Check(SQLBindParameter(statement, number, SQL_PARAM_INPUT, cType, sqlType, size, digits, data, capacity,
                           &bound.Indicator),
          SQL_HANDLE_STMT, statement);
  }

  std::vector<TBoundValue> FValues;
};

// ---- statements ------------------------------------------------------------------------

class TStatementHandle {
public:
  explicit TStatementHandle(SQLHDBC connection) {
    Check(SQLAllocHandle(SQL_HANDLE_STMT, connection, &FHandle), SQL_HANDLE_DBC, connection);
  }
  ~TStatementHandle() { SQLFreeHandle(SQL_HANDLE_STMT, FHandle); }
  TStatementHandle(const TStatementHandle&) = delete;
  TStatementHandle& operator=(const TStatementHandle&) = delete;
  SQLHSTMT Get() const { return FHandle; }

  // Runs the statement with its parameters; false when it ran and left nothing to report
  // (SQL_NO_DATA: a searched UPDATE or DELETE that met no row).
  bool Run(std::string_view sql, const TDbParams& params) {
    const TPositionalStatement translated = TranslateToPositionalParams(sql);
    FParameters.Bind(FHandle, translated.Names, params);
    TWideText wide = ToWide(translated.Sql);
    const SQLRETURN rc = SQLExecDirectW(FHandle, wide.data(), static_cast<SQLINTEGER>(wide.size()));
    if (rc == SQL_NO_DATA) return false;
    Check(rc, SQL_HANDLE_STMT, FHandle);
    return true;
  }

private:
  SQLHSTMT FHandle = SQL_NULL_HSTMT;
  TParameterBinder FParameters;
};

// Numbers are plain ASCII text: read as bytes, they need no trip through UTF-16.
enum class TColumnRead { Text, Number, Moment, Bytes };

struct TColumn {
  std::string Name;
  SQLSMALLINT SqlType = 0;
  TColumnRead Read = TColumnRead::Text;
  TFieldType Natural = TFieldType::String;
};

TColumn DescribeColumn(SQLHSTMT statement, SQLUSMALLINT number) {
  SQLWCHAR name[256];
  SQLSMALLINT nameLength = 0;
  TColumn column;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = 0;
  Check(SQLDescribeColW(statement, number, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength,
                        &column.SqlType, &size, &digits, &nullable),
        SQL_HANDLE_STMT, statement);
  column.Name = ToUtf8(name, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)),
                                                   std::size(name) - 1));
  switch (column.SqlType) {
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      column.Read = TColumnRead::Moment;
      column.Natural = TFieldType::DateTime;
      break;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      column.Read = TColumnRead::Bytes;
      column.Natural = TFieldType::Blob;
      break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_BIT:
      column.Read = TColumnRead::Number;
      column.Natural = TFieldType::Decimal;
      break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      column.Read = TColumnRead::Number;
      column.Natural = TFieldType::Float;
      break;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR: column.Natural = TFieldType::Memo; break;
    default: break;
  }
  return column;
}

// The rows of a statement that ran, fetched one at a time; each value read with
// SQLGetData, in pieces where it is long.
class TOdbcSource final : public TCursor::TSource {
public:
  TOdbcSource(SQLHDBC connection, std::string_view sql, const TDbParams& params) : FStatement(connection) {
    const bool ran = FStatement.Run(sql, params);
    SQLSMALLINT count = 0;
    if (ran) Check(SQLNumResultCols(FStatement.Get(), &count), SQL_HANDLE_STMT, FStatement.Get());
    for (SQLSMALLINT i = 1; i <= count; ++i) {
      FColumns.push_back(DescribeColumn(FStatement.Get(), static_cast<SQLUSMALLINT>(i)));
      FNames.push_back(FColumns.back().Name);
    }
    FValues.resize(FColumns.size());
  }

  const std::vector<std::string>& ColumnNames() const override { return FNames; }
  TFieldType NaturalType(std::size_t column) const override { return FColumns.at(column).Natural; }

  bool Step() override {
    if (FColumns.empty() || FDone) return false;
    const SQLRETURN rc = SQLFetch(FStatement.Get());
    if (rc == SQL_NO_DATA) {
      FDone = true;
      return false;
    }
    Check(rc, SQL_HANDLE_STMT, FStatement.Get());
    // SQLGetData reads columns in order, each once: the whole row is read now.
    for (std::size_t i = 0; i < FColumns.size(); ++i) FValues[i] = ReadColumn(static_cast<SQLUSMALLINT>(i + 1), FColumns[i]);
    return true;
  }

  TFieldValue Raw(std::size_t column) override { return FValues.at(column); }

private:
  TFieldValue ReadColumn(SQLUSMALLINT number, const TColumn& column) {
    switch (column.Read) {
      case TColumnRead::Moment: return ReadMoment(number);
      case TColumnRead::Bytes: return ReadPieces<char>(number, SQL_C_BINARY);
      case TColumnRead::Number: return ReadPieces<char>(number, SQL_C_CHAR);
      case TColumnRead::Text: break;
    }
    return ReadPieces<SQLWCHAR>(number, SQL_C_WCHAR);
  }

  TFieldValue ReadMoment(SQLUSMALLINT number) {
    SQL_TIMESTAMP_STRUCT moment{};
    SQLLEN indicator = 0;
    Check(SQLGetData(FStatement.Get(), number, SQL_C_TYPE_TIMESTAMP, &moment, sizeof moment, &indicator),
          SQL_HANDLE_STMT, FStatement.Get());
    if (indicator == SQL_NULL_DATA) return std::monostate{};
    try {
      return TDateTime::FromParts(moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second,
                                  static_cast<int>(moment.fraction / 1'000'000U));
    } catch (const std::exception& error) {
      throw EDbError(db_messages::DateTimeNotKept(FNames.at(number - 1U), error.what()));
    }
  }

  // A text (UTF-16 from the driver), a number's text or a binary value, read piece by
  // piece until the driver has given all of it.
  template <typename TUnit>
  TFieldValue ReadPieces(SQLUSMALLINT number, SQLSMALLINT cType) {
    const bool terminated = cType != SQL_C_BINARY;  // text pieces end in a zero unit
    std::vector<TUnit>& value = Buffer<TUnit>();
    std::size_t filled = 0;
    std::size_t room = std::max<std::size_t>(value.size(), 512);
    while (true) {
      value.resize(filled + room);
      SQLLEN indicator = 0;
      const auto bytes = static_cast<SQLLEN>(room * sizeof(TUnit));
      const SQLRETURN rc = SQLGetData(FStatement.Get(), number, cType, value.data() + filled, bytes, &indicator);
      if (rc == SQL_NO_DATA) break;
      Check(rc, SQL_HANDLE_STMT, FStatement.Get());
      if (indicator == SQL_NULL_DATA) return std::monostate{};
      const std::size_t usable = room - (terminated ? 1 : 0);
      if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) / sizeof(TUnit) <= usable) {
        filled += static_cast<std::size_t>(indicator) / sizeof(TUnit);
        break;
      }
      filled += usable;
      // The driver says how much is left where it knows: the rest then comes in one piece.
      room = indicator == SQL_NO_TOTAL ? room * 2
                                       : static_cast<std::size_t>(indicator) / sizeof(TUnit) - usable + (terminated ? 1 : 0);
    }
    if constexpr (std::is_same_v<TUnit, SQLWCHAR>) {
      return ToUtf8(value.data(), filled);
    } else {
      return std::string(value.data(), filled);
    }
  }

  // One buffer per unit for every value of the statement: a long value grows it once.
  template <typename TUnit>
  std::vector<TUnit>& Buffer() {
    if constexpr (std::is_same_v<TUnit, SQLWCHAR>) {
      return FWideBuffer;
    } else {
      return FByteBuffer;
    }
  }

  TStatementHandle FStatement;
  std::vector<TColumn> FColumns;
  std::vector<std::string> FNames;
  std::vector<TFieldValue> FValues;
  std::vector<SQLWCHAR> FWideBuffer;
  std::vector<char> FByteBuffer;
  bool FDone = false;
};

// ---- the session -----------------------------------------------------------------------

bool IsLoginRefusalState(std::string_view state) { return state == "28000"; }

class TOdbcEngine final : public TEngineSession {
public:
  // Connects without prompting; throws ELoginDenied when the database refuses the login.
  explicit TOdbcEngine(const std::string& connectString) {
    Check(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &FConnection), SQL_HANDLE_ENV, Environment());
    TWideText wide = ToWide(connectString);
    SQLWCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    SQLRETURN rc;
    {
      // Drivers may set the process's locale while they connect (psqlODBC reads and sets
      // LC_CTYPE), which races with another thread's connect; pooled logins make this rare.
      static std::mutex connecting;
      std::lock_guard lock(connecting);
      rc = SQLDriverConnectW(FConnection, nullptr, wide.data(), static_cast<SQLSMALLINT>(wide.size()), completed,
                             static_cast<SQLSMALLINT>(std::size(completed)), &completedLength, SQL_DRIVER_NOPROMPT);
    }
    if (!SQL_SUCCEEDED(rc)) {
      TDiagnostic diagnostic = ReadDiagnostic(SQL_HANDLE_DBC, FConnection);
      SQLFreeHandle(SQL_HANDLE_DBC, FConnection);
      FConnection = SQL_NULL_HDBC;
      const std::string message = std::string(db_messages::CannotConnect) + diagnostic.Message;
      if (IsLoginRefusalState(diagnostic.State) || IsLoginRefusal(message)) throw ELoginDenied(message);
      throw EDbError(message);
    }
    FConnected = true;
  }
  ~TOdbcEngine() override {
    if (FConnection == SQL_NULL_HDBC) return;
    if (FInTransaction) SQLEndTran(SQL_HANDLE_DBC, FConnection, SQL_ROLLBACK);
    if (FConnected) SQLDisconnect(FConnection);
    SQLFreeHandle(SQL_HANDLE_DBC, FConnection);
  }
  TOdbcEngine(const TOdbcEngine&) = delete;
  TOdbcEngine& operator=(const TOdbcEngine&) = delete;

  long long Execute(std::string_view sql, const TDbParams& params) override {
    TStatementHandle statement(FConnection);
    if (!statement.Run(sql, params)) return 0;
    SQLLEN rows = 0;
    Check(SQLRowCount(statement.Get(), &rows), SQL_HANDLE_STMT, statement.Get());
    return rows < 0 ? 0 : static_cast<long long>(rows);
  }
  void ExecuteScript(std::string_view sql) override { Execute(sql, {}); }
  std::unique_ptr<TCursor::TSource> OpenAll(std::string_view sql, const TDbParams& params) override {
    return std::make_unique<TOdbcSource>(FConnection, sql, params);
  }
  std::unique_ptr<TCursor::TSource> OpenStreaming(std::string_view sql, const TDbParams& params) override {
    return OpenAll(sql, params);
  }

  // A transaction is the connection out of auto-commit until it ends.
  void Begin() override {
    SetAutoCommit(false);
    FInTransaction = true;
  }
  void Commit() override { End(SQL_COMMIT); }
  void Rollback() override { End(SQL_ROLLBACK); }
  bool InTransaction() const override { return FInTransaction; }

  std::string ConnectionLoss() override {
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttr(FConnection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE ? std::string(db_messages::OdbcConnectionLost) : std::string();
  }
  // psqlODBC, for one, reads nothing from the server between statements.
  bool SeesLossWhileIdle() const override { return false; }
  // The driver's handles stay inside this engine.
  void* NativeHandle() const override { return nullptr; }

private:
  void SetAutoCommit(bool on) {
    Check(SQLSetConnectAttr(FConnection, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                            SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, FConnection);
  }
  // Auto-commit comes back even when ending fails, so that the next statement does not
  // silently open a transaction nobody ends.
  void End(SQLSMALLINT completion) {
    FInTransaction = false;
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FConnection, completion);
    if (!SQL_SUCCEEDED(rc)) {
      TDiagnostic diagnostic = ReadDiagnostic(SQL_HANDLE_DBC, FConnection);
      SQLSetConnectAttr(FConnection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                        SQL_IS_UINTEGER);
      if (IsEngineFailureState(diagnostic.State)) throw EDbEngineFailure(diagnostic.Message);
      throw EDbError(diagnostic.Message);
    }
    SetAutoCommit(true);
  }

  SQLHDBC FConnection = SQL_NULL_HDBC;
  bool FConnected = false;
  bool FInTransaction = false;
};

}  // namespace

std::unique_ptr<TEngineSession> OpenOdbcEngine(const std::string& connectString) {
  return std::make_unique<TOdbcEngine>(connectString);
}

}  // namespace korvane
