#pragma once
// An ordered list of named change logs, as the client sends it to ApplyChanges, and its
// JSON wire form {"name":{"fields":[…],"changes":[…]},…} (docs/protocol.md).

#include "platform/data/Delta.h"
#include "platform/json/JsonValue.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct TNamedDelta {
  std::string Name;
  TDelta Delta;
};

class TDeltaList {
public:
  // Appends the delta under the name; returns the stored delta.
  TDelta& Add(std::string name, TDelta delta);

  // The first delta stored under exactly that name (letter case counts), or nullptr.
  const TDelta* Find(std::string_view name) const;
  // As Find; throws EDataError "Delta 'NAME' not found in the delta list" when absent.
  const TDelta& FindOrThrow(std::string_view name) const;

  const std::vector<TNamedDelta>& Items() const { return FItems; }
  std::size_t Size() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }

  // Throws EDataError for a change that names a field missing from the delta's fields
  // or a value that does not fit its field.
  TJsonValue ToJson() const;
  // Throws EDataError naming the delta, change and field for malformed input: an unknown
  // kind, a change of the wrong shape (an insert with "old", an update without "new",
  // an update or delete without a key field's old value), an unknown field, a value of
  // the wrong kind.
  static TDeltaList FromJson(const TJsonValue& json);
  // The same, its texts moved out of the JSON value, which is left in pieces.
  static TDeltaList FromJson(TJsonValue&& json);

private:
  std::vector<TNamedDelta> FItems;
};

}  // namespace korvane
