/*
 * Reads the command line and runs one of five subcommands against an ERP target. RunErpProgram
 * first binds options to local variables and structs, then lets ParseCommandLine fill them, and
 * only after that looks at which subcommand was given. Passwords are taken in by TSecretArgs and
 * resolved later through ReadSecret, so a conflict between option, file and environment is
 * reported like other errors. Reports go to standard output; an exception from a subcommand ends
 * as one line on standard error and status 1.
 */
#include "tools/korvane-erp/lib/ErpProgram.h"

#include "KorvaneVersion.h"
#include "platform/common/CommandLine.h"
#include "platform/common/Signals.h"
#include "tools/korvane-erp/lib/ErpConfig.h"
#include "tools/korvane-erp/lib/ErpError.h"
#include "tools/korvane-erp/lib/ErpInit.h"
#include "tools/korvane-erp/lib/ErpMessages.h"
#include "tools/korvane-erp/lib/ErpSeed.h"

#include <iostream>

namespace korvane::erp {

namespace {

// Turns the empty result of a failed parse into an error that quotes the operator's text, so the
// callers go on with a real date.
TDateTime ParseDay(const std::string& text) {
  auto day = TDateTime::ParseIsoDate(text);
  if (!day) throw EErpError(MsgInvalidDate(text));
  return *day;
}

// A password option as the command line takes it: the value (seen by every local user in
// the process list), a file holding it, or the environment.
struct TSecretArgs {
  // Optional, so that an option left out differs from one given with an empty value: ReadSecret
  // goes on to the next source for the first and rejects the second.
  std::optional<std::string> Value;
  std::optional<std::string> File;

