#pragma once
// Valid stage bodies built from the layouts: examples for users, and the starting point of
// the tests and benchmarks that break or post them.

#include <cstddef>
#include <cstdint>

#include "platform/json/JsonValue.h"
#include "tools/traceability-sandbox/lib/StageLayouts.h"

namespace korvane::sandbox {

struct TSampleShape {
  std::size_t Objects = 1;      // objects in a whole-array body
  std::size_t ListLength = 2;   // elements in every list whose length is free
  std::int64_t FirstIdPk = 1;   // id_pk of the first object; the next ones count up
};

// One stage object whose campo_livre.id_pk is idPk.
TJsonValue BuildSampleObject(const TStageLayout& stage, std::int64_t idPk, std::size_t listLength = 2);
// What the client posts in one request: an array for the whole-array stages, one object otherwise.
TJsonValue BuildSampleBody(const TStageLayout& stage, const TSampleShape& shape = {});

}  // namespace korvane::sandbox
