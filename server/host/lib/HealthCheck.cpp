/*
 * Answers health requests by running the steps of a real database access on each alias and, if
 * configured, a whole caller login. The checks run on their own threads and are kept by name, so
 * requests that come close together share one run. A reply waits for them up to a common deadline,
 * then gives short outcomes with status 200 or 503, while the full error text goes to the log, and
 * only when it changes. The step functions hold no shared state and also work on their own,
 * outside a health request.
 */
#include "server/host/lib/HealthCheck.h"

#include "KorvaneVersion.h"
#include "platform/common/Text.h"
#include "platform/data/FieldValue.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Query.h"
#include "platform/json/JsonValue.h"
#include "server/common/Messages.h"
#include "server/traceability/ServerMethods.Korvane.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace korvane {

namespace {

constexpr std::string_view Answered = "ok";
// The log's key for what the configuration says, beside the aliases' own.
constexpr std::string_view ConfigurationProbe = "(configuration)";
// The log's key for the health login's outcome.
constexpr std::string_view LoginProbe = "(login)";

THttpReply JsonReply(int status, const TJsonValue& body) {
  THttpReply reply;
  reply.Status = status;
  reply.ContentType = "application/json; charset=utf-8";
  reply.Body = body.ToString();
  // Keeps caches between server and caller from answering with an earlier state.
  reply.SetHeader("Cache-Control", "no-store");
  return reply;
}

enum class THealth { Ok, Unavailable };

TJsonValue Body(THealth health) {
  TJsonValue body = TJsonValue::Object();
  body.Append("status", TJsonValue::String(health == THealth::Ok ? "ok" : "unavailable"));
  body.Append("version", TJsonValue::String(std::string(KorvaneServerVersion)));
  return body;
}

// The outcome as a health line: "" when ok, else "login refused: …" or "failed: STEP: …".
std::string Fault(const TCallStepsOutcome& outcome) {
  if (outcome.Ok()) return {};
  return server_messages::FaultOfStep(
      outcome.LoginRefused ? server_messages::HealthLoginRefused : server_messages::HealthFailed, outcome.Step,
      outcome.Message);
}

// The health login's outcome as a health line: "" when ok, else "login refused at the STEP: …"
// or "failed at the STEP: …".
std::string LoginFault(const TCallerLoginOutcome& outcome) {
  if (outcome.Steps.Ok()) return {};
  return server_messages::FaultAtStep(
      outcome.Steps.LoginRefused ? server_messages::HealthLoginRefused : server_messages::HealthFailed,
      outcome.Steps.Step, outcome.Steps.Message);
}

// The time-out of a check, as a reply and the log say it.
std::string NoAnswer(std::chrono::milliseconds timeout) { return server_messages::HealthNoAnswer(timeout.count()); }

}  // namespace

TCheckLogin TCheckLogin::FromPasswordFile(std::string email, const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string password;
  // Only the first line counts. An empty file fails here, since there is no line to read, but a
  // file whose first line is blank gives an empty password.
  if (!in || !std::getline(in, password))
    throw std::runtime_error(server_messages::PasswordFileUnreadable(file.string(), errno ? std::strerror(errno) : ""));
  // A file with Windows line ends leaves a CR at the end of the line, which would otherwise become
  // part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return {std::move(email), std::move(password)};
}

TCallerLoginOutcome TryCallerLogin(const TDbSettings& settings, const TDbLayout& layout, const TCheckLogin& login) {
  TCallerLoginOutcome outcome;
  try {
    const TDbLogin& account = settings.UsersConnection;
    const auto connection = TDbConnection::Open(settings.Resolve(account.Alias), layout, account.User, account.Password);
    TQuery users = UsersQuery();
    users.SetParam("email", login.Email);
    const TDataSet rows = users.Open(*connection);
    if (rows.RowCount() == 0) {
      outcome.Steps = {"users table", server_messages::HealthNotInUsersTable(login.Email), false, {}};
      return outcome;
    }
    outcome.Alias = ValueToText(rows.Value(0, "DATABASE"));
    outcome.User = ValueToText(rows.Value(0, "USERNAME"));
  } catch (const std::exception& error) {
    // At this point the account of the users connection is at work, so a refusal marked here
    // concerns that account and not the caller.
    outcome.Steps = {"users table", error.what(), dynamic_cast<const ELoginDenied*>(&error) != nullptr, {}};
    return outcome;
  }
  // Alias and user come from the users-table row; only the password is the caller's own input.
  const TDbLogin caller{outcome.Alias, outcome.User, login.Password};
  try {
    // TryCallSteps records the errors of its steps itself, so this try is there for Resolve.
    outcome.Steps = TryCallSteps(settings.Resolve(caller.Alias), settings, layout, &caller);
  } catch (const std::exception& error) {
    outcome.Steps = {"login", error.what(), false, {}};  // an alias [Databases] does not have
  }
  return outcome;
}

