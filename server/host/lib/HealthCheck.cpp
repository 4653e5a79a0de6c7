#include "server/host/lib/HealthCheck.h"

#include "KorvaneVersion.h"
#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Query.h"
#include "platform/json/JsonValue.h"
#include "server/traceability/ServerMethods.Korvane.h"

#include <spdlog/spdlog.h>

namespace korvane {

namespace {

constexpr std::string_view Answered = "ok";
// What a reply says of a failed check; the database's message goes to the log only.
constexpr std::string_view LoginRefusedFault = "login refused";
constexpr std::string_view FailedFault = "failed";
constexpr std::string_view BadConfiguration = "config.ini cannot be used";
constexpr std::string_view NoAliases = "no database alias in [Databases]";
// The log's key for what the configuration says, beside the aliases' own.
constexpr std::string_view ConfigurationProbe = "(configuration)";

THttpReply JsonReply(int status, const TJsonValue& body) {
  THttpReply reply;
  reply.Status = status;
  reply.ContentType = "application/json; charset=utf-8";
  reply.Body = body.ToString();
  reply.SetHeader("Cache-Control", "no-store");
  return reply;
}

TJsonValue Body(bool healthy) {
  TJsonValue body = TJsonValue::Object();
  body.Append("status", TJsonValue::String(healthy ? "ok" : "unavailable"));
  body.Append("version", TJsonValue::String(std::string(KorvaneServerVersion)));
  return body;
}

// The outcome as a health line: "" when ok, else "login refused: …" or "failed: STEP: …".
std::string Fault(const TCallStepsOutcome& outcome) {
  if (outcome.Ok()) return {};
  return std::string(outcome.LoginRefused ? LoginRefusedFault : FailedFault) + ": " + outcome.Step + ": " +
         outcome.Message;
}

}  // namespace

TCallStepsOutcome TryCallSteps(const TDbAlias& alias, const TDbSettings& settings, const TDbLayout& layout,
                               const TDbLogin* caller) {
  TCallStepsOutcome outcome;
  const auto step = [&outcome](std::string_view name, const auto& run) {
    if (!outcome.Ok()) return;
    try {
      run();
    } catch (const ELoginDenied& error) {
      outcome = {std::string(name), error.what(), true, {}};
    } catch (const std::exception& error) {
      outcome = {std::string(name), error.what(), false, {}};
    }
  };
  const TDbLogin& account = caller ? *caller : settings.UsersConnection;
  std::unique_ptr<TDbConnection> connection;
  step("login", [&] { connection = TDbConnection::Open(alias, layout, account.User, account.Password); });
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
      if (caller || !TKorvaneDatabase::IsRoleNotGranted(error)) throw;
      outcome.Note = "role " + settings.Role.Name + " not granted to the [UsersConnection] account " + account.User +
                     ", so its password was not tried";
    }
  });
  step("language block", [&] { connection->SetLanguageParameters(); });
  step("ping", [&] { connection->Dialect().Ping(*connection); });
  return outcome;
}

THealthCheck::THealthCheck(TKorvaneDatabase& database, std::vector<std::string> aliases,
                           std::chrono::milliseconds timeout)
    : FDatabase(database), FAliases(std::move(aliases)), FTimeout(timeout) {}

THealthCheck::~THealthCheck() {
  std::lock_guard lock(FLock);
  for (auto& [alias, probe] : FProbes)
    if (probe->Running.valid()) probe->Running.wait();
}

std::vector<const TDbAlias*> THealthCheck::AliasesToCheck(const TDbSettings& settings) const {
  std::vector<const TDbAlias*> aliases;
  if (FAliases.empty()) {
    for (const TDbAlias& alias : settings.Aliases()) aliases.push_back(&alias);
  } else {
    for (const std::string& name : FAliases) aliases.push_back(&settings.Resolve(name));
  }
  return aliases;
}

std::shared_future<std::string> THealthCheck::Start(const TDbAlias& alias, const TDbSettings& settings,
                                                    const TDbLayout& layout) {
  std::unique_ptr<TProbe>& probe = FProbes[Upper(alias.Name)];
  if (!probe) probe = std::make_unique<TProbe>();
  const bool underWay =
      probe->Running.valid() && probe->Running.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  if (!underWay) {
    probe->Running =
        std::async(std::launch::async, [alias, settings, layout] { return Fault(TryCallSteps(alias, settings, layout)); })
            .share();
  }
  return probe->Running;
}

void THealthCheck::LogChange(const std::string& alias, const std::string& detail) {
  std::lock_guard lock(FLock);
  std::unique_ptr<TProbe>& entry = FProbes[alias];
  if (!entry) entry = std::make_unique<TProbe>();
  TProbe& probe = *entry;
  if (probe.LastLogged == detail) return;
  const bool configuration = alias == ConfigurationProbe;
  if (detail.empty() && configuration)
    spdlog::info("Health: the configuration can be used again");
  else if (detail.empty())
    spdlog::info("Health: database alias {} answers again", alias);
  else if (configuration)
    spdlog::warn("Health: {}", detail);
  else
    spdlog::warn("Health: database alias {} {}", alias, detail);
  probe.LastLogged = detail;
}

THttpReply THealthCheck::Reply() {
  std::vector<std::pair<std::string, std::shared_future<std::string>>> checks;
  try {
    const TDbSettings& settings = FDatabase.Settings();
    std::lock_guard lock(FLock);
    for (const TDbAlias* alias : AliasesToCheck(settings))
      checks.emplace_back(Upper(alias->Name), Start(*alias, settings, FDatabase.Pool().Layout()));
  } catch (const std::exception& error) {
    LogChange(std::string(ConfigurationProbe), std::string(BadConfiguration) + ": " + error.what());
    TJsonValue body = Body(false);
    body.Append("configuration", TJsonValue::String(std::string(BadConfiguration)));
    return JsonReply(503, body);
  }
  if (checks.empty()) {
    LogChange(std::string(ConfigurationProbe), std::string(NoAliases));
    TJsonValue body = Body(false);
    body.Append("configuration", TJsonValue::String(std::string(NoAliases)));
    return JsonReply(503, body);
  }
  LogChange(std::string(ConfigurationProbe), {});

  const auto deadline = std::chrono::steady_clock::now() + FTimeout;
  bool healthy = true;
  TJsonValue databases = TJsonValue::Object();
  for (auto& [alias, check] : checks) {
    std::string said(Answered), detail;
    if (check.wait_until(deadline) != std::future_status::ready) {
      said = "no answer within " + std::to_string(FTimeout.count()) + " ms";
      detail = said;
    } else if (const std::string& fault = check.get(); !fault.empty()) {
      said = fault.substr(0, fault.find(':'));
      detail = fault;
    } else if (const std::string callers = FDatabase.AfterLoginFault(alias); !callers.empty()) {
      said = std::string(FailedFault);
      detail = std::string(FailedFault) + ": the last caller's login, after it logged in: " + callers;
    }
    healthy = healthy && detail.empty();
    LogChange(alias, detail);
    databases.Append(alias, TJsonValue::String(said));
  }
  TJsonValue body = Body(healthy);
  body.Append("databases", std::move(databases));
  return JsonReply(healthy ? 200 : 503, body);
}

}  // namespace korvane
