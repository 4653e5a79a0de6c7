#pragma once
// An ordered list of named datasets, as a remote method returns it, and its JSON wire form
// {"name":{"fields":[…],"rows":[[…],…]},…} (docs/protocol.md).

#include "platform/data/DataSet.h"
#include "platform/json/JsonValue.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct TNamedDataSet {
  std::string Name;
  TDataSet DataSet;
};

class TDataSetList {
public:
  // Appends the dataset under the name; returns the stored dataset.
  TDataSet& Add(std::string name, TDataSet dataSet);

  // The first dataset stored under exactly that name (letter case counts), or nullptr.
  const TDataSet* Find(std::string_view name) const;
  // As Find; throws EDataError "Dataset 'NAME' not found in the dataset list" when absent.
  const TDataSet& FindOrThrow(std::string_view name) const;
  // The first dataset; throws EDataError when the list is empty.
  const TDataSet& First() const;

  const std::vector<TNamedDataSet>& Items() const { return FItems; }
  std::size_t Size() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }

  // Throws EDataError when a value does not fit its field (see ValueToJson).
  TJsonValue ToJson() const;
  // Throws EDataError naming the dataset, row and field for malformed input.
  static TDataSetList FromJson(const TJsonValue& json);

private:
  std::vector<TNamedDataSet> FItems;
};

}  // namespace korvane
