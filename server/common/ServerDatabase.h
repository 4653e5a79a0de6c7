#pragma once
// The database side that every server class of the process shares: config.ini's settings
// and the bounded connection pool of logins to the ERP (laid out as ErpLayout() says),
// both made on first use, so that a server without a usable config.ini still starts and
// answers the methods that need no database; the throttle every caller's login goes
// through ([Logins]); and the server's wall clock, which a test may replace.

#include "platform/common/IniFile.h"
#include "platform/common/Text.h"
#include "platform/db/ConnectionPool.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/DbSettings.h"
#include "server/common/ErpLayout.h"
#include "server/common/LoginThrottle.h"
#include "server/common/Messages.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace korvane {

// config.ini's [Send] section: how the server guards the package a client is sending.
struct TSendSettings {
  // Short, so that a send killed on another machine holds its package for a minute at most
  // (one killed on the same machine is taken over at once); the client renews at a third.
  static constexpr long long DefaultClaimSeconds = 60;
  // Below this a renewal every third of the claim would leave no room for a slow call.
  static constexpr long long MinimumClaimSeconds = 10;

  // [Send] ClaimSeconds: how long a package claim lasts unless its send renews it.
  std::chrono::seconds ClaimDuration{DefaultClaimSeconds};

  // The defaults for absent keys; throws EIniError for a value that is no whole number,
  // EDbConfigError for one below MinimumClaimSeconds.
  static TSendSettings FromIni(const TIniFile& ini) {
    TSendSettings settings;
    const long long seconds = ini.ReadInteger("Send", "ClaimSeconds", DefaultClaimSeconds);
    if (seconds < MinimumClaimSeconds) {
      throw EDbConfigError(server_messages::ClaimSecondsTooFew(MinimumClaimSeconds, seconds));
    }
    settings.ClaimDuration = std::chrono::seconds(seconds);
    return settings;
  }
};

// The server's wall clock.
using TWallClock = std::function<std::chrono::system_clock::time_point()>;

class TKorvaneDatabase {
public:
  // Reads the file on first use (a missing file gives settings without aliases).
  explicit TKorvaneDatabase(std::filesystem::path configFile = "config.ini") : FConfigFile(std::move(configFile)) {}
  explicit TKorvaneDatabase(TDbSettings settings) : FGivenSettings(std::move(settings)) {}
  TKorvaneDatabase(const TKorvaneDatabase&) = delete;
  TKorvaneDatabase& operator=(const TKorvaneDatabase&) = delete;