TCallStepsOutcome TryCallSteps(const TDbAlias& alias, const TDbSettings& settings, const TDbLayout& layout,
                               const TDbLogin* caller) {
  TCallStepsOutcome outcome;
  // Runs a step only while no earlier one has failed, so the outcome names the first failure. The
  // later steps rely on this when they use the connection without a null test: if the login fails,
  // they do not run.
  const auto step = [&outcome](std::string_view name, const auto& run) {
    if (!outcome.Ok()) return;
    try {
      run();
    } catch (const ELoginDenied& error) {
      // The whole outcome is replaced, so a note left by the role step disappears when a later
      // step fails.
      outcome = {std::string(name), error.what(), true, {}};
    } catch (const std::exception& error) {
      outcome = {std::string(name), error.what(), false, {}};
    }
  };
  const TDbLogin& account = caller ? *caller : settings.UsersConnection;
  std::unique_ptr<TDbConnection> connection;
  step("login", [&] { connection = TDbConnection::Open(alias, layout, account.User, account.Password); });
  // The users table is tried only on the alias that the users connection names, and not for a
  // caller, whose row has been looked up before.
  if (!caller && EqualsNoCase(alias.Name, account.Alias)) {
    step("users table", [&] {
      TQuery users = UsersQuery();  // a row nobody has: the table is read, no row comes back
      users.SetParam("email", std::string());
      users.Open(*connection);
    });
  }
  step("role", [&] {
    try {
      connection->SetRole(settings.Role);
    } catch (const std::exception& error) {
      // The users account need not hold the role that callers use. For that account a role not
      // granted becomes a note and the steps go on; for a real caller it is a failure.
      if (caller || !TKorvaneDatabase::IsRoleNotGranted(error)) throw;
      outcome.Note = server_messages::HealthRoleNotTried(settings.Role.Name, account.User);
    }
  });
  step("language block", [&] { connection->SetLanguageParameters(); });
  step("ping", [&] { connection->Dialect().Ping(*connection); });
  return outcome;
}

THealthCheck::THealthCheck(TKorvaneDatabase& database, std::vector<std::string> aliases,
                           std::chrono::milliseconds timeout, std::optional<TCheckLogin> login)
    : FDatabase(database), FAliases(std::move(aliases)), FTimeout(timeout), FLogin(std::move(login)) {}

THealthCheck::~THealthCheck() {
  // Waiting under the lock cannot block the checks, because they work on copies and do not take
  // FLock. Entries made only for logging have no future, hence the valid() test.
  std::lock_guard lock(FLock);
  for (auto& [alias, probe] : FProbes)
    if (probe->Running.valid()) probe->Running.wait();
}

std::vector<const TDbAlias*> THealthCheck::AliasesToCheck(const TDbSettings& settings) const {
  std::vector<const TDbAlias*> aliases;
  if (FAliases.empty()) {
    for (const TDbAlias& alias : settings.Aliases()) aliases.push_back(&alias);
  } else {
    // The pointers refer into the settings and are good only as long as those are. A configured
    // name that cannot be resolved throws, and Reply reports it as a configuration fault.
    for (const std::string& name : FAliases) aliases.push_back(&settings.Resolve(name));
  }
  return aliases;
}

// Gives the run to wait for under this key, a shared one where possible. It changes FProbes
// without locking, so the caller must hold FLock.
std::shared_future<std::string> THealthCheck::Start(const std::string& key, TCheckRun check) {
  std::unique_ptr<TProbe>& probe = FProbes[key];
  if (!probe) probe = std::make_unique<TProbe>();
  const auto now = std::chrono::steady_clock::now();
  // A run still under way is shared however old it is, so a hanging database does not gather one
  // more thread with each request. A finished run is reused until HealthReuse has passed, counted
  // from its start.
  const bool usable = probe->Running.valid() && (probe->Running.wait_for(std::chrono::seconds(0)) !=
                                                     std::future_status::ready ||
                                                 now - probe->StartedAt < HealthReuse);
  if (!usable) {
    // Reached only without a future or with a finished one. Dropping the old future therefore does
    // not block, as it would for a std::async task still running.
    probe->Running = std::async(std::launch::async, std::move(check)).share();
    probe->StartedAt = now;
  }
  return probe->Running;
}

