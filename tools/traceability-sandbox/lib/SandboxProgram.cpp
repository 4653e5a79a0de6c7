/*
 * Turns the command line into one of three actions: run the service, list a journal or print a
 * sample body. RunSandboxProgram parses into a TCommandLine, and Run converts that into server
 * options, starts the server, prints where it can be reached and then sleeps until a stop signal.
 * The stop signals have to be blocked before the server starts its threads. Errors are thrown from
 * the helpers and become a message and exit status 1 in one place.
 */
#include "tools/traceability-sandbox/lib/SandboxProgram.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "KorvaneVersion.h"
#include "platform/common/CommandLine.h"
#include "platform/common/Signals.h"
#include "tools/traceability-sandbox/lib/FaultRule.h"
#include "tools/traceability-sandbox/lib/Journal.h"
#include "tools/traceability-sandbox/lib/Messages.h"
#include "tools/traceability-sandbox/lib/SamplePayload.h"
#include "tools/traceability-sandbox/lib/SandboxError.h"
#include "tools/traceability-sandbox/lib/SandboxServer.h"
#include "tools/traceability-sandbox/lib/StageLayouts.h"

namespace korvane::sandbox {

namespace {

// Only for trying things out; the start-up lines say so whenever it is in use.
constexpr const char* DemoUser = "sandbox-demo";
constexpr const char* DemoPassword = "sandbox-demo";

// A variable that is set but empty counts as unset; with neither variable the folder is relative
// to the working directory.
std::filesystem::path DefaultDataDir() {
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome)
    return std::filesystem::path(dataHome) / "korvane" / "traceability-sandbox";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "korvane" / "traceability-sandbox";
  return "traceability-sandbox-data";
}

// Besides the server options it holds the values that need converting first: megabytes, fault
// texts and flags whose sense is reversed. Run does the conversion.
struct TCommandLine {
  TSandboxOptions Options;
  std::vector<std::string> Faults;
  std::size_t MaxBodyMegabytes = 64;
  bool Quiet = false;
  bool IgnoreIdempotencyKeys = false;
  std::string SampleStage;
  std::size_t SampleObjects = 1;
};

// The parser keeps references to the fields of line and writes to them during parsing, so line
// must outlive the parse.
void AddRunOptions(CLI::App& app, TCommandLine& line) {
  TSandboxOptions& options = line.Options;
  // Set before the option is registered, because capture_default_str copies the current value into
  // the help.
  options.Port = 8443;
  app.add_option("--port", options.Port, "port to listen on; 0 picks a free one")->check(CLI::Range(0, 65535))->capture_default_str();
  app.add_option("--address", options.Address, "address to listen on")->capture_default_str();
  // This default is help text only; when the option is not given, DataDir is filled in by Run.
  app.add_option("--data", options.DataDir, "data folder: certificate, key, journal")->default_str(DefaultDataDir().string());
  // The environment variable is used only when the option is absent from the command line.
  app.add_option("--user", options.User, "user name of the service account")->envname("KORVANE_SANDBOX_USER");
  app.add_option("--password", options.Password, "password of the service account")->envname("KORVANE_SANDBOX_PASSWORD");
  auto* cert = app.add_option("--cert", options.CertificateFile, "PEM certificate (chain) to serve instead of the generated one");
  auto* key = app.add_option("--key", options.KeyFile, "PEM private key of --cert");
  // Each option requires the other, so a certificate without a key, or a key without a
  // certificate, is refused while parsing.
  cert->needs(key);
  key->needs(cert);
  app.add_option("--fault", line.Faults,
                 "fault rule, repeatable, e.g. \"stage=caixas;element=2;status=500;body=<html>…</html>\"");
  app.add_option("--token-uses", options.TokenUses, "stage requests one token authorises; 0 for no limit")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--threads", options.Threads, "worker threads")->check(CLI::Range(1, 256))->capture_default_str();
  app.add_option("--max-body-mb", line.MaxBodyMegabytes, "largest request body in MiB")
      ->check(CLI::Range(1, 4096))->capture_default_str();
  // The option is read as a plain number and stored as a duration, hence a function instead of a
  // bound variable.
  app.add_option_function<int>("--read-timeout", [&options](int seconds) { options.ReadTimeout = std::chrono::seconds(seconds); },
                               "read time-out in seconds (default 30)")->check(CLI::Range(1, 3600));
  app.add_option_function<int>("--write-timeout", [&options](int seconds) { options.WriteTimeout = std::chrono::seconds(seconds); },
                               "write time-out in seconds (default 30)")->check(CLI::Range(1, 3600));
  app.add_option_function<int>("--keep-alive-timeout",
                               [&options](int seconds) { options.KeepAliveTimeout = std::chrono::seconds(seconds); },
                               "idle keep-alive time-out in seconds (default 10)")->check(CLI::Range(1, 3600));
  app.add_flag("--ignore-idempotency-keys", line.IgnoreIdempotencyKeys,
               "handle every stage request as new, whatever its Idempotency-Key (the header is still journaled)");
  app.add_flag("--quiet", line.Quiet, "no log line per request");
}

// Blocks SIGINT and SIGTERM in every thread started after it, so that the main thread alone
// receives them in WaitForStopSignal.
sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// sigwait needs these signals blocked already; otherwise their default action would end the
// process before Stop could run.
int WaitForStopSignal(const sigset_t& signals) {
  int received = 0;
  sigwait(&signals, &received);
  return received;
}

std::vector<TFaultRule> ParseFaults(const std::vector<std::string>& texts) {
  std::vector<TFaultRule> rules;
  for (const auto& text : texts) {
    std::string error;
    auto rule = ParseFaultRule(text, &error);
    // The first rule that cannot be read stops the start with the parser's own message.
    if (!rule) throw ESandboxError(error);
    rules.push_back(std::move(*rule));
  }
  return rules;
}

// Takes both names or neither: a user without a password throws instead of being mixed with the
// demo account. The result tells Run which account line to print.
bool UseDemoAccountIfNone(TSandboxOptions& options) {
  if (!options.User.empty() || !options.Password.empty()) {
    if (options.User.empty() || options.Password.empty())
      throw ESandboxError(std::string(MsgUserAndPassword));
    return false;
  }
  options.User = DemoUser;
  options.Password = DemoPassword;
  return true;
}

int Run(TCommandLine& line) {
  TSandboxOptions& options = line.Options;
  if (options.DataDir.empty()) options.DataDir = DefaultDataDir();
  options.Faults = ParseFaults(line.Faults);
  // The default of 64 becomes 67108864 bytes.
  options.MaxBodyBytes = line.MaxBodyMegabytes * 1024 * 1024;
  options.LogRequests = !line.Quiet;
  options.HonourIdempotency = !line.IgnoreIdempotencyKeys;
  const bool demoAccount = UseDemoAccountIfNone(options);

  // Threads inherit the mask of the thread that creates them, so this has to precede the server's
  // start.
  const sigset_t signals = BlockStopSignals();
  TSandboxServer server(options);
  server.Start();
  // Printed only after Start, since with port 0 the real port is not known earlier.
  std::cout << "base-url: " << server.BaseUrl() << '\n'
            << "api-url: " << server.ApiUrl() << '\n'
            << "certificate: " << server.CertificateFile().string() << '\n'
            << "journal: " << server.JournalFile().string() << '\n';
  if (demoAccount)
    std::cout << MsgDemoAccount(DemoUser, DemoPassword) << "\n";
  else
    std::cout << MsgAccount(options.User) << "\n";
  // The wait below may last for hours, and output sent to a pipe would sit in the buffer
  // meanwhile.
  std::cout << std::flush;

  const int received = WaitForStopSignal(signals);
  spdlog::info(LogStopping, received);
  server.Stop();
  return 0;
}

int ListJournal(const std::filesystem::path& dataDir) {
  for (const auto& line : TJournal::ReadLines(dataDir / TJournal::FileName)) std::cout << line << '\n';
  return 0;
}

// The number of objects matters only for stages posted as an array; the others print one object.
int PrintSample(const std::string& resource, std::size_t objects) {
  const TStageLayout* stage = FindStageLayout(resource);
  if (!stage) throw ESandboxError(MsgUnknownStage(resource));
  std::cout << BuildSampleBody(*stage, {.Objects = objects}).ToString() << '\n';
  return 0;
}

}  // namespace

