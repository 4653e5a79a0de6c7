// The client's memory table (TMemTable) under any sequence of edits, and the delta it
// builds (GetDelta). The input is a program: the rows to load, then one operation per
// byte (append, edit, set a value, post, cancel, delete, move, commit, cancel updates,
// locate) with the values it needs. Keys stay unique: the program only ever gives a row a
// key no other row had. After every operation:
// - the delta applied to the rows as loaded or last committed gives the rows now (an
//   update or delete finds its row by the key in its "old" values, which must hold);
// - the delta written as a delta list reads back equal, and the same bytes again;
// - a posted edit keeps every value it set (a decimal by its value: 20.0 over 20.00 may
//   stay 20.00, but a different number is never lost);
// - CancelUpdates brings back the rows as they were.

#include "fuzz/DataCompare.h"
#include "platform/data/DataSetList.h"
#include "platform/data/DeltaList.h"
#include "platform/data/FieldValue.h"
#include "platform/data/MemTable.h"

#include <array>
#include <cmath>
#include <cstring>

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

const std::vector<TFieldDef>& TableFields() {
  static const std::vector<TFieldDef> fields = {
      {"ID", TFieldType::Decimal, 0, true, true}, {"QTD", TFieldType::Integer},
      {"PESO", TFieldType::Float},                {"DATA", TFieldType::DateTime},
      {"NOME", TFieldType::String, 10},           {"COD", TFieldType::FixedString, 3},
      {"BIN", TFieldType::Blob},                  {"VAL", TFieldType::Decimal},
  };
  return fields;
}
constexpr std::size_t KeyField = 0;

// Reads the program's bytes; past the end every read gives zeros.
class TProgram {
public:
  explicit TProgram(std::string_view bytes) : FBytes(bytes) {}
  bool AtEnd() const { return FBytes.empty(); }
  std::uint8_t Byte() { return fuzz::TakeByte(FBytes); }
  template <class T>
  T Raw() {
    std::array<char, sizeof(T)> buffer{};
    for (char& c : buffer) c = static_cast<char>(Byte());
    T value;
    std::memcpy(&value, buffer.data(), sizeof(T));
    return value;
  }
  std::string Bytes(std::size_t most) {
    const std::size_t count = std::min<std::size_t>(Byte() % (most + 1), FBytes.size());
    std::string bytes(FBytes.substr(0, count));
    FBytes.remove_prefix(count);
    return bytes;
  }

private:
  std::string_view FBytes;
};

// Decimal texts whose values are close, equal in another form, or far apart.
constexpr std::string_view DecimalForms[] = {
    "20", "20.0", "20.00", "-0", "0.0", "0", "1e2", "100", "1E+2", "0.1", "1e-1",
    "12345678901234567890123456789012345678", "12345678901234567890123456789012345679",
    "1.2345678901234567890123456789012345678e37", "9007199254740993", "9007199254740992",
    "-245.50", "245.5", "1e400", "1e500", "1e-400", "2e-400",
};

// Text of printable ASCII with now and then a two-byte letter: the text a user types.
std::string UserText(TProgram& program) {
  std::string text;
  for (const char c : program.Bytes(12)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xF0) text += "\xC3\xA7";  // ç
    else text += static_cast<char>(0x20 + byte % 0x5F);
  }
  return text;
}

TFieldValue ValueFor(const TFieldDef& field, TProgram& program) {
  switch (program.Byte() % 8) {
    case 0: return {};
    case 1: return program.Byte() % 2 ? std::int64_t(program.Byte()) - 128 : program.Raw<std::int64_t>();
    case 2: {
      // What a user types or JSON brings is finite; a float field takes NaN too, but no
      // wire form has one, so its delta could not be sent anyway.
      const double real = program.Raw<double>();
      return std::isfinite(real) ? real : 0.25;
    }
    case 3: return std::string(DecimalForms[program.Byte() % std::size(DecimalForms)]);
    case 4: return TDateTime::FromMilliseconds(std::int64_t{program.Raw<std::uint32_t>() % 5000000} * 60000);
    case 5: return TDateTime::FromMilliseconds(std::int64_t{45000} * 86400000).ToWireText();
    default: return field.Type == TFieldType::Blob ? program.Bytes(8) : UserText(program);
  }
}

