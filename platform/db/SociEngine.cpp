// Oracle through SOCI's oracle backend, where one is installed (Debian ships none): SOCI
// binds the named parameters and describes the columns.

#include "platform/db/DbErrors.h"
#include "platform/db/EngineAccess.h"

#include <soci/soci.h>

#include <ctime>
#include <list>

namespace korvane {

namespace {

// std::tm counts years from 1900 and months from 0, so March 2024 becomes tm_year 124 and tm_mon
// 2; FromTm turns them back.
std::tm ToTm(const TDateTime& value) {
  std::tm tm{};
  tm.tm_year = value.Year() - 1900;
  tm.tm_mon = value.Month() - 1;
  tm.tm_mday = value.Day();
  tm.tm_hour = value.Hour();
  tm.tm_min = value.Minute();
  tm.tm_sec = value.Second();
  return tm;
}

TFieldValue FromTm(const std::tm& tm) {
  return TDateTime::FromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// SOCI's own classes of error that speak of the session or the server rather than of the
// statement: a connection that met one is not reused.
bool IsEngineFailure(const soci::soci_error& error) {
  switch (error.get_error_category()) {
    case soci::soci_error::connection_error:
    case soci::soci_error::system_error:
    case soci::soci_error::unknown_transaction_state: return true;
    default: return false;
  }
}

// Being noreturn, it can end the catch block of a method that returns a value, as in Step and
// Execute, with no return after it.
[[noreturn]] void RaiseSociError(const soci::soci_error& error) {
  if (IsEngineFailure(error)) throw EDbEngineFailure(error.get_error_message());
  throw EDbError(error.get_error_message());
}

// Holds the bound values for as long as the statement uses them.
class TSociBindings {
public:
  // Has to run before define_and_bind, which binds what exchange has registered by then. The
  // statement refers to the copies made here, so this object must still exist when the statement
  // is executed.
  void Bind(soci::statement& statement, const TDbParams& params) {
    for (const TDbParam& param : params) {
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
              // SOCI takes a null as an indicator beside a value; the empty text is there only to
              // give the indicator a variable to go with.
              FNulls.push_back(soci::i_null);
              FTexts.emplace_back();
              statement.exchange(soci::use(FTexts.back(), FNulls.back(), param.Name));
            } else if constexpr (std::is_same_v<T, double>) {
              statement.exchange(soci::use(FDoubles.emplace_back(v), param.Name));
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
              statement.exchange(soci::use(FIntegers.emplace_back(static_cast<long long>(v)), param.Name));
            } else if constexpr (std::is_same_v<T, std::string>) {
              statement.exchange(soci::use(FTexts.emplace_back(v), param.Name));
            } else {
              // The alternative left over is the date-time, passed as std::tm, the type SOCI uses
              // for dates.
              statement.exchange(soci::use(FMoments.emplace_back(ToTm(v)), param.Name));
            }
          },
          param.Value);
    }
  }

private:
  // Lists and not vectors: soci::use keeps a reference to its value, and a list leaves its
  // elements in place as it grows, while a vector could move them and leave earlier references
  // dangling.
  std::list<double> FDoubles;
  std::list<long long> FIntegers;
  std::list<std::string> FTexts;
  std::list<std::tm> FMoments;
  std::list<soci::indicator> FNulls;
};

// Whole and fractional numbers alike become Decimal, so a field list built from the result has no
// Integer or Float field here. A type not listed is read as String.
TFieldType TypeFromSoci(soci::data_type type) {
  switch (type) {
    case soci::dt_double: return TFieldType::Decimal;
    case soci::dt_integer:
    case soci::dt_long_long:
    case soci::dt_unsigned_long_long: return TFieldType::Decimal;
    case soci::dt_date: return TFieldType::DateTime;
    case soci::dt_blob: return TFieldType::Blob;
    default: return TFieldType::String;
  }
}

