#include "server/host/lib/ServerProgram.h"

#include "KorvaneVersion.h"
#include "platform/common/FreedMemory.h"
#include "platform/common/Signals.h"
#include "platform/db/DbSettings.h"
#include "server/common/Messages.h"
#include "server/host/lib/ServerLog.h"

#include <spdlog/spdlog.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>

namespace korvane {

namespace fs = std::filesystem;

namespace {

// A payload of tens of megabytes is built on whichever thread serves its call: each thread's
// arena may keep this much of what it freed, and blocks this large come from the system and
// go back to it whole.
constexpr std::size_t FreedMemoryKeptPerArena = 1024 * 1024;
constexpr std::size_t OwnMappingBytes = 4 * 1024 * 1024;

}  // namespace

void PrepareServerProcess() {
  LimitFreedMemoryKept(FreedMemoryKeptPerArena, OwnMappingBytes);
  IgnoreBrokenPipes();
}

fs::path ProgramFolder() {
#ifdef _WIN32
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path(path).parent_path();
#else
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
#endif
}

fs::path TemplatesFolder() {
  const fs::path program = ProgramFolder();
  for (const fs::path& folder : {fs::current_path() / "templates", program / "templates"})
    if (fs::is_directory(folder)) return folder;
  return (program / ".." / "share" / "korvane" / "templates").lexically_normal();
}

TWebModule1 MakeWebModule() { return TWebModule1(fs::current_path(), TemplatesFolder()); }

std::optional<THostSettings> SettingsToServe(const fs::path& config, std::optional<int> port) {
  try {
    THostSettings settings = LoadServerSettings(config);
    ApplyLogSettings(settings.Log);
    if (port) settings.Listener.Port = *port;
    return settings;
  } catch (const std::exception& error) {
    spdlog::error(server_messages::LogConfigurationCannotBeUsed, error.what());
    return std::nullopt;
  }
}

void LogServerStart(const fs::path& config) {
  std::string aliases;
  try {
    const TDbSettings settings = TDbSettings::Load(config);
    for (const TDbAlias& alias : settings.Aliases()) aliases += (aliases.empty() ? "" : ", ") + alias.Name;
  } catch (const std::exception&) {
    // Told by the settings check already.
  }
  spdlog::info(server_messages::LogStarting, KorvaneServerVersion, fs::absolute(config).string(),
               aliases.empty() ? std::string(server_messages::LogNoAliases) : aliases);
}

}  // namespace korvane
