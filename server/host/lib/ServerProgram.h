#pragma once
// What the two server programs share: korvane (headless, the configuration test) and
// korvane-window (the control window), which korvane starts when it is run without
// --headless.

#include "server/host/lib/ServerHost.h"
#include "server/host/lib/WebModuleUnit1.h"

#include <filesystem>
#include <optional>

namespace korvane {

// What each server program does first: the freed memory kept by the allocator bounded, and
// a write to a closed connection an error rather than the end of the process.
void PrepareServerProcess();

// The folder of the running program; empty when it cannot be told.
std::filesystem::path ProgramFolder();

// The page templates: ./templates when the working directory has them; else beside the
// program (a build tree); else where the package installs them, ../share/korvane/templates
// from the program's folder (/usr/share/korvane/templates for /usr/bin/korvane).
std::filesystem::path TemplatesFolder();

// The web module over the working directory.
TWebModule1 MakeWebModule();

// The settings a program serves with: read and checked (LoadServerSettings), the log
// levels applied, `port` over [Listener] Port. Nothing, with an error line, when the file
// cannot be used.
std::optional<THostSettings> SettingsToServe(const std::filesystem::path& config, std::optional<int> port);

// The start-up line: the version, the settings file and its database aliases.
void LogServerStart(const std::filesystem::path& config);

}  // namespace korvane
