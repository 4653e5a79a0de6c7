#pragma once
// Small helpers shared by the data tests.

#include "platform/data/DataError.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::test {

// The message of the EDataError that fn raises, or "(no error)".
template <typename TFn>
std::string DataErrorOf(TFn&& fn) {
  try {
    fn();
  } catch (const EDataError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace korvane::test
