/*
 * Keeps rows in memory, edits one row at a time in a separate buffer, and records what changed
 * since the log was last cleared. Append and Edit fill FBuffer, SetValue writes only there, and
 * Post moves it into FRecords and updates FLog, while Cancel just drops it. The log names rows by
 * id, because positions shift on delete. It holds at most one entry per row, with the values from
 * before the first change, which GetDelta sets against the current rows and CancelUpdates puts
 * back.
 */
#include "platform/data/MemTable.h"

#include "platform/data/DataError.h"
#include "platform/data/DataMessages.h"
#include "platform/data/FieldValue.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace korvane {

TMemTable::TMemTable(std::string name, std::vector<TFieldDef> fields)
    : FName(std::move(name)), FFields(std::move(fields)) {}

std::string TMemTable::TableContext() const { return data_messages::TableContext(FName); }

void TMemTable::Fail(const std::string& message) const {
  throw EDataError(data_messages::InContext(TableContext(), message));
}

void TMemTable::CheckActive() const {
  if (!Active()) Fail(std::string(data_messages::TableNotOpen));
}

// A closed table passes too, so methods that need an open one call CheckActive as well.
void TMemTable::CheckBrowsing() const {
  if (FState == TDataSetState::Edit || FState == TDataSetState::Insert) {
    Fail(std::string(data_messages::PostOrCancelFirst));
  }
}

void TMemTable::SetFields(std::vector<TFieldDef> fields) {
  // Rows are indexed by field position, so a new list over existing rows would make them read the
  // wrong field or past their end.
  if (Active()) Fail(std::string(data_messages::FieldsOfOpenTable));
  FFields = std::move(fields);
}

std::size_t TMemTable::FieldIndexOrThrow(std::string_view name) const {
  if (auto index = FieldIndex(name)) return *index;
  Fail(data_messages::LowerFieldNotFound(name));
}

void TMemTable::Open() {
  // An open table keeps its rows, its log and any edit under way.
  if (Active()) return;
  if (FFields.empty()) Fail(std::string(data_messages::TableWithoutFields));
  FRecords.clear();
  FLog.clear();
  FState = TDataSetState::Browse;
  First();
}

void TMemTable::Close() {
  FState = TDataSetState::Inactive;
  FRecords.clear();
  FLog.clear();
  FBuffer.clear();
  FCurrent = 0;
  FEof = true;
}

void TMemTable::LoadFrom(const TDataSet& dataSet) {
  const std::vector<TFieldDef> fields = FFields.empty() ? dataSet.Fields() : FFields;
  std::vector<std::optional<std::size_t>> source;
  // Maps each table field to its position in the dataset's rows; an empty entry leaves the field
  // null.
  for (const TFieldDef& field : fields) source.push_back(dataSet.FieldIndex(field.Name));
  if (!dataSet.Fields().empty() && std::none_of(source.begin(), source.end(), [](auto s) { return s.has_value(); })) {
    Fail(std::string(data_messages::NoCommonField));
  }
  // Rows are built aside and the members change only after the last value is coerced, so an error
  // in row 500 leaves the table as it was.
  std::vector<TRecord> records;
  records.reserve(dataSet.RowCount());
  // Numbering can restart because the log that refers to the old ids is cleared below.
  std::uint64_t nextId = 1;
  for (std::size_t r = 0; r < dataSet.RowCount(); ++r) {
    const TRow& row = dataSet.Rows()[r];
    TRow values(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!source[i]) continue;
      if (*source[i] >= row.size()) Fail(data_messages::DataSetRowTooShort(r + 1));
      values[i] = WithContext([&] { return TableContext() + ", " + data_messages::RowContext(r + 1); },
                              [&] { return CoerceToField(fields[i], row[*source[i]]); });
    }
    records.push_back({nextId++, std::move(values)});
  }
  FFields = fields;
  FRecords = std::move(records);
  FNextId = nextId;
  FLog.clear();
  FBuffer.clear();
  // Must come before First, which throws in Edit or Insert state; loading during an edit drops
  // that edit.
  FState = TDataSetState::Browse;
  First();
}