// A running statement whose columns are known only at run time, read through one soci::row that
// each fetch overwrites. The statement refers to FRow and to the values in FBindings, so the
// object has to stay at one address: it is handed on in a unique_ptr, and moving a TCursor moves
// only that pointer.
class TSociSource final : public TCursor::TSource {
public:
  TSociSource(soci::session& session, std::string_view sql, const TDbParams& params) : FStatement(session) {
    try {
      FStatement.exchange(soci::into(FRow));
      FBindings.Bind(FStatement, params);
      FStatement.alloc();
      FStatement.prepare(std::string(sql));
      FStatement.define_and_bind();
      // Passing true also fetches the first row, so the result already tells whether there is one.
      // Step has to hand out that row before it fetches another.
      FHasRow = FStatement.execute(true);
      // Comes after execute, by which time SOCI has described the result's columns in the row.
      for (std::size_t i = 0; i < FRow.size(); ++i) FNames.push_back(FRow.get_properties(i).get_name());
    } catch (const soci::soci_error& error) {
      RaiseSociError(error);
    }
  }
  const std::vector<std::string>& ColumnNames() const override { return FNames; }
  TFieldType NaturalType(std::size_t column) const override {
    return TypeFromSoci(FRow.get_properties(column).get_data_type());
  }
  bool Step() override {
    // The constructor has fetched the first row already; fetching again here would lose it.
    if (FFirst) {
      FFirst = false;
      return FHasRow;
    }
    try {
      // Once a fetch finds nothing FHasRow stays false, and later calls return false without
      // fetching past the end. For a result of one row the calls give true, false, false.
      return FHasRow && (FHasRow = FStatement.fetch());
    } catch (const soci::soci_error& error) {
      RaiseSociError(error);
    }
  }
  TFieldValue Raw(std::size_t column) override {
    // Must come first, because get throws on a null column when no default is given.
    if (FRow.get_indicator(column) == soci::i_null) return std::monostate{};
    // soci::row checks the type asked for against the one it stored, so each case names the C++
    // type that belongs to its SOCI type and widens only afterwards.
    switch (FRow.get_properties(column).get_data_type()) {
      case soci::dt_double: return FRow.get<double>(column);
      case soci::dt_integer: return std::int64_t{FRow.get<int>(column)};
      case soci::dt_long_long: return std::int64_t{FRow.get<long long>(column)};
      case soci::dt_unsigned_long_long: return static_cast<std::int64_t>(FRow.get<unsigned long long>(column));
      case soci::dt_date: return FromTm(FRow.get<std::tm>(column));
      default: return FRow.get<std::string>(column);
    }
  }

private:
  // Declared before FStatement, so it is destroyed after the statement that refers to it.
  soci::row FRow;
  soci::statement FStatement;
  TSociBindings FBindings;
  std::vector<std::string> FNames;
  bool FHasRow = false;
  bool FFirst = true;
};

// SOCI's words when the backend's shared library cannot be found or loaded.
bool IsMissingBackend(std::string_view message) {
  return message.find("Failed to find shared library for backend") != std::string_view::npos ||
         message.find("Failed to open:") != std::string_view::npos;
}

std::string MissingBackendMessage(const std::string& backend, const std::string& message) {
  return db_messages::MissingSociBackend(backend, message);
}

// One SOCI session together with a flag for its transaction. Errors that SOCI raises while
// statements run or transactions change go through RaiseSociError, which tells a failed session
// from a failed statement; the constructor sorts its own errors by their message.
class TSociEngine final : public TEngineSession {
public:
  // Opens the session; throws ELoginDenied when the server refuses the login.
  TSociEngine(const std::string& backend, const std::string& connectString) {
    try {
      FSession.open(backend, connectString);
    } catch (const soci::soci_error& error) {
      const std::string message = error.get_error_message();
      // A missing backend is a fault of the installation and not of the login, so it is tested
      // first and reported as a configuration error.
      if (IsMissingBackend(message)) throw EDbConfigError(MissingBackendMessage(backend, message));
      if (IsLoginRefusal(message)) throw ELoginDenied(message);
      throw EDbError(message);
    }
  }

  long long Execute(std::string_view sql, const TDbParams& params) override {
    try {
      soci::statement statement(FSession);
      TSociBindings bindings;
      bindings.Bind(statement, params);
      statement.alloc();
      statement.prepare(std::string(sql));
      statement.define_and_bind();
      // True asks SOCI to exchange data during the run, which is what passes the bound values
      // along.
      statement.execute(true);
      return statement.get_affected_rows();
    } catch (const soci::soci_error& error) {
      RaiseSociError(error);
    }
  }
  void ExecuteScript(std::string_view sql) override { Execute(sql, {}); }
  std::unique_ptr<TCursor::TSource> OpenAll(std::string_view sql, const TDbParams& params) override {
    // The source keeps a statement on FSession, so the engine has to outlive it.
    return std::make_unique<TSociSource>(FSession, sql, params);
  }
  std::unique_ptr<TCursor::TSource> OpenStreaming(std::string_view sql, const TDbParams& params) override {
    // The same source serves both, since it fetches row by row and does not gather the result.
    return OpenAll(sql, params);
  }
  // The flag is set only after begin has succeeded, so a begin that throws leaves it false.
  void Begin() override { Guard([&] { FSession.begin(); FInTransaction = true; }); }
  // The flag is cleared before the call, here and in Rollback, so InTransaction answers false even
  // when the call throws.
  void Commit() override { Guard([&] { FInTransaction = false; FSession.commit(); }); }
  void Rollback() override { Guard([&] { FInTransaction = false; FSession.rollback(); }); }
  bool InTransaction() const override { return FInTransaction; }
  std::string ConnectionLoss() override {
    // An empty text means that the session is still connected.
    return FSession.is_connected() ? std::string() : std::string(db_messages::SessionDisconnected);
  }
  // SOCI keeps the driver's handle to itself.
  void* NativeHandle() const override { return nullptr; }

private:
  // Gives the transaction calls the same translation of errors as the statements get.
  template <typename TFn>
  static void Guard(TFn&& fn) {
    try {
      fn();
    } catch (const soci::soci_error& error) {
      RaiseSociError(error);
    }
  }
  soci::session FSession;
  bool FInTransaction = false;
};

}  // namespace

std::unique_ptr<TEngineSession> OpenSociEngine(const std::string& backend, const std::string& connectString) {
  return std::make_unique<TSociEngine>(backend, connectString);
}

}  // namespace korvane
