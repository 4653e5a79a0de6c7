// PostgreSQL through libpq: ":name" parameters turned into $n and sent as text (the
// server infers their types), every value read back as the server's own text, so
// numeric keeps its exact digits and timestamps their milliseconds.

#include "platform/data/Hex.h"
#include "platform/db/DbErrors.h"
#include "platform/db/EngineAccess.h"
#include "platform/db/PostgresText.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>

namespace korvane {

namespace {

constexpr Oid ByteaOid = 17;
constexpr int CursorBatchRows = 1000;

struct TResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using TResultPtr = std::unique_ptr<PGresult, TResultDeleter>;

std::string ErrorText(PGconn* connection, const PGresult* result) {
  const char* primary = result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  std::string text = primary != nullptr ? primary : PQerrorMessage(connection);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? std::string(db_messages::PostgresWithoutMessage) : text;
}

// SQLSTATE classes and codes that speak of the server or the session rather than of the
// statement: connection exceptions, shutdown and the like (57P), insufficient resources,
// system and internal errors, and a read-only server (25006 read_only_sql_transaction).
constexpr std::string_view EngineFailureStates[] = {"08", "57P", "53", "58", "XX", "25006"};

bool IsEngineFailure(PGconn* connection, const PGresult* result) {
  if (PQstatus(connection) == CONNECTION_BAD) return true;
  const char* state = result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (state == nullptr) return false;
  return std::ranges::any_of(EngineFailureStates,
                             [&](std::string_view prefix) { return std::string_view(state).starts_with(prefix); });
}

TResultPtr Check(PGconn* connection, PGresult* raw) {
  TResultPtr result(raw);
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  std::string message = ErrorText(connection, result.get());
  if (IsEngineFailure(connection, result.get())) throw EDbEngineFailure(std::move(message));
  throw EDbError(std::move(message));
}

std::string DoubleText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::optional<std::string> ParamText(const TDbParamValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return std::nullopt;
        else if constexpr (std::is_same_v<T, double>) return DoubleText(v);
        else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(v);
        else if constexpr (std::is_same_v<T, std::string>) return v;
        else return v.ToSqlText();
      },
      value);
}

// The statement in $n form with its parameter values as text, ready for PQexecParams.
struct TBoundStatement {
  std::string Sql;
  std::vector<std::optional<std::string>> Texts;
  std::vector<const char*> Values;

  TBoundStatement(std::string_view sql, const TDbParams& params) {
    TPgStatement translated = TranslateNamedParams(sql);
    Sql = std::move(translated.Sql);
    for (const std::string& name : translated.Names) Texts.push_back(ParamText(RequiredParam(params, name)));
    for (const auto& text : Texts) Values.push_back(text ? text->c_str() : nullptr);
  }

  PGresult* Run(PGconn* connection) const {
    return PQexecParams(connection, Sql.c_str(), static_cast<int>(Values.size()), nullptr, Values.data(), nullptr,
                        nullptr, 0);
  }
};

TFieldType TypeFromOid(Oid type) {
  switch (type) {
    case 16: return TFieldType::Integer;                        // bool
    case 20: case 21: case 23: case 1700: return TFieldType::Decimal;  // integers, numeric
    case 700: case 701: return TFieldType::Float;
    case 1082: case 1114: case 1184: return TFieldType::DateTime;
    case ByteaOid: return TFieldType::Blob;
    case 25: return TFieldType::Memo;
    default: return TFieldType::String;
  }
}

// bytea in its text form: "\x" and two hex digits per byte.
std::string DecodeBytea(std::string_view text) {
  if (!text.starts_with("\\x")) return std::string(text);
  std::optional<std::string> bytes = FromHex(text.substr(2));
  if (!bytes) throw EDbError(std::string(db_messages::ByteaNotHex));
  return *std::move(bytes);
}