TDataSet TMemTable::ToDataSet() const {
  TDataSet dataSet(FFields);
  for (const TRecord& record : FRecords) dataSet.AddRow(record.Values);
  return dataSet;
}

void TMemTable::First() {
  CheckBrowsing();
  FCurrent = 0;
  FEof = FRecords.empty();
}

void TMemTable::Next() {
  CheckBrowsing();
  // On the last row only Eof changes: with 3 rows and FCurrent 2, 3 < 3 fails and Value still
  // reads the third row. Adding 1 on the left avoids size() - 1, which would wrap around on an
  // empty table.
  if (FCurrent + 1 < FRecords.size()) {
    ++FCurrent;
    FEof = false;
  } else {
    FEof = true;
  }
}

void TMemTable::Last() {
  CheckBrowsing();
  FCurrent = FRecords.empty() ? 0 : FRecords.size() - 1;
  FEof = FRecords.empty();
}

std::size_t TMemTable::RecNo() const {
  // The new row will be stored last, so with 3 rows this gives 4, although FCurrent still points
  // at an existing row.
  if (FState == TDataSetState::Insert) return FRecords.size() + 1;
  return FRecords.empty() ? 0 : FCurrent + 1;
}

bool TMemTable::Locate(const std::vector<std::string>& fields, const std::vector<TFieldValue>& values) {
  CheckActive();
  CheckBrowsing();
  if (fields.size() != values.size()) Fail(std::string(data_messages::LocateValues));
  std::vector<std::size_t> indexes;
  TRow wanted;
  // Names and values are all resolved before the search, so an error here leaves the cursor where
  // it was.
  for (std::size_t k = 0; k < fields.size(); ++k) {
    indexes.push_back(FieldIndexOrThrow(fields[k]));
    wanted.push_back(WithContext([&] { return TableContext(); },
                                 [&] { return CoerceToField(FFields[indexes[k]], values[k]); }));
  }
  // With empty lists nothing is compared, and the first row matches.
  const auto matches = [&](const TRecord& record) {
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      if (!SameValue(FFields[indexes[k]].Type, record.Values[indexes[k]], wanted[k])) return false;
    }
    return true;
  };
  const auto found = std::find_if(FRecords.begin(), FRecords.end(), matches);
  if (found == FRecords.end()) return false;
  FCurrent = static_cast<std::size_t>(found - FRecords.begin());
  FEof = false;
  return true;
}

bool TMemTable::Locate(std::string_view field, const TFieldValue& value) {
  return Locate(std::vector<std::string>{std::string(field)}, std::vector<TFieldValue>{value});
}

TMemField TMemTable::FieldByName(std::string_view name) { return TMemField(*this, FieldIndexOrThrow(name)); }

const TFieldValue& TMemTable::Value(std::size_t field) const {
  // Static, because the method returns a reference that must outlive the call.
  static const TFieldValue KNull;
  CheckActive();
  if (field >= FFields.size()) Fail(data_messages::NoFieldNumber(field));
  // Readers see the unposted values; the reference lasts only until Post or Cancel empties the
  // buffer.
  if (FState == TDataSetState::Edit || FState == TDataSetState::Insert) return FBuffer[field];
  return FRecords.empty() ? KNull : FRecords[FCurrent].Values[field];
}

void TMemTable::SetValue(std::size_t field, TFieldValue value) {
  CheckActive();
  if (FState != TDataSetState::Edit && FState != TDataSetState::Insert) {
    Fail(std::string(data_messages::NotEditing));
  }
  if (field >= FFields.size()) Fail(data_messages::NoFieldNumber(field));
  // Coerced before it is assigned, so if that throws the buffer keeps its previous value.
  FBuffer[field] = WithContext([&] { return TableContext(); },
                               [&] { return CoerceToField(FFields[field], std::move(value)); });
}

