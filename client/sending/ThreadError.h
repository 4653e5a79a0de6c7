#pragma once
// The message of the error that ended a worker's task, as the screens and the console show it.

#include "client/shell/Messages.h"

#include <exception>
#include <string>

namespace korvane {

// The error's own message; a thrown object that is no std::exception has a fixed one.
inline std::string ThreadErrorMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(MsgErroDesconhecidoNaThread);
  }
}

}  // namespace korvane
