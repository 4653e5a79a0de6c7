/*
 * Turns a list of named datasets into its JSON form and back. Writing streams each dataset
 * straight to the writer, fields first and then the rows as plain arrays, so a value is tied to
 * its field by position alone; reading rebuilds the fields first because each row is decoded
 * against them. Both directions wrap their steps in contexts, so an error deep down comes out as
 * "Dataset 'Orders': row 2: has 3 values for 4 fields".
 */
#include "platform/data/DataSetList.h"

#include "platform/data/DataError.h"
#include "platform/data/DataMessages.h"
#include "platform/data/FieldJson.h"

#include <string>

namespace korvane {

namespace {

// Messages count rows from 1, the loops from 0: index 0 is reported as "row 1".
std::string RowContext(std::size_t index) { return data_messages::RowContext(index + 1); }

void WriteRow(TJsonStreamWriter& out, const std::vector<TFieldDef>& fields, const TRow& row) {
  // Checked before the array begins; the loop below indexes the row by field number and would read
  // past the end of a short one.
  if (row.size() != fields.size()) {
    throw EDataError(data_messages::ValueCount(row.size(), fields.size()));
  }
  out.BeginArray();
  for (std::size_t i = 0; i < fields.size(); ++i) out.Value(ValueToJson(fields[i], row[i]));
  out.EndArray();
}

TRow RowFromJson(const std::vector<TFieldDef>& fields, const TJsonValue& json) {
  if (!json.IsArray()) throw EDataError(std::string(data_messages::MustBeArray));
  // With no names in a row, one value too few or too many would leave it unclear which field each
  // belongs to, so the count must match exactly.
  if (json.Size() != fields.size()) {
    throw EDataError(data_messages::ValueCount(json.Size(), fields.size()));
  }
  TRow row;
  row.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) row.push_back(ValueFromJson(fields[i], json.Items()[i]));
  return row;
}

void WriteDataSet(TJsonStreamWriter& out, const TDataSet& dataSet) {
  out.BeginObject();
  // The key text is passed with its quotes and colon already in place.
  out.WrittenKey(R"("fields":)");
  WriteFieldDefs(out, dataSet.Fields());
  out.WrittenKey(R"("rows":)");
  out.BeginArray();
  for (std::size_t r = 0; r < dataSet.RowCount(); ++r) {
    // The context is a function, so its text is made just for a row that fails.
    WithContext([&] { return RowContext(r); }, [&] { WriteRow(out, dataSet.Fields(), dataSet.Rows()[r]); });
  }
  out.EndArray();
  out.EndObject();
}

TDataSet DataSetFromJson(const TJsonValue& json) {
  if (!json.IsObject()) throw EDataError(std::string(data_messages::MustBeObject));
  // Fields must be read before the rows, since RowFromJson needs their types and their number.
  TDataSet dataSet(FieldDefsFromJson(RequiredMember(json, "fields")));
  const TJsonValue& rows = RequiredMember(json, "rows");
  if (!rows.IsArray()) throw EDataError(data_messages::MemberMustBeArray("rows"));
  dataSet.Rows().reserve(rows.Size());
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    dataSet.AddRow(WithContext([&] { return RowContext(r); },
                               [&] { return RowFromJson(dataSet.Fields(), rows.Items()[r]); }));
  }
  return dataSet;
}

std::string DataSetContext(const std::string& name) { return data_messages::DataSetContext(name); }

}  // namespace

const TDataSet& TDataSetList::FindOrThrow(std::string_view name) const {
  if (const TDataSet* dataSet = Find(name)) return *dataSet;
  throw EDataError(data_messages::DataSetNotFound(name));
}

const TDataSet& TDataSetList::First() const {
  // front() on an empty vector is undefined, hence the check.
  if (FItems.empty()) throw EDataError(std::string(data_messages::EmptyDataSetList));
  return FItems.front().Value;
}

void TDataSetList::WriteJson(TJsonStreamWriter& out) const {
  out.BeginObject();
  for (const TNamedDataSet& item : FItems) {
    out.WrittenKey(TJsonStreamWriter::KeyText(item.Name));
    // A throw in here leaves the outer object begun but not ended, so whatever out has received by
    // then is not complete JSON.
    WithContext([&] { return DataSetContext(item.Name); }, [&] { WriteDataSet(out, item.Value); });
  }
  out.EndObject();
}

// Goes through the text that WriteJson produces and parses it again, so the two forms cannot drift
// apart; the price is holding the text and the tree together for a while.
TJsonValue TDataSetList::ToJson() const {
  std::string text;
  {
    // The inner block ends the writer's life before the text is read.
    TJsonStreamWriter out(text);
    WriteJson(out);
  }
  return TJsonValue::Parse(text);
}

TDataSetList TDataSetList::FromJson(const TJsonValue& json) {
  if (!json.IsObject()) throw EDataError(std::string(data_messages::DataSetListNotObject));
  TDataSetList list;
  // A member, not a structured binding: clang before 16 cannot capture one in a lambda.
  for (const TJsonValue::TMember& member : json.Members()) {
    list.Add(member.first, WithContext([&] { return DataSetContext(member.first); },
                                       [&] { return DataSetFromJson(member.second); }));
  }
  return list;
}

}  // namespace korvane