// Reads the rows of one PGresult; the cursor source refills it batch by batch.
class TPgResultReader {
public:
  void Reset(TResultPtr result) {
    FResult = std::move(result);
    FRow = -1;
    if (FNames.empty()) {
      for (int i = 0; i < PQnfields(FResult.get()); ++i) FNames.emplace_back(PQfname(FResult.get(), i));
    }
  }
  bool Step() { return ++FRow < PQntuples(FResult.get()); }
  bool Exhausted() const { return FRow >= PQntuples(FResult.get()); }
  int Rows() const { return PQntuples(FResult.get()); }
  const std::vector<std::string>& Names() const { return FNames; }
  TFieldType NaturalType(std::size_t column) const { return TypeFromOid(PQftype(FResult.get(), static_cast<int>(column))); }
  TFieldValue Raw(std::size_t column) const {
    const int index = static_cast<int>(column);
    if (PQgetisnull(FResult.get(), FRow, index)) return std::monostate{};
    const std::string_view text(PQgetvalue(FResult.get(), FRow, index),
                                static_cast<std::size_t>(PQgetlength(FResult.get(), FRow, index)));
    if (PQftype(FResult.get(), index) == ByteaOid) return DecodeBytea(text);
    return std::string(text);
  }

private:
  TResultPtr FResult;
  int FRow = -1;
  std::vector<std::string> FNames;
};

class TPgWholeSource final : public TCursor::TSource {
public:
  TPgWholeSource(PGconn* connection, std::string_view sql, const TDbParams& params) {
    const TBoundStatement statement(sql, params);
    FReader.Reset(Check(connection, statement.Run(connection)));
  }
  const std::vector<std::string>& ColumnNames() const override { return FReader.Names(); }
  TFieldType NaturalType(std::size_t column) const override { return FReader.NaturalType(column); }
  bool Step() override { return FReader.Step(); }
  TFieldValue Raw(std::size_t column) override { return FReader.Raw(column); }

private:
  TPgResultReader FReader;
};

// A server-side cursor fetched in batches, so that a long result never sits whole in
// memory here and other statements can run on the connection between batches.
class TPgCursorSource final : public TCursor::TSource {
public:
  TPgCursorSource(PGconn* connection, std::string_view sql, const TDbParams& params)
      : FConnection(connection), FName("kv_cursor_" + std::to_string(NextCursorNumber())) {
    const bool inTransaction = PQtransactionStatus(connection) != PQTRANS_IDLE;
    const std::string declare = "DECLARE " + FName + " NO SCROLL CURSOR " +
                                (inTransaction ? "" : "WITH HOLD ") + "FOR " + std::string(sql);
    const TBoundStatement statement(declare, params);
    Check(connection, statement.Run(connection));
    FOpen = true;
    Fetch();
  }
  ~TPgCursorSource() override { Close(); }

  const std::vector<std::string>& ColumnNames() const override { return FReader.Names(); }
  TFieldType NaturalType(std::size_t column) const override { return FReader.NaturalType(column); }
  bool Step() override {
    if (FReader.Step()) return true;
    if (FReader.Rows() < CursorBatchRows) return Close(), false;
    Fetch();
    return FReader.Step() || (Close(), false);
  }
  TFieldValue Raw(std::size_t column) override { return FReader.Raw(column); }

private:
  static unsigned long NextCursorNumber() {
    static std::atomic<unsigned long> counter{0};
    return ++counter;
  }
  void Fetch() {
    const std::string fetch = "FETCH FORWARD " + std::to_string(CursorBatchRows) + " FROM " + FName;
    FReader.Reset(Check(FConnection, PQexec(FConnection, fetch.c_str())));
  }
  // Closing may fail only in an aborted transaction, which closes the cursor anyway.
  void Close() {
    if (!FOpen) return;
    FOpen = false;
    TResultPtr ignored(PQexec(FConnection, ("CLOSE " + FName).c_str()));
  }

  PGconn* FConnection;
  std::string FName;
  bool FOpen = false;
  TPgResultReader FReader;
};

