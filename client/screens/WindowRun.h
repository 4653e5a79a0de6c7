#pragma once
// The desktop window's run: the application object (which shows any error that escapes an
// event handler with the cleaned text), the main window, the message loop, and at the end
// the wait for every worker before the application object goes.

#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

// How the window starts. Without a login it opens on the login page; with one (the demo
// does) it fills the custom server settings and the user, and logs on at once.
struct TWindowOptions {
  std::string DefaultServer = "localhost";  // the host of the built-in server setting
  struct TLogin {
    std::string Server;
    std::string Port;
    std::string User;
    std::string Password;
  };
  std::optional<TLogin> Login;
};

// The window's options from the command line (--server HOST:PORT --user NAME
// --password-file FILE, all three or none), the environment (EKORVANE_SERVER_HOST) and the
// client settings file (key "app_server_host"). Throws std::runtime_error with a message
// for a bad option or an unreadable password file.
TWindowOptions WindowOptions(int argc, char** argv, const std::filesystem::path& settingsFile);

// Runs the window to its end; the program's exit status.
int RunWindow(int argc, char** argv, const TWindowOptions& options);

}  // namespace korvane
