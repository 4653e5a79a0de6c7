// The delta-list reader (TDeltaList::FromJson) on any JSON text: it accepts or throws
// EDataError, what it accepts keeps the shape docs/protocol.md gives each kind of change,
// and it round trips through ToJson (DataCompare.h).

#include "fuzz/DataCompare.h"
#include "platform/data/DeltaList.h"

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

bool SameDeltaLists(const TDeltaList& a, const TDeltaList& b) {
  if (a.Size() != b.Size()) return false;
  for (std::size_t i = 0; i < a.Size(); ++i) {
    const TNamedDelta& left = a.Items()[i];
    const TNamedDelta& right = b.Items()[i];
    if (left.Name != right.Name || !fuzz::SameFieldDefs(left.Value.Fields, right.Value.Fields) ||
        left.Value.Changes != right.Value.Changes)
      return false;
  }
  return true;
}

// An insert has no old values, a delete no new ones, an update changes something, and
// every update or delete names each key field's old value.
void CheckShapes(const TDeltaList& list) {
  for (const TNamedDelta& item : list.Items()) {
    for (const TChange& change : item.Value.Changes) {
      const bool shaped = (change.Kind != TChangeKind::Insert || change.Old.empty()) &&
                          (change.Kind != TChangeKind::Delete || change.New.empty()) &&
                          (change.Kind != TChangeKind::Update || !change.New.empty());
      if (!shaped) Mismatch("a change of the wrong shape was accepted", item.Name);
      if (change.Kind == TChangeKind::Insert) continue;
      for (const TFieldDef& field : item.Value.Fields)
        if (field.Key && !change.OldValue(field.Name)) Mismatch("a change without its key was accepted", item.Name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto list = fuzz::CheckWireListRoundTrip<TDeltaList>(fuzz::Text(data, size), SameDeltaLists))
    CheckShapes(*list);
  return 0;
}
