// ekorvane: without arguments (or with window options) the desktop window; with a
// configuration file as its first argument, the unattended send of the pending package of
// one date, on the console (no application object, no widget).

#include "client/sending/SendPackagesClass.h"
#include "client/sending/TraceabilitySettings.h"
#include "client/shell/ClientModule.Korvane.h"
#include "client/shell/ConfigGlobal.h"
#include "client/shell/Messages.h"
#include "client/screens/WindowRun.h"
#include "platform/common/Signals.h"

#include <exception>
#include <iostream>
#include <string_view>

namespace {

constexpr int ExitUsage = 2;

std::string_view LoadFault(korvane::TConfigLoad load) {
  switch (load) {
    case korvane::TConfigLoad::FileMissing: return korvane::MsgArquivoNaoExiste;
    case korvane::TConfigLoad::NotJson: return korvane::MsgArquivoNaoJson;
    case korvane::TConfigLoad::Loaded: break;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  IgnoreBrokenPipes();
  try {
    ClientModuleKorvane().SetHttpOptions(LoadApplicationServerHttpOptions(DefaultClientSettingsFile()));
  } catch (const std::exception& e) {
    std::cerr << "ekorvane: " << e.what() << "\n";
    return ExitUsage;
  }
  if (argc < 2 || std::string_view(argv[1]).starts_with("--")) {
    try {
      return RunWindow(argc, argv, WindowOptions(argc, argv, DefaultClientSettingsFile()));
    } catch (const std::exception& e) {
      std::cerr << "ekorvane: " << e.what() << "\n" << MsgUso;
      return ExitUsage;
    }
  }
  try {
    TParamGlobal& config = ParamGlobal();
    if (const std::string_view fault = LoadFault(config.LoadFromJSONFile(argv[1])); !fault.empty()) {
      std::cerr << "ekorvane: " << MsgArquivoDeConfiguracao(argv[1], fault) << "\n";
      return ExitUsage;
    }
    TTraceabilitySettings api = LoadTraceabilitySettings(DefaultClientSettingsFile());
    TConsoleSendDisplay console(std::cout);
    TSendPackages sender(nullptr, console, config, std::move(api), ClientModuleKorvane());
    return RunUnattendedSend(sender);
  } catch (const std::exception& e) {
    std::cerr << "ekorvane: " << e.what() << "\n";
    return ExitUsage;
  }
}
