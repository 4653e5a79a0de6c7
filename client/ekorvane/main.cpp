// ekorvane: with a configuration file as its first argument, the unattended send of the
// pending package of one date, on the console. The desktop window is not part of this build.

#include "client/sending/SendPackagesClass.h"
#include "client/sending/TraceabilitySettings.h"
#include "client/shell/ClientModule.Korvane.h"
#include "client/shell/ConfigGlobal.h"

#include <exception>
#include <iostream>

namespace {

constexpr int ExitUsage = 2;

const char* LoadFault(korvane::TConfigLoad load) {
  switch (load) {
    case korvane::TConfigLoad::FileMissing: return "the file does not exist";
    case korvane::TConfigLoad::NotJson: return "the file is not JSON";
    case korvane::TConfigLoad::Loaded: break;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc < 2) {
    std::cerr << "ekorvane: the desktop window is not part of this build.\n"
                 "Usage: ekorvane CONFIG.json   (the unattended send; see docs/operations.md)\n";
    return ExitUsage;
  }
  try {
    TParamGlobal& config = ParamGlobal();
    if (const char* fault = LoadFault(config.LoadFromJSONFile(argv[1]))) {
      std::cerr << "ekorvane: configuration file '" << argv[1] << "': " << fault << "\n";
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
