// korvane: the application server. With --headless it serves at once until SIGINT or
// SIGTERM; otherwise it shows the control window.

#include "platform/common/FreedMemory.h"
#include "platform/common/Signals.h"
#include "platform/db/IniFile.h"
#include "server/host/lib/FormUnit1.h"
#include "server/host/lib/HeadlessRun.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QCoreApplication>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace {

namespace fs = std::filesystem;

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

// The settings of config.ini that the listener and its monitoring pages take.
struct THostSettings {
  korvane::TRestServerSettings Listener;
  korvane::TMonitoringSettings Monitoring;
};

THostSettings LoadHostSettings(const fs::path& config) {
  if (!fs::exists(config)) return {};
  const korvane::TIniFile ini = korvane::TIniFile::Load(config);
  return {korvane::ListenerSettingsFromIni(ini), korvane::TMonitoringSettings::FromIni(ini)};
}

}  // namespace

int main(int argc, char** argv) {
  korvane::LimitFreedMemoryKept(FreedMemoryKeptPerArena, OwnMappingBytes);
  korvane::IgnoreBrokenPipes();
  CLI::App app{"Korvane application server"};
  bool headless = false;
  std::optional<int> port;
  std::string config = "config.ini";
  app.add_flag("--headless", headless, "Serve at once without a window, until SIGINT or SIGTERM");
  app.add_option("--port", port, "Listener port (headless; 0: a free one); default [Listener] Port, else 8080")
      ->check(CLI::Range(0, 65535));
  app.add_option("--config", config, "Configuration file");
  CLI11_PARSE(app, argc, argv);

  THostSettings settings;
  try {
    settings = LoadHostSettings(config);
  } catch (const std::exception& error) {
    spdlog::error("{}: {}", config, error.what());
    return 1;
  }
  if (port) settings.Listener.Port = *port;
  korvane::TServerContainer1 container(config);

  if (headless) {
    korvane::BlockTerminationSignals();
    QCoreApplication application(argc, argv);
    return korvane::RunHeadless(container, std::move(settings.Listener), MakeWebModule(),
                                std::move(settings.Monitoring));
  }
  QApplication application(argc, argv);
  korvane::TForm1 form(container, std::move(settings.Listener), MakeWebModule(), std::move(settings.Monitoring));
  form.show();
  return QApplication::exec();
}
