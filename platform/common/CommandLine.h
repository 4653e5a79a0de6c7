#pragma once
// A program's command line read with CLI11 as every program of the system reads it. Only the
// programs include it; they link CLI11.

#include <CLI/CLI.hpp>

#include <optional>

namespace korvane {

// The exit status of a command line that cannot be read.
inline constexpr int ExitUsage = 2;

// Reads the command line into the app's options. Nothing when the program goes on; else the
// exit status, after CLI11 printed the help, the version or what is wrong (0 for the help
// and the version, ExitUsage for a fault).
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : ExitUsage;
  }
}

}  // namespace korvane
