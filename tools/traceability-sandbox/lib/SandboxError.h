#pragma once
// The error the sandbox raises when it cannot start or is given a setting it cannot use.

#include <stdexcept>

namespace korvane::sandbox {

class ESandboxError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvane::sandbox
