// korvane: the application server. With --headless it serves at once until SIGINT or
// SIGTERM; otherwise it shows the control window.

#include "KorvaneVersion.h"
#include "platform/common/FreedMemory.h"
#include "platform/common/Signals.h"
#include "platform/db/DbSettings.h"
#include "server/host/lib/ConfigCheck.h"
#include "server/host/lib/FormUnit1.h"
#include "server/host/lib/HeadlessRun.h"
#include "server/host/lib/ServerLog.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QCoreApplication>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr int ExitUsage = 2;  // a bad command line

// A payload of tens of megabytes is built on whichever thread serves its call: each thread's
// arena may keep this much of what it freed, and blocks this large come from the system and
// go back to it whole.
constexpr std::size_t FreedMemoryKeptPerArena = 1024 * 1024;
constexpr std::size_t OwnMappingBytes = 4 * 1024 * 1024;

// The page templates: ./templates when the working directory has them; else beside the
// program (a build tree); else where the package installs them, ../share/korvane/templates
// from the program's folder (/usr/share/korvane/templates for /usr/bin/korvane). Needs the
// application object, which knows where the program is.
fs::path TemplatesFolder() {
  const fs::path program(QCoreApplication::applicationDirPath().toStdU16String());
  for (const fs::path& folder : {fs::current_path() / "templates", program / "templates"})
    if (fs::is_directory(folder)) return folder;
  return (program / ".." / "share" / "korvane" / "templates").lexically_normal();
}

// The web module over the working directory.
korvane::TWebModule1 MakeWebModule() { return korvane::TWebModule1(fs::current_path(), TemplatesFolder()); }

// The start-up line: what runs, from which settings, against which databases.
void LogStart(const fs::path& config) {
  std::string aliases;
  try {
    for (const korvane::TDbAlias& alias : korvane::TDbSettings::Load(config).Aliases())
      aliases += (aliases.empty() ? "" : ", ") + alias.Name;
  } catch (const std::exception&) {
  }
  spdlog::info("korvane {} starting; settings {}; database aliases {}", korvane::KorvaneServerVersion,
               fs::absolute(config).string(), aliases.empty() ? "(none)" : aliases);
}

}  // namespace

int main(int argc, char** argv) {
  korvane::LimitFreedMemoryKept(FreedMemoryKeptPerArena, OwnMappingBytes);
  korvane::IgnoreBrokenPipes();
  CLI::App app{"Korvane application server: the control window, or with --headless the listener alone"};
  app.set_version_flag("--version", std::string("korvane ") + std::string(korvane::KorvaneServerVersion));
  bool headless = false;
  bool checkConfig = false;
  std::optional<int> port;
  std::string config = "config.ini";
  app.add_flag("--headless", headless, "Serve at once without a window, until SIGINT or SIGTERM (SIGHUP reloads)");
  app.add_flag("--check-config", checkConfig,
               "Check the configuration file and log in to every database alias as a call would; exit status 0 "
               "when everything works, 1 otherwise");
  app.add_option("--port", port, "Listener port (headless; 0: a free one); default [Listener] Port, else 8080")
      ->check(CLI::Range(0, 65535));
  app.add_option("--config", config, "Configuration file")->capture_default_str();
  app.footer("Settings, signals and files: korvane(1) and /usr/share/doc/korvane/operations.md");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);  // prints the help, the version or what is wrong
    return code == 0 ? 0 : ExitUsage;
  }

  korvane::StartServerLog();
  if (checkConfig) return korvane::CheckConfiguration(config, std::cout);

  korvane::THostSettings settings;
  try {
    settings = korvane::LoadServerSettings(config);
  } catch (const std::exception& error) {
    spdlog::error("The configuration cannot be used: {}", error.what());
    return 1;
  }
  korvane::ApplyLogSettings(settings.Log);
  if (port) settings.Listener.Port = *port;
  korvane::TServerContainer1 container(config);
  LogStart(config);

  if (headless) {
    korvane::BlockControlSignals();
    QCoreApplication application(argc, argv);
    return korvane::RunHeadless(container, std::move(settings), MakeWebModule(), config);
  }
  QApplication application(argc, argv);
  korvane::TForm1 form(container, std::move(settings.Listener), MakeWebModule(), std::move(settings.Monitoring));
  form.show();
  return QApplication::exec();
}
