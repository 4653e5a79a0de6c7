/*
 * Takes the window program from its command line to the event loop: options, log, checked
 * settings, service container, then the form. A parse result that ends the program, or refused
 * settings, returns before any window exists.
 */
#include "server/host/window/lib/WindowProgram.h"

#include "KorvaneVersion.h"
#include "platform/common/CommandLine.h"
#include "server/host/lib/ServerLog.h"
#include "server/host/lib/ServerProgram.h"
#include "server/host/window/lib/FormUnit1.h"

#include <QApplication>
#include <spdlog/spdlog.h>

#include <optional>

namespace korvane {

int RunWindowProgram(int argc, char** argv) {
  PrepareServerProcess();
  CLI::App app{"Korvane application server's control window"};
  app.set_version_flag("--version", std::string("korvane-window ") + std::string(KorvaneServerVersion));
  // Stays empty unless the option is given, so SettingsToServe can tell a typed port from none.
  std::optional<int> port;
  std::string config = "config.ini";
  app.add_option("--port", port, "The port the window offers; default [Listener] Port, else 8080")
      ->check(CLI::Range(0, 65535));
  app.add_option("--config", config, "Configuration file")->capture_default_str();
  app.allow_extras(false);
  if (const std::optional<int> exit = ParseCommandLine(app, argc, argv)) return *exit;

  StartServerLog();
  std::optional<THostSettings> settings = SettingsToServe(config, port);
  if (!settings) return 1;
  TServerContainer1 container(config);
  LogServerStart(config);

  QApplication application(argc, argv);
  // Qt needs the QApplication before any widget. Locals die in reverse order, so the form goes
  // before both the application and the container it was given.
  TForm1 form(container, std::move(settings->Listener), MakeWebModule(), std::move(settings->Monitoring));
  form.show();
  return QApplication::exec();
}

}  // namespace korvane
