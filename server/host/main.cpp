// korvane: the application server. With --headless it serves at once until SIGINT or
// SIGTERM; otherwise it shows the control window.

#include "platform/db/IniFile.h"
#include "server/host/lib/FormUnit1.h"
#include "server/host/lib/HeadlessRun.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QCoreApplication>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// The web module over the working directory. Its page templates: ./templates when the
// working directory has them, else the copy installed beside the program. Needs the
// application object, which knows where the program is.
korvane::TWebModule1 MakeWebModule() {
  const fs::path templates = fs::is_directory("templates")
                                 ? fs::current_path() / "templates"
                                 : fs::path(QCoreApplication::applicationDirPath().toStdU16String()) / "templates";
  return korvane::TWebModule1(fs::current_path(), templates);
}

korvane::TRestServerSettings LoadListenerSettings(const fs::path& config) {
  if (!fs::exists(config)) return {};
  return korvane::ListenerSettingsFromIni(korvane::TIniFile::Load(config));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Korvane application server"};
  bool headless = false;
  int port = 8080;
  std::string config = "config.ini";
  app.add_flag("--headless", headless, "Serve at once without a window, until SIGINT or SIGTERM");
  app.add_option("--port", port, "Listener port (headless)")->check(CLI::Range(1, 65535));
  app.add_option("--config", config, "Configuration file");
  CLI11_PARSE(app, argc, argv);

  korvane::TRestServerSettings settings;
  try {
    settings = LoadListenerSettings(config);
  } catch (const std::exception& error) {
    spdlog::error("{}", error.what());
    return 1;
  }
  korvane::TServerContainer1 container(config);

  if (headless) {
    korvane::BlockTerminationSignals();
    QCoreApplication application(argc, argv);
    return korvane::RunHeadless(container, std::move(settings), MakeWebModule(), port);
  }
  QApplication application(argc, argv);
  korvane::TForm1 form(container, std::move(settings), MakeWebModule());
  form.show();
  return QApplication::exec();
}
