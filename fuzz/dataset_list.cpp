// The dataset-list reader (TDataSetList::FromJson) on any JSON text: it accepts or throws
// EDataError, and what it accepts round trips through ToJson (DataCompare.h).

#include "fuzz/DataCompare.h"
#include "platform/data/DataSetList.h"

using namespace korvane;

namespace {

bool SameDataSetLists(const TDataSetList& a, const TDataSetList& b) {
  if (a.Size() != b.Size()) return false;
  for (std::size_t i = 0; i < a.Size(); ++i) {
    const TNamedDataSet& left = a.Items()[i];
    const TNamedDataSet& right = b.Items()[i];
    if (left.Name != right.Name || !fuzz::SameFieldDefs(left.Value.Fields(), right.Value.Fields()) ||
        left.Value.Rows() != right.Value.Rows())
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::CheckWireListRoundTrip<TDataSetList>(fuzz::Text(data, size), SameDataSetLists);
  return 0;
}
