/*
 * Turns log messages into single lines on the standard error and holds the level of the request
 * lines. StartServerLog chooses the target once and installs a logger whose sink passes each
 * message through LogLine. FromIni parses the two levels and ApplyLogSettings puts them in force.
 * Start the log first: spdlog::set_level reaches the loggers registered at that moment, so a
 * logger installed later would miss the level.
 */
#include "server/host/lib/ServerLog.h"

#include "platform/common/IniFile.h"
#include "platform/common/Text.h"
#include "server/common/Messages.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvane {

namespace {

// Keys are matched without regard to case; "warning" and "warn" give the same level.
constexpr std::array<std::pair<std::string_view, spdlog::level::level_enum>, 5> LevelNames{{
    {"debug", spdlog::level::debug},
    {"info", spdlog::level::info},
    {"warning", spdlog::level::warn},
    {"warn", spdlog::level::warn},
    {"error", spdlog::level::err},
}};

spdlog::level::level_enum ParseLevel(std::string_view key, std::string_view text,
                                     spdlog::level::level_enum fallback) {
  // Blank text keeps the fallback, while " Warning " is trimmed and gives warn; a word outside the
  // table throws.
  if (Trim(text).empty()) return fallback;
  for (const auto& [name, level] : LevelNames)
    if (EqualsNoCase(name, Trim(text))) return level;
  throw std::invalid_argument(server_messages::LogLevelInvalid(key, text));
}

// The syslog priority of a level (sd-daemon(3)).
int Priority(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug: return 7;
    case spdlog::level::info: return 6;
    case spdlog::level::warn: return 4;
    case spdlog::level::err: return 3;
    // Critical ends up here, so it ranks above err's 3.
    default: return 2;
  }
}

// base_sink holds its mutex around sink_it_ and flush_, so lines from several threads do not mix.
// The line form comes from LogLine, so a spdlog pattern has no effect here.
class TLineSink : public spdlog::sinks::base_sink<std::mutex> {
public:
  explicit TLineSink(TLogTarget target) : FTarget(target) {}

protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    const std::string line =
        LogLine(message.level, std::string_view(message.payload.data(), message.payload.size()), FTarget, message.time);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  void flush_() override { std::fflush(stderr); }

private:
  const TLogTarget FTarget;
};

// Atomic because a reload may store it while other threads read it.
std::atomic<spdlog::level::level_enum> GRequestLevel{spdlog::level::debug};

}  // namespace

std::string LogLine(spdlog::level::level_enum level, std::string_view text, TLogTarget target,
                    std::chrono::system_clock::time_point time) {
  std::string line;
  if (target == TLogTarget::Journal) {
    // A warning "disk full" becomes "<4>disk full".
    line = "<" + std::to_string(Priority(level)) + ">";
  } else {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // localtime_r fills this local struct instead of a buffer shared between threads.
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S", &local);
    const auto name = spdlog::level::to_string_view(level);
    line = "[" + std::string(stamp.data()) + "] [" + std::string(name.data(), name.size()) + "] ";
  }
  // Escaping comes before the line end is added, so that "\n" is the only line break.
  line += EscapeControlCharacters(text);
  line += '\n';
  return line;
}

TLogSettings TLogSettings::FromIni(const TIniFile& ini) {
  TLogSettings settings;
  settings.Level = ParseLevel("Level", ini.ReadString("Log", "Level"), settings.Level);
  settings.Requests = ParseLevel("Requests", ini.ReadString("Log", "Requests"), settings.Requests);
  return settings;
}

void StartServerLog() {
  const char* journal = std::getenv("JOURNAL_STREAM");
  // A variable that is set but empty counts as not set.
  const TLogTarget target = journal != nullptr && *journal ? TLogTarget::Journal : TLogTarget::Stream;
  auto logger = std::make_shared<spdlog::logger>("korvane", std::make_shared<TLineSink>(target));
  // Trace is the lowest level, so every line written is flushed at once.
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(std::move(logger));
}

void ApplyLogSettings(const TLogSettings& settings) {
  spdlog::set_level(settings.Level);
  GRequestLevel.store(settings.Requests);
}

spdlog::level::level_enum RequestLogLevel() { return GRequestLevel.load(); }

}  // namespace korvane
