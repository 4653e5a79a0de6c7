#pragma once
// An ordered list of named change logs, as the client sends it to ApplyChanges, and its
// JSON wire form {"name":{"fields":[…],"changes":[…]},…} (docs/protocol.md).

#include "platform/data/Delta.h"
#include "platform/data/NamedList.h"
#include "platform/json/JsonValue.h"

#include <string_view>

namespace korvane {

using TNamedDelta = TNamed<TDelta>;

class TDeltaList : public TNamedList<TDelta> {
public:
  // As Find; throws EDataError "Delta 'NAME' not found in the delta list" when absent.
  const TDelta& FindOrThrow(std::string_view name) const;

  // Throws EDataError for a change that names a field missing from the delta's fields
  // or a value that does not fit its field. A list given up moves its texts into the JSON.
  TJsonValue ToJson() const&;
  TJsonValue ToJson() &&;
  // Throws EDataError naming the delta, change and field for malformed input: an unknown
  // kind, a change of the wrong shape (an insert with "old", an update without "new",
  // an update or delete without a key field's old value), an unknown field, a value of
  // the wrong kind.
  static TDeltaList FromJson(const TJsonValue& json);
  // The same, its texts moved out of the JSON value, which is left in pieces.
  static TDeltaList FromJson(TJsonValue&& json);
};

}  // namespace korvane
