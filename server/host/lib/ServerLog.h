#pragma once
// The server's log: one line per message on the standard error (control characters,
// line breaks among them, shown as \xNN, so that a message never spans lines). Under
// systemd (JOURNAL_STREAM set) each line starts with its syslog priority, <7> debug to
// <2> critical, which the journal files it under (journalctl -p warning); elsewhere with
// the time and the level. config.ini's [Log] section sets the least severe level written
// and the level of the per-request lines.

#include <spdlog/common.h>

#include <chrono>
#include <string>
#include <string_view>

namespace korvane {

class TIniFile;

struct TLogSettings {
  spdlog::level::level_enum Level = spdlog::level::info;
  // The per-request lines and the health probes' own: below info, so that a load
  // balancer's probes every few seconds do not fill the journal.
  spdlog::level::level_enum Requests = spdlog::level::debug;

  // [Log] Level and Requests: debug, info, warning or error. Throws std::invalid_argument
  // naming the key for another word.
  static TLogSettings FromIni(const TIniFile& ini);
};

// Where the log's lines go: systemd's journal, which reads a priority in front of each
// line and stamps the time itself, or a plain stream.
enum class TLogTarget { Journal, Stream };

// One message as a line: "<N>text" for the journal, "[YYYY-MM-DD HH:MM:SS] [level] text"
// otherwise; control characters as \xNN, one line end at the end.
std::string LogLine(spdlog::level::level_enum level, std::string_view text, TLogTarget target,
                    std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

// Makes the line form above the default logger's; call once, before any thread logs.
void StartServerLog();
// Applies the levels; may be called again at any time (a reload).
void ApplyLogSettings(const TLogSettings& settings);
// The level the request lines are written at now.
spdlog::level::level_enum RequestLogLevel();

}  // namespace korvane
