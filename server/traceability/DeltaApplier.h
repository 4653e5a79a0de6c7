#pragma once
// Writes the change log of one table (a TDelta) to the database: each inserted row becomes
// an INSERT of its columns, each modified row an UPDATE of its changed columns located by
// the old key value, each deleted row a DELETE by key. Only the columns of the table's
// field list are written, under the field list's own names, and every value is a bound
// parameter of its field's type, so nothing a client sends becomes SQL text.
//
// A write-once column (an identifier the traceability service handed out) keeps the first
// non-blank value written into it: an update that would write another value over it, NULL
// included, fails, because the row changed during the send. Writing the same value again,
// or into a NULL or blank column, is allowed.
//
// The caller may guard the rows: a check that sees the key of every row a change touches,
// before an update or delete and after an insert or update, and throws to refuse it.
//
// A change that fails is not raised at once: its error becomes one line of the applier's
// error list ("<class> <message>") and, by default, the next change is tried. An applier
// made to stop at the first failure tries nothing after it and runs its statements without
// savepoints: for a caller that gives up the whole transaction on any failure anyway. The
// caller owns the transaction and decides what a non-empty list means.

#include "platform/data/Delta.h"
#include "platform/db/DbConnection.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// An update or delete whose key matched no row: the client would otherwise believe the
// change was stored.
class ERowNotFound : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An update that would overwrite a write-once column's recorded value: the row changed
// during the send (another send recorded its own identifier there).
class EValueAlreadyRecorded : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A table that deltas may change.
struct TDeltaTable {
  std::string_view Table;                   // the table written, "TALVOR_PEC.TB_APURACAO"
  std::string_view KeyColumn;               // the column an update or delete locates its row by
  const std::vector<TFieldDef>* Fields;     // the writable columns and their types
  std::vector<std::string_view> ReadOnly;   // fields of the list that are no column of their own
  std::vector<std::string_view> WriteOnce;  // text columns that keep their first non-blank value
};

class TDeltaApplier {
public:
  // Sees the key of a row a change is about to touch, or has just written.
  using TRowCheck = std::function<void(const TFieldValue& key)>;

  enum class TAfterFailure { TryTheRest, Stop };

  explicit TDeltaApplier(TDbConnection& connection, TAfterFailure afterFailure = TAfterFailure::TryTheRest)
      : FConnection(connection), FAfterFailure(afterFailure) {}

  // Applies every change of `delta` (named `name` in messages) to `table`, in order, each
  // row's key shown to `check` when one is given. The delta's values move into the
  // statements.
  void Apply(std::string_view name, TDelta delta, const TDeltaTable& table, const TRowCheck& check = {});

  bool HasErrors() const { return !FErrors.empty(); }
  // One line per failed change, in the order they failed.
  std::string ErrorText() const;

private:
  void ApplyChange(TChange& change, const TDeltaTable& table, const TRowCheck& check);
  void ApplyUpdate(TChange& change, const TDeltaTable& table, const TRowCheck& check);
  // Runs one statement; when the changes after a failed one are tried, on engines where a
  // failed statement aborts the whole transaction (PostgreSQL), it runs under a savepoint.
  long long Execute(const std::string& sql, const TDbParams& params);
  template <class TStatement>
  auto UnderSavepoint(TStatement&& statement);
  // Undoes the failed statement; when that fails too, raises both messages.
  void RollBackToSavepoint(const std::exception& cause);

  TDbConnection& FConnection;
  TAfterFailure FAfterFailure;
  std::vector<std::string> FErrors;
};

}  // namespace korvane