// Owns its connection.
class TPgEngine final : public TEngineSession {
public:
  explicit TPgEngine(PGconn* connection)
      : FConnection(connection), FOtherReceiver(PQsetNoticeReceiver(connection, &TPgEngine::Receive, this)) {}
  ~TPgEngine() override { PQfinish(FConnection); }
  TPgEngine(const TPgEngine&) = delete;
  TPgEngine& operator=(const TPgEngine&) = delete;

  long long Execute(std::string_view sql, const TDbParams& params) override {
    const TBoundStatement statement(sql, params);
    const TResultPtr result = Check(FConnection, statement.Run(FConnection));
    const char* affected = PQcmdTuples(result.get());
    return affected == nullptr || *affected == '\0' ? 0 : std::atoll(affected);
  }
  void ExecuteScript(std::string_view sql) override {
    const std::string text(sql);
    Check(FConnection, PQexec(FConnection, text.c_str()));
  }
  std::unique_ptr<TCursor::TSource> OpenAll(std::string_view sql, const TDbParams& params) override {
    return std::make_unique<TPgWholeSource>(FConnection, sql, params);
  }
  std::unique_ptr<TCursor::TSource> OpenStreaming(std::string_view sql, const TDbParams& params) override {
    return std::make_unique<TPgCursorSource>(FConnection, sql, params);
  }
  bool InTransaction() const override { return PQtransactionStatus(FConnection) != PQTRANS_IDLE; }
  std::string ConnectionLoss() override {
    // Parsing what arrived lets a notice that the server ends the session reach Receive.
    if (PQconsumeInput(FConnection) == 1) PQisBusy(FConnection);
    if (!FEndNotice.empty()) return FEndNotice;
    return PQstatus(FConnection) == CONNECTION_OK ? std::string() : ErrorText(FConnection, nullptr);
  }
  void* NativeHandle() const override { return FConnection; }

private:
  // A server that ends an idle session (shutdown, pg_terminate_backend) first sends a FATAL
  // error, which libpq hands to the notice receiver; the socket may not be closed yet.
  static void Receive(void* engine, const PGresult* notice) {
    auto* self = static_cast<TPgEngine*>(engine);
    const char* field = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    const std::string_view severity = field == nullptr ? "" : field;
    const bool ending = severity == "FATAL" || severity == "PANIC";
    if (ending && self->FEndNotice.empty()) self->FEndNotice = ErrorText(self->FConnection, notice);
    // libpq's own receiver, which prints through the notice processor, takes no argument.
    if (self->FOtherReceiver != nullptr) self->FOtherReceiver(nullptr, notice);
  }

  PGconn* FConnection;
  PQnoticeReceiver FOtherReceiver;
  std::string FEndNotice;  // the server's word that it ended the session
};

// Float values come back as text that reads back to the same double, whatever the
// server's own setting.
constexpr const char* SessionSetup = "SET extra_float_digits = 3";

}  // namespace

bool IsLoginRefusal(std::string_view message) {
  return message.find("password authentication failed") != std::string_view::npos ||
         message.find("no password supplied") != std::string_view::npos ||
         message.find("is not permitted to log in") != std::string_view::npos;  // a revoked login (NOLOGIN)
}

std::unique_ptr<TEngineSession> OpenPostgresEngine(const std::string& connInfo) {
  PGconn* connection = PQconnectdb(connInfo.c_str());
  if (connection == nullptr) throw EDbError(std::string(db_messages::CannotConnectNoMemory));
  auto engine = std::make_unique<TPgEngine>(connection);  // closes even a connection that failed
  if (PQstatus(connection) != CONNECTION_OK) {
    const std::string message = std::string(db_messages::CannotConnect) + ErrorText(connection, nullptr);
    if (IsLoginRefusal(message)) throw ELoginDenied(message);
    throw EDbError(message);
  }
  engine->ExecuteScript(SessionSetup);
  return engine;
}

}  // namespace korvane
