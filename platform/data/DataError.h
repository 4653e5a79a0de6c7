#pragma once
// The error every dataset, delta and memory-table operation raises: a plain message that
// names the dataset, row and field concerned.

#include <stdexcept>
#include <string>

namespace korvane {

class EDataError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Runs fn; an error it raises comes back as EDataError with "context: " in front.
template <typename TFn>
decltype(auto) WithContext(const std::string& context, TFn&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    throw EDataError(context + ": " + e.what());
  }
}

}  // namespace korvane
