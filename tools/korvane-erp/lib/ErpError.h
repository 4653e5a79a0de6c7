#pragma once
// The failures of korvane-erp; what() is the message shown to the operator.

#include <stdexcept>

namespace korvane::erp {

class EErpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvane::erp
