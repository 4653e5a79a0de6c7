#pragma once
// Checks a stage request body against its layout, key by key, the way the traceability
// service judges what it receives.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/json/JsonValue.h"
#include "tools/traceability-sandbox/lib/StageLayouts.h"

namespace korvane::sandbox {

// At most this many fault lines are reported; a last line then says how many were left out.
inline constexpr std::size_t MaxFaultLines = 50;

// One readable Portuguese line per fault, naming the key by its path
// ("escalas[0].currais[1]: deve ser texto"); empty when the body is valid.
[[nodiscard]] std::vector<std::string> ValidateStageBody(const TStageLayout& stage, const TJsonValue& body);

}  // namespace korvane::sandbox
