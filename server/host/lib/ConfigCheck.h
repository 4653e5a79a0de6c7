#pragma once
// korvane --check-config: the configuration test of an administrator (like nginx -t).
// Reads and checks config.ini as the server does before it serves, then goes through the
// steps of a remote call's first database access on every alias (TryCallSteps) and checks
// that every user's database alias exists, saying what failed.

#include "server/host/lib/HealthCheck.h"

#include <filesystem>
#include <optional>
#include <ostream>

namespace korvane {

// One line per finding on `out`; 0 when everything works, 1 otherwise. With a login, also
// that caller's whole login: the users-table row, the database login, the role (its
// password, which the users-connection account cannot try), the language block, a ping.
int CheckConfiguration(const std::filesystem::path& config, std::ostream& out,
                       const std::optional<TCheckLogin>& login = std::nullopt);

}  // namespace korvane
