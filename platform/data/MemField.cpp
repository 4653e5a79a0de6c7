/*
 * Presents one column of a memory table as a field object. It goes through the table pointer and
 * column index on each call, so it reads what the table gives at that moment; the typed readers
 * add the field's name to conversion errors.
 */
#include "platform/data/MemField.h"

#include "platform/data/DataError.h"
#include "platform/data/DataMessages.h"
#include "platform/data/FieldValue.h"
#include "platform/data/MemTable.h"

namespace korvane {

namespace {

template <typename TFn>
auto ReadAs(const TMemField& field, TFn&& read) {
  return WithContext([&] { return data_messages::FieldContext(field.Def().Name); },
                     [&] { return read(field.Value()); });
}

}  // namespace

const TFieldDef& TMemField::Def() const { return FTable->Fields()[FIndex]; }
const TFieldValue& TMemField::Value() const { return FTable->Value(FIndex); }
// Qualified because the plain name would find this member, not the free function.
bool TMemField::IsNull() const { return korvane::IsNull(Value()); }
std::string TMemField::AsString() const { return ReadAs(*this, ValueToText); }
double TMemField::AsFloat() const { return ReadAs(*this, ValueToDouble); }
std::int64_t TMemField::AsInteger() const { return ReadAs(*this, ValueToInt64); }
TDateTime TMemField::AsDateTime() const { return ReadAs(*this, ValueToDateTime); }
void TMemField::SetValue(TFieldValue value) { FTable->SetValue(FIndex, std::move(value)); }
void TMemField::Clear() { FTable->SetValue(FIndex, TFieldValue()); }

}  // namespace korvane