  // The parser keeps references to File and Value and writes to them during the parse, so this
  // object must stay where it is until the parse has ended. The file option's name is made by
  // adding "-file", the same ending the error messages add.
  void AddTo(CLI::App& command, const std::string& option, std::string_view environment, const std::string& what) {
    command.add_option(option + "-file", File, "File whose first line is " + what + " (or set " + std::string(environment) + ")");
    command.add_option(option, Value, what + "; visible to other local users, prefer " + option + "-file");
  }
  // Pass the same option and variable names as to AddTo, since the errors name them. The result is
  // empty when none of the three sources gives a password.
  std::optional<std::string> Read(std::string_view option, std::string_view environment) const {
    return ReadSecret({option, Value, File ? std::optional<std::filesystem::path>(*File) : std::nullopt, environment});
  }
};

constexpr std::string_view UsersPasswordEnv = "KORVANE_ERP_USERS_PASSWORD";
constexpr std::string_view RolePasswordEnv = "KORVANE_ERP_ROLE_PASSWORD";
constexpr std::string_view LoginPasswordEnv = "KORVANE_ERP_LOGIN_PASSWORD";

// options is a copy, so the passwords filled in here do not reach the caller's struct. The target
// is parsed before a password file is read, so a malformed target is reported first. A password
// left empty is not an error here.
void RunInit(const std::string& target, TErpInitOptions options, const TSecretArgs& users, const TSecretArgs& role) {
  const TErpTarget erp = TErpTarget::Parse(target);
  options.UsersPassword = users.Read("--users-password", UsersPasswordEnv);
  options.RolePassword = role.Read("--role-password", RolePasswordEnv);
  const TErpSecrets secrets = InitErp(erp, options);
  std::cout << MsgCreated(erp.Display(), secrets.UsersAccount, secrets.Alias, secrets.RoleName);
}

// The initial values double as the defaults in the help text, where capture_default_str shows
// them. Scale 0 and an empty Login or DbUser mean "not given".
struct TSeedArgs {
  bool Demo = false, Edge = false;
  int Scale = 0;
  std::uint64_t Seed = 1;
  int Days = 30;
  std::string EndDate = "2024-03-15";
  std::string Login, DbUser;
  TSecretArgs Password;
};

void RunSeed(const std::string& target, const TSeedArgs& args) {
  // Adds the three choices up as numbers: --demo with --edge makes 2, no choice makes 0, and both
  // are refused.
  if (int(args.Demo) + int(args.Edge) + int(args.Scale > 0) != 1) {
    throw EErpError(std::string(MsgChooseOneSeed));
  }
  const std::optional<std::string> password = args.Password.Read("--password", LoginPasswordEnv);
  // A variable left set in the shell must not stop a seed without --login, so only the option and
  // its file count here. Such a password is then unused, and LoginFor generates one.
  if (args.Login.empty() && password && (args.Password.Value || args.Password.File))
    throw EErpError(std::string(MsgPasswordWithLogin));
  // The password is dereferenced further down when a login is given; this check guarantees that it
  // is there.
  if (!args.Login.empty() && !password)
    throw EErpError(MsgLoginNeedsPassword(LoginPasswordEnv));
  TSeedOptions options;
  // The check above leaves exactly one choice, so whatever is neither demo nor edge is scale.
  options.Kind = args.Demo ? TSeedKind::Demo : args.Edge ? TSeedKind::Edge : TSeedKind::Scale;
  options.AnimalsPerDay = args.Scale;
  options.Seed = args.Seed;
  options.Days = args.Days;
  // Read for --edge too, although that seed has fixed days, so an unreadable --end-date stops it
  // as well.
  options.EndDate = ParseDay(args.EndDate);
  // The default company and the company list stay empty; LoginsFor fills them from the companies
  // of the seed.
  if (!args.Login.empty()) options.Login = TErpLogin{args.Login, args.DbUser, *password, std::nullopt, {}};
  const TSeedResult result = SeedErp(TErpTarget::Parse(target), options);
  std::cout << MsgSeeded(target.substr(0, target.find(':')), args.Seed) << "\n";
  for (const std::string& note : result.Notes) std::cout << "  " << note << "\n";
  std::cout << MsgLogin(result.Login.Email);
  // A generated password is unknown to the operator and must be shown. One the operator gave is
  // not repeated.
  if (args.Login.empty()) std::cout << MsgLoginPassword(result.Login.Password);
  std::cout << "\n";
  // Starts at 1 because the first e-mail is the login already printed.
  for (std::size_t i = 1; i < result.Emails.size(); ++i) std::cout << MsgAlsoLogin(result.Emails[i]) << "\n";
}

}  // namespace

int RunErpProgram(int argc, char** argv) {
  IgnoreBrokenPipes();
  CLI::App app{"korvane-erp: the stand-in ERP database (SQLite or PostgreSQL)"};
  app.set_version_flag("--version", "korvane-erp " + std::string(KorvaneServerVersion));
  // Exactly one subcommand, so at most one of the branches below runs and they can share target.
  app.require_subcommand(1);
  std::string target;

  auto* init = app.add_subcommand("init", "Create schemas, tables, sequences, procedure, role and users account");
  init->add_option("target", target, "sqlite3:DIR or postgresql:CONNINFO")->required();
  TErpInitOptions initOptions;
  // capture_default_str copies the value the variable holds at this moment into the help, so the
  // struct's defaults must be in place already.
  init->add_option("--alias", initOptions.Alias, "Connect alias the server uses")->capture_default_str();
  init->add_option("--users-account", initOptions.UsersAccount, "Users-connection account")->capture_default_str();
  TSecretArgs usersPassword, rolePassword;
  usersPassword.AddTo(*init, "--users-password", UsersPasswordEnv, "its password (20 or more of a-z0-9; generated if absent)");
  rolePassword.AddTo(*init, "--role-password", RolePasswordEnv, "TALVOR_USER's password (20 to 30 of A-Z0-9; generated if absent)");
  init->add_option("--group", initOptions.Group,
                   "SQLite: the system group the server runs as; the ERP's folder and files become readable and "
                   "writable by it (0660), not only by their owner (0600)");
  init->add_option("--owner", initOptions.Owner,
                   "SQLite: the system account the server runs as (korvane for korvane.service); the ERP's folder and "
                   "files become its own");

  auto* seed = app.add_subcommand("seed", "Fill source data, build packages and create a login");
  seed->add_option("target", target, "sqlite3:DIR or postgresql:CONNINFO")->required();
  TSeedArgs seedArgs;
  seed->add_flag("--demo", seedArgs.Demo, "Two companies, 30 days, some sent");
  seed->add_flag("--edge", seedArgs.Edge, "Rows for every payload value kind (company 90)");
  seed->add_option("--scale", seedArgs.Scale, "N animals per day and company, for benchmarks");
  seed->add_option("--seed", seedArgs.Seed, "Seed number")->capture_default_str();
  // The range is checked while parsing, so a seed started from here has at least one day.
  seed->add_option("--days", seedArgs.Days, "Days of data (demo, scale)")->capture_default_str()->check(CLI::Range(1, 3660));
  seed->add_option("--end-date", seedArgs.EndDate, "Last day of data, YYYY-MM-DD (demo, scale)")->capture_default_str();
  seed->add_option("--login", seedArgs.Login, "Login e-mail (default demo@korvane.local)");
  seedArgs.Password.AddTo(*seed, "--password", LoginPasswordEnv, "the login's password (default: generated and printed)");
  seed->add_option("--db-user", seedArgs.DbUser, "Database user of the login (default KV_ and the e-mail's name)");

  auto* process = app.add_subcommand("process", "Build or rebuild the package of a company and day");
  process->add_option("target", target, "sqlite3:DIR or postgresql:CONNINFO")->required();
  long long company = 0;
  std::string day;
  process->add_option("--company", company, "Company code")->required();
  process->add_option("--date", day, "Day, YYYY-MM-DD")->required();

  auto* config = app.add_subcommand("config", "Write the server's config.ini for this ERP");
  config->add_option("target", target, "sqlite3:DIR or postgresql:CONNINFO")->required();
  std::string out;
  config->add_option("--out", out, "The file to write")->required();
  TServerConfigOptions configOptions;
  config->add_option("--odbc", configOptions.OdbcConnection,
                     "Reach the PostgreSQL ERP through this ODBC connection string instead of libpq "
                     "(DRIVER={PostgreSQL Unicode};SERVER=…;PORT=…;DATABASE=…), with the postgresql dialect");

  auto* show = app.add_subcommand("show", "Print companies, logins and packages");
  show->add_option("target", target, "sqlite3:DIR or postgresql:CONNINFO")->required();

  // A value means that the program is to end here with that status; otherwise the variables bound
  // above are filled and can be used.
  if (const std::optional<int> exit = ParseCommandLine(app, argc, argv)) return *exit;
  try {
    // A subcommand converts to true when it was given on the command line.
    if (*init) RunInit(target, initOptions, usersPassword, rolePassword);
    if (*seed) RunSeed(target, seedArgs);
    if (*process) {
      const TErpTarget erp = TErpTarget::Parse(target);
      auto db = OpenErp(erp, TErpOpen::Existing);
      // The day is parsed as an argument, after the ERP has been opened but before the procedure
      // is called.
      ProcessPackage(*db, company, ParseDay(day));
      std::cout << MsgPackageBuilt(company, day) << "\n";
    }
    if (*config) {
      WriteServerConfig(TErpTarget::Parse(target), out, configOptions);
      std::cout << MsgWrote(out) << "\n";
    }
    if (*show) ShowErp(TErpTarget::Parse(target), std::cout);
  } catch (const std::exception& error) {
    std::cerr << MsgFailed(error.what()) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace korvane::erp