void TMemTable::Append() {
  CheckActive();
  CheckBrowsing();
  // FCurrent is left alone, so after Cancel the row that was current before is current again.
  FBuffer.assign(FFields.size(), TFieldValue());
  FState = TDataSetState::Insert;
}

void TMemTable::Edit() {
  CheckActive();
  // A second Edit must not refill the buffer, or the values set so far would be lost.
  if (FState != TDataSetState::Browse) return;
  if (FRecords.empty()) Fail(std::string(data_messages::NoRowToEdit));
  FBuffer = FRecords[FCurrent].Values;
  FState = TDataSetState::Edit;
}

void TMemTable::Post() {
  CheckActive();
  if (FState == TDataSetState::Browse) return;
  if (FState == TDataSetState::Insert) {
    FRecords.push_back({FNextId++, std::move(FBuffer)});
    // The entry stores no values: GetDelta reads the row as it stands then, so later edits are
    // included.
    FLog.push_back({FRecords.back().Id, TChangeKind::Insert, {}});
    FCurrent = FRecords.size() - 1;
  } else {
    TRecord& record = FRecords[FCurrent];
    // An edit that changed nothing is not logged, yet the hook below still runs.
    if (!SameRow(record.Values, FBuffer)) {
      // Must come before the move, since it reads the old values from the record and the new ones
      // from FBuffer.
      LogUpdate(record, FBuffer);
      record.Values = std::move(FBuffer);
    }
  }
  FBuffer.clear();
  FState = TDataSetState::Browse;
  FEof = false;
  // Runs last, with the table back in Browse state, so the hook may move the cursor or edit again;
  // a Post of such an edit calls the hook once more.
  if (OnAfterPost) OnAfterPost(*this);
}

void TMemTable::Cancel() {
  if (FState != TDataSetState::Edit && FState != TDataSetState::Insert) return;
  FBuffer.clear();
  FState = TDataSetState::Browse;
}

void TMemTable::Delete() {
  CheckActive();
  if (FState == TDataSetState::Insert) {
    Cancel();
    return;
  }
  // Without this the deleted row's buffer would stay active, and a later Post would write it over
  // the row that takes its place.
  Cancel();
  if (FRecords.empty()) Fail(std::string(data_messages::NoRowToDelete));
  LogDelete(FRecords[FCurrent]);
  FRecords.erase(FRecords.begin() + static_cast<std::ptrdiff_t>(FCurrent));
  // The next row slides into the freed place. Deleting the last of 3 rows leaves FCurrent at 2
  // with size 2, so it steps back to 1.
  if (FCurrent >= FRecords.size()) FCurrent = FRecords.empty() ? 0 : FRecords.size() - 1;
  FEof = FRecords.empty();
}

bool TMemTable::SameRow(const TRow& a, const TRow& b) const {
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    if (!SameValue(FFields[i].Type, a[i], b[i])) return false;
  }
  return true;
}

// The pointer is good only until FLog next grows or shrinks.
TMemTable::TLogEntry* TMemTable::FindLogEntry(std::uint64_t recordId) {
  const auto found = std::find_if(FLog.begin(), FLog.end(), [&](const TLogEntry& e) { return e.RecordId == recordId; });
  return found == FLog.end() ? nullptr : &*found;
}

// A value edited from 5 to 7 logs an update with 5 in Original; a further edit to 9 leaves the
// entry alone, and one back to 5 erases it.
void TMemTable::LogUpdate(const TRecord& before, const TRow& after) {
  TLogEntry* entry = FindLogEntry(before.Id);
  if (!entry) {
    FLog.push_back({before.Id, TChangeKind::Update, before.Values});
  } else if (entry->Kind == TChangeKind::Update && SameRow(entry->Original, after)) {
    FLog.erase(FLog.begin() + (entry - FLog.data()));
  }
}

