/*
 * Looks bound values up by a linear scan that ignores letter case, so of two parameters with the
 * same name the first in the list wins.
 */
#include "platform/db/DbParams.h"

#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"

#include <algorithm>
#include <utility>

namespace korvane {

const TDbParam* FindParam(const TDbParams& params, std::string_view name) {
  const auto found = std::find_if(params.begin(), params.end(),
                                  [&](const TDbParam& param) { return EqualsNoCase(param.Name, name); });
  return found == params.end() ? nullptr : &*found;
}

TDbParam* FindParam(TDbParams& params, std::string_view name) {
  // Without as_const this overload would call itself forever; the cast only restores the access
  // the caller already had.
  return const_cast<TDbParam*>(FindParam(std::as_const(params), name));
}

const TDbParamValue& RequiredParam(const TDbParams& params, std::string_view name) {
  if (const TDbParam* param = FindParam(params, name)) return param->Value;
  throw EDbError(db_messages::NoParameterValue(name));
}

}  // namespace korvane
