#pragma once
// The client's in-memory table: rows with a cursor, editing of the current row, and a log
// of the inserted, modified and deleted rows that GetDelta turns into a delta for the
// server. One thread at a time.

#include "platform/data/DataSet.h"
#include "platform/data/Delta.h"
#include "platform/data/MemField.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class TDataSetState { Inactive, Browse, Edit, Insert };

class TMemTable {
public:
  // The name is the one its changes travel under ("tPacotePendente").
  explicit TMemTable(std::string name = {}, std::vector<TFieldDef> fields = {});

  const std::string& Name() const { return FName; }
  const std::vector<TFieldDef>& Fields() const { return FFields; }
  // Replaces the field list; only while the table is closed.
  void SetFields(std::vector<TFieldDef> fields);
  std::optional<std::size_t> FieldIndex(std::string_view name) const { return FindField(FFields, name); }
  // Throws EDataError "Table 'NAME': field 'FIELD' not found".
  std::size_t FieldIndexOrThrow(std::string_view name) const;

  // Open starts an empty table (throws when there are no fields); Close drops the rows and
  // the change log.
  void Open();
  void Close();
  bool Active() const { return FState != TDataSetState::Inactive; }
  TDataSetState State() const { return FState; }

  // Replaces the rows with the dataset's and opens the table on its first row, with an
  // empty change log. A table without fields takes the dataset's; otherwise the table keeps
  // its own fields, matched to the dataset's by name (fields the dataset lacks stay null).
  // Throws EDataError when no field matches or a value does not fit its field; the table is
  // then unchanged.
  void LoadFrom(const TDataSet& dataSet);
  // The rows as they are now, under the table's fields.
  TDataSet ToDataSet() const;

  // Cursor. Eof is true when the table is empty or Next was called on the last row.
  // Moving the cursor while a row is being edited or inserted throws EDataError.
  void First();
  void Next();
  void Last();
  bool Eof() const { return FEof; }
  std::size_t RecNo() const;  // 1-based; 0 when there is no current row
  std::size_t RecordCount() const { return FRecords.size(); }
  bool IsEmpty() const { return FRecords.empty(); }
  // Makes the first row whose fields equal the values current; false (cursor unchanged)
  // when no row matches. Values are compared as the fields hold them (42.0 finds decimal "42").
  bool Locate(const std::vector<std::string>& fields, const std::vector<TFieldValue>& values);
  bool Locate(std::string_view field, const TFieldValue& value);

  // The current row's fields (the row being edited or inserted while in those states).
  TMemField FieldByName(std::string_view name);
  const TFieldValue& Value(std::size_t field) const;  // null when there is no current row
  // Throws EDataError unless the table is in Edit or Insert state; the value is brought into
  // the field's form (CoerceToField).
  void SetValue(std::size_t field, TFieldValue value);

  // Append starts a new row after the last; Edit starts editing the current row (nothing
  // when already editing or inserting); Post stores the row, logs the change and then runs
  // OnAfterPost (an error the hook raises goes to the caller, the row stays posted); Cancel
  // drops what Append or Edit started; Delete removes the current row (while inserting it
  // cancels the new row).
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  std::function<void(TMemTable&)> OnAfterPost;

  // Change log. A row inserted then modified stays one insert, inserted then deleted leaves
  // nothing, modified several times keeps its first old values, and modified back to its
  // old values leaves nothing.
  std::size_t ChangeCount() const { return FLog.size(); }
  bool UpdatesPending() const { return !FLog.empty(); }
  // The logged changes in the order they were first made (see TChange for what each carries).
  // Throws EDataError when an update or delete is logged on a table without key fields.
  TDelta GetDelta() const;
  // Forgets the change log: the server has applied it.
  void CommitUpdates();
  // Undoes every logged change: inserted rows go, modified rows get their old values back,
  // deleted rows return to their places; the cursor goes to the first row.
  void CancelUpdates();

private:
  struct TRecord {
    std::uint64_t Id;
    TRow Values;
  };
  struct TLogEntry {
    std::uint64_t RecordId;
    TChangeKind Kind;
    TRow Original;  // values before the first change (empty for inserts)
  };

  std::string TableContext() const;  // "Table 'NAME'", the start of its error messages
  [[noreturn]] void Fail(const std::string& message) const;
  void CheckActive() const;
  void CheckBrowsing() const;
  bool SameRow(const TRow& a, const TRow& b) const;
  TLogEntry* FindLogEntry(std::uint64_t recordId);
  void LogUpdate(const TRecord& before, const TRow& after);
  void LogDelete(const TRecord& record);
  TChange ChangeOf(const TLogEntry& entry, const TRow* current) const;
  std::vector<TFieldDef> FieldsNamedBy(const std::vector<TChange>& changes) const;
  void SortRecordsById();

  std::string FName;
  std::vector<TFieldDef> FFields;
  std::vector<TRecord> FRecords;
  std::vector<TLogEntry> FLog;
  TDataSetState FState = TDataSetState::Inactive;
  std::size_t FCurrent = 0;
  bool FEof = true;
  TRow FBuffer;  // the row being edited or inserted
  std::uint64_t FNextId = 1;
};

}  // namespace korvane