void TMemTable::LogDelete(const TRecord& record) {
  TLogEntry* entry = FindLogEntry(record.Id);
  if (!entry) {
    FLog.push_back({record.Id, TChangeKind::Delete, record.Values});
  } else if (entry->Kind == TChangeKind::Insert) {
    FLog.erase(FLog.begin() + (entry - FLog.data()));
  } else {
    // Original stays as first logged, so the key sent is the one from before any update.
    entry->Kind = TChangeKind::Delete;
  }
}

TChange TMemTable::ChangeOf(const TLogEntry& entry, const TRow* current) const {
  TChange change;
  change.Kind = entry.Kind;
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    const TFieldDef& field = FFields[i];
    switch (entry.Kind) {
      case TChangeKind::Insert: change.New.push_back({field.Name, (*current)[i]}); break;
      case TChangeKind::Update: {
        const bool changed = !SameValue(field.Type, entry.Original[i], (*current)[i]);
        // With key ID 5 and NAME changed from A to B, Old gets ID 5 and NAME A, and New gets only
        // NAME B. A changed key lands in both.
        if (field.Key || changed) change.Old.push_back({field.Name, entry.Original[i]});
        if (changed) change.New.push_back({field.Name, (*current)[i]});
        break;
      }
      case TChangeKind::Delete:
        if (field.Key) change.Old.push_back({field.Name, entry.Original[i]});
        break;
    }
  }
  return change;
}

std::vector<TFieldDef> TMemTable::FieldsNamedBy(const std::vector<TChange>& changes) const {
  std::vector<bool> named(FFields.size(), false);
  for (const TChange& change : changes) {
    for (const auto* values : {&change.Old, &change.New}) {
      // Dereferenced without a check, because ChangeOf took these names from FFields.
      for (const TNamedValue& value : *values) named[*FieldIndex(value.Field)] = true;
    }
  }
  std::vector<TFieldDef> fields;
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    if (named[i]) fields.push_back(FFields[i]);
  }
  return fields;
}

TDelta TMemTable::GetDelta() const {
  const bool hasKey = std::any_of(FFields.begin(), FFields.end(), [](const TFieldDef& f) { return f.Key; });
  std::unordered_map<std::uint64_t, std::size_t> indexById;
  for (std::size_t i = 0; i < FRecords.size(); ++i) indexById[FRecords[i].Id] = i;
  TDelta delta;
  for (const TLogEntry& entry : FLog) {
    // Inserts need no key, as they do not have to point at an existing row.
    if (!hasKey && entry.Kind != TChangeKind::Insert) {
      Fail(std::string(data_messages::NoKeyField));
    }
    // The lookup finds its row because LogDelete erases an insert entry and turns an update entry
    // into a delete.
    const TRow* current = entry.Kind == TChangeKind::Delete ? nullptr : &FRecords[indexById.at(entry.RecordId)].Values;
    delta.Changes.push_back(ChangeOf(entry, current));
  }
  delta.Fields = FieldsNamedBy(delta.Changes);
  return delta;
}

// An inserted row now counts as stored: deleting it later logs a delete.
void TMemTable::CommitUpdates() { FLog.clear(); }

void TMemTable::CancelUpdates() {
  // Leaves Edit or Insert state first, otherwise First below would throw.
  Cancel();
  for (const TLogEntry& entry : FLog) {
    const auto record = std::find_if(FRecords.begin(), FRecords.end(),
                                     [&](const TRecord& r) { return r.Id == entry.RecordId; });
    switch (entry.Kind) {
      case TChangeKind::Insert: FRecords.erase(record); break;
      case TChangeKind::Update: record->Values = entry.Original; break;
      // Joins at the end under its old id; the sort after the loop moves it back to its place.
      case TChangeKind::Delete: FRecords.push_back({entry.RecordId, entry.Original}); break;
    }
  }
  FLog.clear();
  SortRecordsById();
  if (Active()) First();
}

// Rows only ever join at the end, so the order of their ids is their original order.
void TMemTable::SortRecordsById() {
  std::sort(FRecords.begin(), FRecords.end(), [](const TRecord& a, const TRecord& b) { return a.Id < b.Id; });
}

}  // namespace korvane
