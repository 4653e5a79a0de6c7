#pragma once
// korvane --check-config: the configuration test of an administrator (like nginx -t).
// Reads and checks config.ini as the server does before it serves, then goes through the
// steps of a remote call's first database access on every alias (TryCallSteps) and checks
// that every user's database alias exists, saying what failed.

#include <filesystem>
#include <ostream>

namespace korvane {

// One line per finding on `out`; 0 when everything works, 1 otherwise.
int CheckConfiguration(const std::filesystem::path& config, std::ostream& out);

}  // namespace korvane
