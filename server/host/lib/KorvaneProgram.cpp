/*
 * Reads the command line and takes one of three paths: the configuration check, the control
 * window, or serving without a window. The check wins when --headless is given as well, and the
 * window is what remains when neither flag is set. Serving loads the settings first, then blocks
 * the control signals, then builds the container, and hands them on to RunHeadless, whose result
 * is the exit status. The window path replaces the process, so it comes back with a status only
 * when the start failed.
 */
#include "server/host/lib/KorvaneProgram.h"

#include "KorvaneVersion.h"
#include "platform/common/CommandLine.h"
#include "server/common/Messages.h"
#include "server/host/lib/ConfigCheck.h"
#include "server/host/lib/HeadlessRun.h"
#include "server/host/lib/ServerLog.h"
#include "server/host/lib/ServerProgram.h"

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

namespace korvane {

namespace {

namespace fs = std::filesystem;

constexpr const char* WindowProgram = "korvane-window";

// Replaces this process with the control window, given the same arguments; returns only
// when it cannot be started.
int StartControlWindow(char** argv) {
  const fs::path window = ProgramFolder() / WindowProgram;
  // With an error code exists() does not throw: a folder that cannot be read counts as a window
  // that is not installed.
  std::error_code error;
  if (!fs::exists(window, error)) {
    std::cerr << server_messages::WindowNotInstalled(window.string()) << "\n";
    return 1;
  }
  // Must stay alive until the exec call, because argv[0] points into its buffer.
  const std::string path = window.string();
  argv[0] = const_cast<char*>(path.c_str());
#ifdef _WIN32
  _execv(path.c_str(), argv);
#else
  execv(path.c_str(), argv);
#endif
  // A successful exec does not return, so reaching this line means that it failed and errno says
  // why.
  std::cerr << server_messages::CannotStart(path, std::strerror(errno)) << "\n";
  return 1;
}

}  // namespace

int RunKorvaneProgram(int argc, char** argv) {
  PrepareServerProcess();
  CLI::App app{"Korvane application server: the listener alone with --headless, else the control window"};
  app.set_version_flag("--version", std::string("korvane ") + std::string(KorvaneServerVersion));
  bool headless = false;
  bool checkConfig = false;
  // Empty means that --port was not given, which differs from --port 0, a request for a free port.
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
  // Each option needs the other, so the parser refuses a login without its password file and a
  // file without its login.
  loginOption->needs(passwordOption);
  passwordOption->needs(loginOption);
  app.add_option("--port", port, "Listener port (0: a free one); default [Listener] Port, else 8080")
      ->check(CLI::Range(0, 65535));
  app.add_option("--config", config, "Configuration file")->capture_default_str();
  app.footer("Without --headless or --check-config it starts the control window (korvane-window).\n"
             "Settings, signals and files: korvane(1) and /usr/share/doc/korvane/operations.md");
  if (const std::optional<int> exit = ParseCommandLine(app, argc, argv)) return *exit;

  StartServerLog();
  if (checkConfig) {
    std::optional<TCheckLogin> login;
    if (!checkLogin.empty()) {
      // The password is read before any database is tried; an unreadable file ends with ExitUsage
      // instead of the result of a check.
      try {
        login = TCheckLogin::FromPasswordFile(checkLogin, checkPasswordFile);
      } catch (const std::runtime_error& error) {
        std::cerr << server_messages::ProgramError(error.what()) << "\n";
        return ExitUsage;
      }
    }
    return CheckConfiguration(config, std::cout, login);
  }
  if (!headless) return StartControlWindow(argv);

  std::optional<THostSettings> settings = SettingsToServe(config, port);
  if (!settings) return 1;
  // A new thread inherits the signal mask of its creator, so blocking here covers the threads
  // started later. Moved further down, a SIGTERM could reach a thread that does not block it and
  // end the process at once.
  BlockControlSignals();  // before any thread starts
  TServerContainer1 container(config);
  LogServerStart(config);
  return RunHeadless(container, std::move(*settings), MakeWebModule(), config);
}

}  // namespace korvane
