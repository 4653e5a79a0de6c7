#pragma once
// Puts the process in São Paulo's time zone for the life of the object, so that
// local-to-UTC conversions in a test do not depend on the host.

#include <cstdlib>
#include <optional>
#include <string>

namespace korvane::test {

class TSaoPauloTime {
public:
  TSaoPauloTime() {
    if (const char* previous = std::getenv("TZ")) FPrevious = previous;
    setenv("TZ", "America/Sao_Paulo", 1);
  }
  ~TSaoPauloTime() {
    if (FPrevious) setenv("TZ", FPrevious->c_str(), 1);
    else unsetenv("TZ");
  }
  TSaoPauloTime(const TSaoPauloTime&) = delete;
  TSaoPauloTime& operator=(const TSaoPauloTime&) = delete;

private:
  std::optional<std::string> FPrevious;
};

}  // namespace korvane::test
