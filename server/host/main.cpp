// korvane: the application server. With --headless it serves at once until SIGINT or
// SIGTERM (SIGHUP reloads); --check-config tests the configuration; without either it
// starts the control window, korvane-window, which has a package of its own so that the
// server alone needs no widget toolkit.

#include "KorvaneVersion.h"
#include "platform/common/FreedMemory.h"
#include "platform/common/Signals.h"
#include "server/host/lib/ConfigCheck.h"
#include "server/host/lib/HeadlessRun.h"
#include "server/host/lib/ServerLog.h"
#include "server/host/lib/ServerProgram.h"

#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int ExitUsage = 2;  // a bad command line

// A payload of tens of megabytes is built on whichever thread serves its call: each thread's
// arena may keep this much of what it freed, and blocks this large come from the system and
// go back to it whole.
constexpr std::size_t FreedMemoryKeptPerArena = 1024 * 1024;
constexpr std::size_t OwnMappingBytes = 4 * 1024 * 1024;
constexpr const char* WindowProgram = "korvane-window";

// Replaces this process with the control window, given the same arguments; returns only
// when it cannot be started.
int RunWindowProgram(char** argv) {
  const fs::path window = korvane::ProgramFolder() / WindowProgram;
  std::error_code error;
  if (!fs::exists(window, error)) {
    std::cerr << "korvane: the control window is not installed (" << window.string()
              << "; it is the package korvane-window). Run korvane --headless to serve without it.\n";
    return 1;
  }
  const std::string path = window.string();
  argv[0] = const_cast<char*>(path.c_str());
#ifdef _WIN32
  _execv(path.c_str(), argv);
#else
  execv(path.c_str(), argv);
#endif
  std::cerr << "korvane: cannot start " << path << ": " << std::strerror(errno) << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  korvane::LimitFreedMemoryKept(FreedMemoryKeptPerArena, OwnMappingBytes);
  korvane::IgnoreBrokenPipes();
  CLI::App app{"Korvane application server: the listener alone with --headless, else the control window"};
  app.set_version_flag("--version", std::string("korvane ") + std::string(korvane::KorvaneServerVersion));
  bool headless = false;
  bool checkConfig = false;
  std::optional<int> port;
  std::string config = "config.ini";
  app.add_flag("--headless", headless, "Serve at once without a window, until SIGINT or SIGTERM (SIGHUP reloads)");
  app.add_flag("--check-config", checkConfig,
               "Check the configuration file and log in to every database alias as a call would; exit status 0 "
               "when everything works, 1 otherwise");
  std::string checkLogin, checkPasswordFile;
  auto* loginOption = app.add_option("--login", checkLogin,
                                     "With --check-config: a caller's e-mail whose whole login is tried too (the role's "
                                     "password included)");
  auto* passwordOption =
      app.add_option("--password-file", checkPasswordFile, "With --login: the file whose first line is its password");
  loginOption->needs(passwordOption);
  passwordOption->needs(loginOption);
  app.add_option("--port", port, "Listener port (0: a free one); default [Listener] Port, else 8080")
      ->check(CLI::Range(0, 65535));
  app.add_option("--config", config, "Configuration file")->capture_default_str();
  app.footer("Without --headless or --check-config it starts the control window (korvane-window).\n"
             "Settings, signals and files: korvane(1) and /usr/share/doc/korvane/operations.md");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);  // prints the help, the version or what is wrong
    return code == 0 ? 0 : ExitUsage;
  }

  korvane::StartServerLog();
  if (checkConfig) {
    std::optional<korvane::TCheckLogin> login;
    if (!checkLogin.empty()) {
      try {
        login = korvane::TCheckLogin::FromPasswordFile(checkLogin, checkPasswordFile);
      } catch (const std::runtime_error& error) {
        std::cerr << "korvane: " << error.what() << "\n";
        return ExitUsage;
      }
    }
    return korvane::CheckConfiguration(config, std::cout, login);
  }
  if (!headless) return RunWindowProgram(argv);

  std::optional<korvane::THostSettings> settings = korvane::SettingsToServe(config, port);
  if (!settings) return 1;
  korvane::BlockControlSignals();  // before any thread starts
  korvane::TServerContainer1 container(config);
  korvane::LogServerStart(config);
  return korvane::RunHeadless(container, std::move(*settings), korvane::MakeWebModule(), config);
}
