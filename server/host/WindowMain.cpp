// korvane-window: the server's control window (Start/Stop on a port, Open Browser), on the
// settings file korvane checks before it serves.

#include "KorvaneVersion.h"
#include "platform/common/FreedMemory.h"
#include "platform/common/Signals.h"
#include "server/host/lib/ServerLog.h"
#include "server/host/lib/ServerProgram.h"
#include "server/host/window/FormUnit1.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <spdlog/spdlog.h>

#include <optional>

namespace {

// A payload of tens of megabytes is built on whichever thread serves its call: each thread's
// arena may keep this much of what it freed, and blocks this large come from the system and
// go back to it whole.
constexpr std::size_t FreedMemoryKeptPerArena = 1024 * 1024;
constexpr std::size_t OwnMappingBytes = 4 * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
  korvane::LimitFreedMemoryKept(FreedMemoryKeptPerArena, OwnMappingBytes);
  korvane::IgnoreBrokenPipes();
  CLI::App app{"Korvane application server's control window"};
  app.set_version_flag("--version", std::string("korvane-window ") + std::string(korvane::KorvaneServerVersion));
  std::optional<int> port;
  std::string config = "config.ini";
  app.add_option("--port", port, "The port the window offers; default [Listener] Port, else 8080")
      ->check(CLI::Range(0, 65535));
  app.add_option("--config", config, "Configuration file")->capture_default_str();
  app.allow_extras(false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : 2;
  }

  korvane::StartServerLog();
  std::optional<korvane::THostSettings> settings = korvane::SettingsToServe(config, port);
  if (!settings) return 1;
  korvane::TServerContainer1 container(config);
  korvane::LogServerStart(config);

  QApplication application(argc, argv);
  korvane::TForm1 form(container, std::move(settings->Listener), korvane::MakeWebModule(), std::move(settings->Monitoring));
  form.show();
  return QApplication::exec();
}
