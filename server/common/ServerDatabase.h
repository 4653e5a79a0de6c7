#pragma once
// The database side that every server class of the process shares: config.ini's settings
// and the bounded connection pool, both made on first use, so that a server without a
// usable config.ini still starts and answers the methods that need no database.

#include "platform/db/ConnectionPool.h"
#include "platform/db/DbSettings.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace korvane {

class TKorvaneDatabase {
public:
  // Reads the file on first use (a missing file gives settings without aliases).
  explicit TKorvaneDatabase(std::filesystem::path configFile = "config.ini") : FConfigFile(std::move(configFile)) {}
  explicit TKorvaneDatabase(TDbSettings settings) : FGivenSettings(std::move(settings)) {}
  TKorvaneDatabase(const TKorvaneDatabase&) = delete;
  TKorvaneDatabase& operator=(const TKorvaneDatabase&) = delete;

  // Throws EDbConfigError when config.ini cannot be read.
  TConnectionPool& Pool() {
    std::lock_guard lock(FLock);
    if (!FPool) {
      FPool = std::make_unique<TConnectionPool>(FGivenSettings ? *FGivenSettings : TDbSettings::Load(FConfigFile));
    }
    return *FPool;
  }
  const TDbSettings& Settings() { return Pool().Settings(); }
  // The file the settings come from; empty when they were given.
  const std::filesystem::path& ConfigFile() const { return FConfigFile; }

private:
  std::mutex FLock;
  std::filesystem::path FConfigFile;
  std::optional<TDbSettings> FGivenSettings;
  std::unique_ptr<TConnectionPool> FPool;
};

}  // namespace korvane