bool SameExactly(const TFieldDef& field, const TFieldValue& a, const TFieldValue& b) {
  const auto* textA = std::get_if<std::string>(&a);
  const auto* textB = std::get_if<std::string>(&b);
  if (field.Type == TFieldType::Decimal && textA && textB) {
    const auto plainA = fuzz::PlainDecimal(*textA);
    const auto plainB = fuzz::PlainDecimal(*textB);
    if (plainA && plainB) return *plainA == *plainB;
  }
  return SameValue(field.Type, a, b);
}

bool SameRows(const std::vector<TRow>& a, const std::vector<TRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t r = 0; r < a.size(); ++r)
    for (std::size_t i = 0; i < TableFields().size(); ++i)
      if (!SameValue(TableFields()[i].Type, a[r][i], b[r][i])) return false;
  return true;
}

std::string Shown(const std::vector<TRow>& rows) {
  TDataSet dataSet(TableFields());
  for (const TRow& row : rows) dataSet.AddRow(row);
  TDataSetList list;
  list.Add("rows", dataSet);
  try {
    return list.ToJson().ToString();
  } catch (const std::exception& error) {
    return error.what();
  }
}

std::size_t RowOfKey(const std::vector<TRow>& rows, const TFieldValue& key) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (SameValue(TFieldType::Decimal, rows[r][KeyField], key)) return r;
  Mismatch("an update or delete names a key no row has", ValueToText(key));
}

// The rows as loaded or last committed, with the delta applied.
std::vector<TRow> Applied(std::vector<TRow> rows, const TDelta& delta) {
  const auto index = [](const std::string& name) { return *FindField(TableFields(), name); };
  for (const TChange& change : delta.Changes) {
    if (change.Kind == TChangeKind::Insert) {
      TRow row(TableFields().size());
      for (const TNamedValue& value : change.New) row[index(value.Field)] = value.Value;
      rows.push_back(std::move(row));
      continue;
    }
    const TFieldValue* key = change.OldValue(TableFields()[KeyField].Name);
    if (!key) Mismatch("an update or delete without its key", std::string(ChangeKindName(change.Kind)));
    const std::size_t r = RowOfKey(rows, *key);
    for (const TNamedValue& old : change.Old) {
      const std::size_t i = index(old.Field);
      if (!SameValue(TableFields()[i].Type, rows[r][i], old.Value))
        Mismatch("an old value is not the row's value before the change", old.Field, ValueToText(old.Value));
    }
    if (change.Kind == TChangeKind::Delete) {
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(r));
      continue;
    }
    for (const TNamedValue& value : change.New) rows[r][index(value.Field)] = value.Value;
  }
  return rows;
}

void CheckDeltaWireForm(const TDelta& delta) {
  TDeltaList list;
  list.Add("tFuzz", delta);
  std::string written;
  try {
    written = list.ToJson().ToString();
  } catch (const std::exception& error) {
    Mismatch(std::string("the table's delta cannot be written: ") + error.what(), "");
  }
  const TDeltaList again = TDeltaList::FromJson(TJsonValue::Parse(written));
  if (!fuzz::SameFieldDefs(again.Items()[0].Value.Fields, delta.Fields) || again.Items()[0].Value.Changes != delta.Changes)
    Mismatch("the table's delta reads back otherwise", written, again.ToJson().ToString());
  if (again.ToJson().ToString() != written) Mismatch("the delta written twice differs", written);
}

class TSession {
public:
  explicit TSession(TProgram& program) : FProgram(program), FTable("tFuzz", TableFields()) {}