int RunSandboxProgram(int argc, char** argv) {
  IgnoreBrokenPipes();
  CLI::App app{"A stand-in for the traceability service: HTTPS, bearer token, the six stage resources, "
               "payloads checked key by key, fault injection and a journal of every request."};
  app.set_version_flag("--version", "traceability-sandbox " + std::string(KorvaneServerVersion));
  TCommandLine line;
  AddRunOptions(app, line);

  // The subcommand has its own --data and its own variable, apart from the one of the run options.
  std::filesystem::path journalDir = DefaultDataDir();
  auto* journal = app.add_subcommand("journal", "list the journal of a data folder (JSON lines)");
  journal->add_option("--data", journalDir, "data folder")->capture_default_str();

  auto* sample = app.add_subcommand("sample", "print a valid example body of a stage");
  sample->add_option("stage", line.SampleStage, "escalas, animais, desossas, processados, caixas or movimentacoes")->required();
  sample->add_option("--objects", line.SampleObjects, "objects in a whole-array body")->capture_default_str();
  // No subcommand at all means running the service.
  app.require_subcommand(0, 1);

  // A value here means the program is to end now with that status, before any action is chosen.
  if (const std::optional<int> exit = ParseCommandLine(app, argc, argv)) return *exit;
  try {
    if (*journal) return ListJournal(journalDir);
    if (*sample) return PrintSample(line.SampleStage, line.SampleObjects);
    return Run(line);
  } catch (const std::exception& error) {
    std::cerr << MsgProgramError(error.what()) << '\n';
    return 1;
  }
}

}  // namespace korvane::sandbox
