#include "server/host/lib/ConfigCheck.h"

#include "platform/common/IniFile.h"
#include "platform/data/FieldValue.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbSettings.h"
#include "platform/db/Query.h"
#include "server/common/ErpLayout.h"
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

TDataSet ReadUsersTable(const TDbSettings& settings) {
  const TDbLogin& account = settings.UsersConnection;
  const auto connection = TDbConnection::Open(settings.Resolve(account.Alias), ErpLayout(), account.User, account.Password);
  return WholeUsersTable().Open(*connection);
}

void SayOutcome(std::ostream& out, const TCallStepsOutcome& outcome) {
  if (outcome.Ok())
    out << "login, role, language block and ping ok" << (outcome.Note.empty() ? "" : " (" + outcome.Note + ")") << "\n";
  else
    out << (outcome.LoginRefused ? "login refused" : "failed") << " at the " << outcome.Step << ": " << outcome.Message
        << "\n";
}

// A caller's whole login, as a remote call makes it.
bool CheckCallerLogin(const TDbSettings& settings, const TCheckLogin& login, std::ostream& out) {
  out << "login " << login.Email << ": ";
  const TCallerLoginOutcome outcome = TryCallerLogin(settings, ErpLayout(), login);
  if (!outcome.Alias.empty()) out << "database user " << outcome.User << " on alias " << outcome.Alias << ": ";
  SayOutcome(out, outcome.Steps);
  return outcome.Steps.Ok();
}

// The users' database aliases that [Databases] lacks: such a user cannot log in.
bool CheckUsersAliases(const TDbSettings& settings, std::ostream& out) {
  try {
    const TDataSet users = ReadUsersTable(settings);
    std::set<std::string> missing;
    for (std::size_t row = 0; row < users.RowCount(); ++row) {
      const std::string alias = ValueToText(users.Value(row, "DATABASE"));
      try {
        settings.Resolve(alias);
      } catch (const std::exception&) {
        missing.insert(alias);
      }
    }
    for (const std::string& alias : missing)
      out << "users table: users of database alias '" << alias << "', which [Databases] does not have, cannot log in\n";
    if (missing.empty()) out << "users table: " << users.RowCount() << " users, every database alias known\n";
    return missing.empty();
  } catch (const std::exception& error) {
    out << "users table: cannot be read with the [UsersConnection] account: " << error.what() << "\n";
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
    out << config.string() << ": no database alias in [Databases]: every call that needs the database fails\n";
    return 1;
  }
  out << config.string() << ": settings read; aliases " << AliasNames(settings) << "\n";
  bool ok = true;
  for (const TDbAlias& alias : settings.Aliases()) {
    const TCallStepsOutcome outcome = TryCallSteps(alias, settings, ErpLayout());
    out << "alias " << alias.Name << " (" << DbEngineName(alias.Engine) << "): ";
    SayOutcome(out, outcome);
    ok = ok && outcome.Ok();
  }
  ok = CheckUsersAliases(settings, out) && ok;
  if (login) ok = CheckCallerLogin(settings, *login, out) && ok;
  if (healthLogin && !(login && login->Email == healthLogin->Email)) {
    out << "[Monitoring] HealthLogin: ";
    ok = CheckCallerLogin(settings, *healthLogin, out) && ok;
  }
  out << (ok ? "configuration ok\n" : "configuration has faults\n");
  return ok ? 0 : 1;
}

}  // namespace korvane
