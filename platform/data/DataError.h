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

// Runs fn; an error it raises comes back as EDataError with "context: " in front. The
// context is a function that makes the text, so that it is made only when fn fails (the
// callers run once per row or per field value).
template <typename TContext, typename TFn>
decltype(auto) WithContext(TContext&& context, TFn&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    throw EDataError(std::string(context()) + ": " + e.what());
  }
}

}  // namespace korvane
