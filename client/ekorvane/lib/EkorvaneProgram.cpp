/*
 * Sorts the command line into a printed version or help text, the desktop window, or an unattended
 * send driven by a configuration file. The HTTP options are loaded ahead of the last two, so both
 * modes share them. A std::exception in either mode becomes exit status 2, and on the unattended
 * path it also goes through EndOnConfiguration, which tries to leave a failed summary behind.
 */
#include "client/ekorvane/lib/EkorvaneProgram.h"

#include "KorvaneVersion.h"
#include "client/sending/RunSummary.h"
#include "client/sending/SendPackagesClass.h"
#include "client/sending/UnattendedRun.h"
#include "client/sending/TraceabilitySettings.h"
#include "client/shell/ClientModule.Korvane.h"
#include "client/shell/ConfigGlobal.h"
#include "client/shell/Messages.h"
#include "client/screens/WindowRun.h"
#include "platform/common/Signals.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace korvane {

namespace {

constexpr int ExitUsage = 2;

// An empty view means the load succeeded, and the caller tests just that: a new TConfigLoad value
// without its own case would pass as loaded.
std::string_view LoadFault(TConfigLoad load) {
  switch (load) {
    case TConfigLoad::FileMissing: return MsgArquivoNaoExiste;
    case TConfigLoad::NotJson: return MsgArquivoNaoJson;
    case TConfigLoad::Loaded: break;
  }
  return {};
}

// A run that ends on its configuration still ends with its summary line, and its summary
// file (the configuration's, else EKORVANE_SUMMARY_FILE, which ekorvane-send.service sets)
// says so: a monitoring check must not read the previous good run as the last one.
int EndOnConfiguration(const std::string& reason, const std::filesystem::path& configured) {
  std::cerr << MsgDoPrograma(reason) << "\n";
  std::cout << MsgResumoNaoEnviado("", reason) << std::endl;
  std::filesystem::path file = configured;
  // The configured path wins; the variable counts only when that path is empty and its own value
  // is not.
  if (const char* fromUnit = std::getenv("EKORVANE_SUMMARY_FILE"); file.empty() && fromUnit && *fromUnit) file = fromUnit;
  if (file.empty()) return ExitUsage;
  TRunSummary summary;
  summary.Outcome = "failed";
  summary.Reason = reason;
  summary.FinishedAt = std::chrono::system_clock::now();
  summary.ExitStatus = ExitUsage;
  try {
    WriteRunSummary(file, summary);
  } catch (const std::exception& e) {
    std::cerr << MsgErroAoGravarResumo(e.what()) << "\n";
  }
  return ExitUsage;
}

}  // namespace

int RunEkorvaneProgram(int argc, char** argv) {
  IgnoreBrokenPipes();
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "ekorvane " << KorvaneClientVersion << "\n";
    return 0;
  }
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << MsgUso;
    return 0;
  }
  // argc is tested first, so argv[1] is not read when no argument was given. A first argument that
  // does not start with two dashes is taken as the configuration path.
  const bool window = argc < 2 || std::string_view(argv[1]).starts_with("--");
  TParamGlobal& config = ParamGlobal();
  try {
    ClientModuleKorvane().SetHttpOptions(LoadApplicationServerHttpOptions(DefaultClientSettingsFile()));
    if (window) {
      try {
        return RunWindow(argc, argv, WindowOptions(argc, argv, DefaultClientSettingsFile()));
      } catch (const std::exception& e) {
        std::cerr << MsgDoPrograma(e.what()) << "\n" << MsgUso;
        return ExitUsage;
      }
    }
    if (const std::string_view fault = LoadFault(config.LoadFromJSONFile(argv[1])); !fault.empty())
      return EndOnConfiguration(MsgArquivoDeConfiguracao(argv[1], fault), {});
    TTraceabilitySettings api = LoadTraceabilitySettings(DefaultClientSettingsFile());
    TConsoleSendDisplay console(std::cout);
    TSendPackages sender(nullptr, console, config, std::move(api), ClientModuleKorvane());
    return RunUnattendedSend(sender);
  } catch (const std::exception& e) {
    if (window) {
      std::cerr << MsgDoPrograma(e.what()) << "\n";
      return ExitUsage;
    }
    // Unlike after a failed load, the configuration may be filled in by now, so its own summary
    // path is tried first.
    return EndOnConfiguration(e.what(), config.SummaryFile());
  }
}

}  // namespace korvane