  // Throws EIniError when config.ini cannot be read or a count in it is no whole number,
  // EDbConfigError when it holds another bad setting.
  TConnectionPool& Pool() {
    std::lock_guard lock(FLock);
    if (!FPool) {
      const TIniFile ini = ReadConfig();
      TSendSettings send = TSendSettings::FromIni(ini);
      TDbSettings settings = FGivenSettings ? *FGivenSettings : TDbSettings::FromIni(ini);
      if (!FGivenSettings && !settings.Aliases().empty() && settings.Role.Name.empty())
        throw EDbConfigError(server_messages::RoleNameMissing(FConfigFile.string()));
      const TLoginThrottleSettings logins = TLoginThrottleSettings::FromIni(ini);
      FUsersPool = std::make_unique<TConnectionPool>(settings, ErpLayout(), UsersConnections);
      FUsersLogin = FUsersPool->LoginFor(settings.UsersConnection.Alias, settings.UsersConnection.User,
                                         settings.UsersConnection.Password);
      FPool = std::make_unique<TConnectionPool>(std::move(settings), ErpLayout());
      FSend = send;
      FLoginThrottle.SetSettings(logins);
    }
    return *FPool;
  }
  const TDbSettings& Settings() { return Pool().Settings(); }
  // A connection of the [UsersConnection] account, which reads the users table: from a
  // pool of its own, so that it and the callers' logins never evict one another.
  TConnectionPool::THandle UsersConnection() {
    Pool();
    return FUsersPool->Acquire(FUsersLogin);
  }
  // Logins made by both pools, the callers' and the users account's, since they were made.
  std::uint64_t Logins() {
    Pool();
    return FPool->Logins() + FUsersPool->Logins();
  }
  // The users account's connections kept: each serves one short query per call.
  static constexpr std::size_t UsersConnections = 4;
  // Applies what may change while the server runs: [Logins], [Send] and [Pool]
  // MaxConnections. The aliases and accounts keep the values the pool was made with.
  // Throws like Pool for a bad setting, changing nothing then.
  void Reload(const TIniFile& ini) {
    TSendSettings send = TSendSettings::FromIni(ini);
    const TLoginThrottleSettings logins = TLoginThrottleSettings::FromIni(ini);
    const std::size_t maxConnections = TDbSettings::FromIni(ini).MaxConnections;
    std::lock_guard lock(FLock);
    if (!FPool) return;  // read when first used
    FSend = send;
    FLoginThrottle.SetSettings(logins);
    if (!FGivenSettings) FPool->SetMaxConnections(maxConnections);
  }
  // [Send], read with the database settings (the defaults when the settings were given).
  const TSendSettings& Send() {
    Pool();
    return FSend;
  }
  // Every login of a caller goes through it; its [Logins] settings are read with the
  // database settings (the defaults when the settings were given).
  TLoginThrottle& LoginThrottle() {
    Pool();
    return FLoginThrottle;
  }
  // The steps after a caller's fresh login: the role of the settings, then the language
  // block; throws what failed. What they met is noted per alias, so that /health can tell a
  // fault every caller's login meets (a wrong role password, a failing language block) from
  // one user's own (a role not granted to that user, which is not noted).
  void AfterLogin(TDbConnection& connection) {
    const std::string alias = connection.Alias().Name;
    try {
      connection.SetRole(Settings().Role);
      connection.SetLanguageParameters();
    } catch (const std::exception& error) {
      if (!IsRoleNotGranted(error)) NoteAfterLogin(alias, error.what());
      throw;
    }
    NoteAfterLogin(alias, {});
  }
  // What the last caller's login on the alias met after it logged in; empty: nothing wrong.
  std::string AfterLoginFault(std::string_view alias) const {
    std::lock_guard lock(FFaultLock);
    const auto found = FAfterLoginFaults.find(Upper(alias));
    return found == FAfterLoginFaults.end() ? std::string() : found->second;
  }
  // The error of a role the account does not hold: Oracle's code, which every engine reports.
  static bool IsRoleNotGranted(const std::exception& error) {
    return std::string_view(error.what()).find("ORA-01924") != std::string_view::npos;
  }

  // The file the settings come from; empty when they were given.
  const std::filesystem::path& ConfigFile() const { return FConfigFile; }

  // The server's clock: the system clock unless SetClock gave another (tests move time).
  std::chrono::system_clock::time_point Now() const {
    std::lock_guard lock(FClockLock);
    return FClock ? FClock() : std::chrono::system_clock::now();
  }
  void SetClock(TWallClock clock) {
    std::lock_guard lock(FClockLock);
    FClock = std::move(clock);
  }

private:
  // config.ini as it stands; empty when the settings were given or the file is missing.
  TIniFile ReadConfig() const {
    std::error_code error;
    if (FGivenSettings || !std::filesystem::exists(FConfigFile, error)) return {};
    return TIniFile::Load(FConfigFile);
  }

  void NoteAfterLogin(const std::string& alias, std::string fault) {
    std::lock_guard lock(FFaultLock);
    if (fault.empty())
      FAfterLoginFaults.erase(Upper(alias));
    else
      FAfterLoginFaults[Upper(alias)] = std::move(fault);
  }

  std::mutex FLock;
  mutable std::mutex FFaultLock;
  std::map<std::string, std::string> FAfterLoginFaults;  // by upper-case alias
  std::filesystem::path FConfigFile;
  std::optional<TDbSettings> FGivenSettings;
  std::unique_ptr<TConnectionPool> FPool;
  std::unique_ptr<TConnectionPool> FUsersPool;
  TConnectionPool::TLogin FUsersLogin;
  TSendSettings FSend;
  TLoginThrottle FLoginThrottle;
  mutable std::mutex FClockLock;
  TWallClock FClock;
};

}  // namespace korvane
