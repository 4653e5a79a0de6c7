#pragma once
// An ordered list of named datasets, as a remote method returns it, and its JSON wire form
// {"name":{"fields":[…],"rows":[[…],…]},…} (docs/protocol.md).

#include "platform/data/DataSet.h"
#include "platform/data/NamedList.h"
#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"

#include <string_view>

namespace korvane {

using TNamedDataSet = TNamed<TDataSet>;

class TDataSetList : public TNamedList<TDataSet> {
public:
  // As Find; throws EDataError "Dataset 'NAME' not found in the dataset list" when absent.
  const TDataSet& FindOrThrow(std::string_view name) const;
  // The first dataset; throws EDataError when the list is empty.
  const TDataSet& First() const;

  // The wire form written as text, without a value tree: the bytes ToJson().ToString()
  // gives. Throws EDataError when a value does not fit its field (see ValueToJson).
  void WriteJson(TJsonStreamWriter& out) const;
  TJsonValue ToJson() const;
  // What WriteJson writes, for a remote method's result.
  static constexpr TJsonValue::TKind WrittenKind = TJsonValue::TKind::Object;
  // Throws EDataError naming the dataset, row and field for malformed input.
  static TDataSetList FromJson(const TJsonValue& json);
};

}  // namespace korvane