void THealthCheck::LogChange(const std::string& alias, const std::string& detail) {
  // Takes FLock itself, so it must not be called with the lock held. Reply calls it after its
  // locked block; in the catch branch, leaving the try has already released the lock.
  std::lock_guard lock(FLock);
  std::unique_ptr<TProbe>& entry = FProbes[alias];
  if (!entry) entry = std::make_unique<TProbe>();
  TProbe& probe = *entry;
  if (probe.LastLogged == detail) return;
  const bool configuration = alias == ConfigurationProbe;
  if (alias == LoginProbe && detail.empty()) spdlog::info(server_messages::LogHealthLoginAgain);
  else if (alias == LoginProbe) spdlog::warn(server_messages::LogHealthLogin, detail);
  else if (detail.empty() && configuration) spdlog::info(server_messages::LogHealthConfigurationAgain);
  else if (detail.empty()) spdlog::info(server_messages::LogHealthAliasAgain, alias);
  else if (configuration) spdlog::warn(server_messages::LogHealthConfiguration, detail);
  else spdlog::warn(server_messages::LogHealthAlias, alias, detail);
  probe.LastLogged = detail;
}

THttpReply THealthCheck::Reply() {
  std::vector<std::pair<std::string, std::shared_future<std::string>>> checks;
  std::shared_future<std::string> loginCheck;
  try {
    const TDbSettings& settings = FDatabase.Settings();
    const TDbLayout& layout = FDatabase.Pool().Layout();
    std::lock_guard lock(FLock);
    for (const TDbAlias* alias : AliasesToCheck(settings)) {
      // The check gets copies of alias, settings and layout because it may run on after the reply
      // has timed out. The upper-case key gives one probe per alias whatever its letter case.
      checks.emplace_back(Upper(alias->Name), Start(Upper(alias->Name), [alias = *alias, settings, layout] {
                            return Fault(TryCallSteps(alias, settings, layout));
                          }));
    }
    if (FLogin) {
      loginCheck = Start(std::string(LoginProbe), [login = *FLogin, settings, layout] {
        return LoginFault(TryCallerLogin(settings, layout, login));
      });
    }
  } catch (const std::exception& error) {
    LogChange(std::string(ConfigurationProbe),
              server_messages::InFile(server_messages::HealthBadConfiguration, error.what()));
    TJsonValue body = Body(THealth::Unavailable);
    body.Append("configuration", TJsonValue::String(std::string(server_messages::HealthBadConfiguration)));
    return JsonReply(503, body);
  }
  if (checks.empty()) {
    LogChange(std::string(ConfigurationProbe), std::string(server_messages::HealthNoAliases));
    TJsonValue body = Body(THealth::Unavailable);
    body.Append("configuration", TJsonValue::String(std::string(server_messages::HealthNoAliases)));
    return JsonReply(503, body);
  }
  // An empty detail marks the configuration as good, which logs a recovery if a fault was logged
  // before.
  LogChange(std::string(ConfigurationProbe), {});

  // One deadline serves all the checks. With a timeout of 5 seconds and three hanging aliases the
  // reply takes about 5 seconds, not 15.
  const auto deadline = std::chrono::steady_clock::now() + FTimeout;
  // What a reply says of a check and what the log says: both "ok" and "" when it passed.
  const auto outcome = [&](std::shared_future<std::string>& check) -> std::pair<std::string, std::string> {
    // A check that misses the deadline is not cancelled; a later request can pick up the same run
    // through Start.
    if (check.wait_until(deadline) != std::future_status::ready) return {NoAnswer(FTimeout), NoAnswer(FTimeout)};
    const std::string& fault = check.get();
    if (fault.empty()) return {std::string(Answered), {}};
    // The reply carries only the text before the first colon, and the log the whole. "failed:
    // ping: TEXT" is answered as "failed", while the caller login's "failed at the ping: TEXT"
    // keeps its step.
    return {fault.substr(0, fault.find(':')), fault};
  };
  bool healthy = true;
  TJsonValue databases = TJsonValue::Object();
  for (auto& [alias, check] : checks) {
    auto [said, detail] = outcome(check);
    // Asked only when the alias passed its own check. A fault recorded in the after-login steps of
    // real calls then still makes the alias unhealthy, since the check with the users account may
    // not have met it.
    if (const std::string callers = detail.empty() ? FDatabase.AfterLoginFault(alias) : std::string();
        !callers.empty()) {
      said = std::string(server_messages::HealthFailed);
      detail = server_messages::HealthAfterLogin(callers);
    }
    healthy = healthy && detail.empty();
    LogChange(alias, detail);
    databases.Append(alias, TJsonValue::String(said));
  }
  std::optional<std::string> login;
  if (loginCheck.valid()) {
    const auto [said, detail] = outcome(loginCheck);
    healthy = healthy && detail.empty();
    LogChange(std::string(LoginProbe), detail);
    login = said;
  }
  TJsonValue body = Body(healthy ? THealth::Ok : THealth::Unavailable);
  body.Append("databases", std::move(databases));
  if (login) body.Append("login", TJsonValue::String(*login));
  return JsonReply(healthy ? 200 : 503, body);
}

}  // namespace korvane