  void Load() {
    TDataSet dataSet(TableFields());
    for (std::size_t r = FProgram.Byte() % 4; r > 0; --r) {
      TRow row(TableFields().size());
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = i == KeyField ? FreshKey() : ValueFor(TableFields()[i], FProgram);
      dataSet.AddRow(std::move(row));
    }
    try {
      FTable.LoadFrom(dataSet);
    } catch (const EDataError&) {
      FTable.Open();
    }
    FBase = FTable.ToDataSet().Rows();
  }

  void Step() {
    try {
      Operate(FProgram.Byte() % 12);
    } catch (const EDataError&) {
      // A refused operation (a value that does not fit, a move while editing) changes nothing.
    }
    CheckDelta();
  }

private:
  TFieldValue FreshKey() {
    const std::string number = std::to_string(++FLastKey);
    switch (FProgram.Byte() % 3) {
      case 0: return number;
      case 1: return number + ".00";
      default: return number + "e0";
    }
  }

  void SetValue(std::size_t field, TFieldValue value) {
    FTable.SetValue(field, std::move(value));
    FEdited[field] = FTable.Value(field);
  }

  void Operate(std::uint8_t operation) {
    switch (operation) {
      case 0:
        FTable.Append();
        FEdited = TRow(TableFields().size());
        SetValue(KeyField, FreshKey());
        break;
      case 1: {
        const bool browsing = FTable.State() == TDataSetState::Browse;
        FTable.Edit();
        if (browsing) FEdited = FTable.ToDataSet().Rows()[FTable.RecNo() - 1];
        break;
      }
      case 2: {
        const std::size_t field = FProgram.Byte() % TableFields().size();
        SetValue(field, field == KeyField ? FreshKey() : ValueFor(TableFields()[field], FProgram));
        break;
      }
      case 3: Post(); break;
      case 4: FTable.Cancel(); break;
      case 5: FTable.Delete(); break;
      case 6: FTable.First(); break;
      case 7: FTable.Next(); break;
      case 8: FTable.Last(); break;
      case 9:
        FTable.CommitUpdates();
        FBase = FTable.ToDataSet().Rows();
        break;
      case 10:
        FTable.CancelUpdates();
        if (!SameRows(FTable.ToDataSet().Rows(), FBase))
          Mismatch("CancelUpdates does not bring the rows back", Shown(FBase), Shown(FTable.ToDataSet().Rows()));
        break;
      default: {
        const auto rows = FTable.ToDataSet().Rows();
        if (!rows.empty()) (void)FTable.Locate(TableFields()[KeyField].Name, rows[FProgram.Byte() % rows.size()][KeyField]);
        break;
      }
    }
  }

  void Post() {
    const bool editing = FTable.State() == TDataSetState::Edit || FTable.State() == TDataSetState::Insert;
    FTable.Post();
    if (!editing) return;
    const TRow posted = FTable.ToDataSet().Rows()[FTable.RecNo() - 1];
    for (std::size_t i = 0; i < posted.size(); ++i) {
      if (!SameExactly(TableFields()[i], posted[i], FEdited[i]))
        Mismatch("a posted row lost a value that was set: " + TableFields()[i].Name, ValueToText(FEdited[i]),
                 ValueToText(posted[i]));
    }
  }

  void CheckDelta() {
    const TDelta delta = FTable.GetDelta();
    const std::vector<TRow> expected = Applied(FBase, delta);
    const std::vector<TRow> now = FTable.ToDataSet().Rows();
    if (!SameRows(expected, now)) Mismatch("the delta applied to the loaded rows does not give the rows now", Shown(expected), Shown(now));
    CheckDeltaWireForm(delta);
  }

  TProgram& FProgram;
  TMemTable FTable;
  std::vector<TRow> FBase;
  TRow FEdited;
  std::uint64_t FLastKey = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TProgram program(fuzz::Text(data, size));
  TSession session(program);
  session.Load();
  for (int steps = 0; steps < 64 && !program.AtEnd(); ++steps) session.Step();
  return 0;
}
