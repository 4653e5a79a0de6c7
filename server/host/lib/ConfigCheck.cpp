/*
 * Tests a configuration by using it: the settings are read, each alias is taken through the steps
 * of a first database access, the users table is compared with the known aliases, and up to two
 * caller logins are tried. Unreadable settings or an empty alias list end the test at once. After
 * that a fault only clears the overall result and the remaining checks still run, so one run
 * reports as many faults as it can.
 */
#include "server/host/lib/ConfigCheck.h"

#include "platform/common/IniFile.h"
#include "platform/data/FieldValue.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbSettings.h"
#include "platform/db/Query.h"
#include "server/common/ErpLayout.h"
#include "server/common/Messages.h"
#include "server/host/lib/HealthCheck.h"
#include "server/host/lib/ServerHost.h"
#include "server/traceability/ServerMethods.Korvane.h"

#include <set>
#include <string>

namespace korvane {

namespace {

// Every row of the users table, with the columns a call reads of one.
TQuery WholeUsersTable() { return TQuery("select * from meridel.usuarios_korvane", UsersQuery().Fields()); }

std::string AliasNames(const TDbSettings& settings) {
  std::string names;
  for (const TDbAlias& alias : settings.Aliases()) names += (names.empty() ? "" : ", ") + alias.Name;
  return names;
}

// Opens a connection of its own, outside any pool, with the users account. The rows are returned
// as a data set, so they stay usable after the connection closes here.
TDataSet ReadUsersTable(const TDbSettings& settings) {
  const TDbLogin& account = settings.UsersConnection;
  const auto connection = TDbConnection::Open(settings.Resolve(account.Alias), ErpLayout(), account.User, account.Password);
  return WholeUsersTable().Open(*connection);
}

// Finishes a line that the caller has begun with the alias or login name, which is why the line
// break is written here.
void SayOutcome(std::ostream& out, const TCallStepsOutcome& outcome) {
  if (outcome.Ok())
    out << server_messages::CheckStepsOk << (outcome.Note.empty() ? "" : " (" + outcome.Note + ")") << "\n";
  else
    out << server_messages::FaultAtStep(
               outcome.LoginRefused ? server_messages::HealthLoginRefused : server_messages::HealthFailed, outcome.Step,
               outcome.Message)
        << "\n";
}

// A caller's whole login, as a remote call makes it.
bool CheckCallerLogin(const TDbSettings& settings, const TCheckLogin& login, std::ostream& out) {
  out << server_messages::CheckLogin(login.Email);
  const TCallerLoginOutcome outcome = TryCallerLogin(settings, ErpLayout(), login);
  // The alias is still empty when the users table could not be read or has no row for the email;
  // there is then no database user to show.
  if (!outcome.Alias.empty()) out << server_messages::CheckDatabaseUser(outcome.User, outcome.Alias);
  SayOutcome(out, outcome.Steps);
  return outcome.Steps.Ok();
}

// The users' database aliases that [Databases] lacks: such a user cannot log in.
bool CheckUsersAliases(const TDbSettings& settings, std::ostream& out) {
  try {
    const TDataSet users = ReadUsersTable(settings);
    // A set, so an alias shared by many users is reported once, and in sorted order.
    std::set<std::string> missing;
    for (std::size_t row = 0; row < users.RowCount(); ++row) {
      const std::string alias = ValueToText(users.Value(row, "DATABASE"));
      try {
        settings.Resolve(alias);
      } catch (const std::exception&) {
        missing.insert(alias);
      }
    }
    for (const std::string& alias : missing) out << server_messages::CheckUnknownUsersAlias(alias) << "\n";
    if (missing.empty()) out << server_messages::CheckUsersKnown(users.RowCount()) << "\n";
    return missing.empty();
  } catch (const std::exception& error) {
    out << server_messages::CheckUsersUnreadable(error.what()) << "\n";
    return false;
  }
}

}  // namespace

int CheckConfiguration(const std::filesystem::path& config, std::ostream& out, const std::optional<TCheckLogin>& login) {
  TDbSettings settings;
  std::optional<TCheckLogin> healthLogin;
  try {
    healthLogin = LoadServerSettings(config).Monitoring.HealthLogin;
    settings = TDbSettings::FromIni(TIniFile::Load(config));
  } catch (const std::exception& error) {
    out << error.what() << "\n";
    return 1;
  }
  if (settings.Aliases().empty()) {
    out << server_messages::CheckNoAliases(config.string()) << "\n";
    return 1;
  }
  out << server_messages::CheckSettingsRead(config.string(), AliasNames(settings)) << "\n";
  bool ok = true;
  for (const TDbAlias& alias : settings.Aliases()) {
    const TCallStepsOutcome outcome = TryCallSteps(alias, settings, ErpLayout());
    out << server_messages::CheckAlias(alias.Name, DbEngineName(alias.Engine));
    SayOutcome(out, outcome);
    ok = ok && outcome.Ok();
  }
  // The check stands left of && on purpose: with ok first, an earlier fault would skip the call
  // and its findings. The two login checks below keep the same order.
  ok = CheckUsersAliases(settings, out) && ok;
  if (login) ok = CheckCallerLogin(settings, *login, out) && ok;
  // The health login is tried separately unless the given login has the same email. The comparison
  // is exact, so a difference in letter case makes it a second check.
  if (healthLogin && !(login && login->Email == healthLogin->Email)) {
    out << server_messages::CheckHealthLogin;
    ok = CheckCallerLogin(settings, *healthLogin, out) && ok;
  }
  out << (ok ? server_messages::CheckOk : server_messages::CheckFaults) << "\n";
  return ok ? 0 : 1;
}

}  // namespace korvane
