#pragma once
// Named statement parameters (":empresa" is bound under the name "empresa").

#include "platform/time/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvane {

// A bound value: null, a floating-point or whole number, a text, or a date-time (bound as
// the engine's date-time; milliseconds kept).
using TDbParamValue = std::variant<std::monostate, double, std::int64_t, std::string, TDateTime>;

struct TDbParam {
  std::string Name;  // without the leading ':'; letter case ignored when matched
  TDbParamValue Value;
};

using TDbParams = std::vector<TDbParam>;

// The parameter of that name (letter case ignored), or nullptr.
const TDbParam* FindParam(const TDbParams& params, std::string_view name);
TDbParam* FindParam(TDbParams& params, std::string_view name);
// The value of that name; throws EDbError "No value for parameter :NAME" when there is none.
const TDbParamValue& RequiredParam(const TDbParams& params, std::string_view name);

}  // namespace korvane
