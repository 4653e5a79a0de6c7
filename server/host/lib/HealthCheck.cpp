/*
 * Answers a health request by testing database aliases in parallel and reporting each one in a
 * JSON body. Reply starts a check for each alias, or joins the one still running, and waits for
 * them up to a common deadline. Each alias has a probe that keeps its connection and its latest
 * check between requests. FLock guards the probe map, but is not held during the wait.
 */
#include "server/host/lib/HealthCheck.h"

#include "KorvaneVersion.h"
#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"
#include "platform/json/JsonValue.h"

#include <spdlog/spdlog.h>

namespace korvane {

namespace {

constexpr std::string_view Answered = "ok";
// What a reply says of a failed check; the database's message goes to the log only.
constexpr std::string_view LoginRefusedFault = "login refused";
constexpr std::string_view FailedFault = "failed";
constexpr std::string_view BadConfiguration = "config.ini cannot be used";

THttpReply JsonReply(int status, const TJsonValue& body) {
  THttpReply reply;
  reply.Status = status;
  reply.ContentType = "application/json; charset=utf-8";
  reply.Body = body.ToString();
  // Keeps caches from answering a later request with an old state.
  reply.SetHeader("Cache-Control", "no-store");
  return reply;
}

TJsonValue Body(bool healthy) {
  TJsonValue body = TJsonValue::Object();
  body.Append("status", TJsonValue::String(healthy ? "ok" : "unavailable"));
  body.Append("version", TJsonValue::String(std::string(KorvaneServerVersion)));
  return body;
}

}  // namespace

THealthCheck::THealthCheck(TKorvaneDatabase& database, std::vector<std::string> aliases,
                           std::chrono::milliseconds timeout)
    : FDatabase(database), FAliases(std::move(aliases)), FTimeout(timeout) {}

// A running check works on its probe through a plain pointer, so the probes must not go before it
// has ended.
THealthCheck::~THealthCheck() {
  std::lock_guard lock(FLock);
  for (auto& [alias, probe] : FProbes)
    if (probe->Running.valid()) probe->Running.wait();
}

std::vector<const TDbAlias*> THealthCheck::AliasesToCheck(const TDbSettings& settings) const {
  std::vector<const TDbAlias*> aliases;
  // An empty list of names means every alias of the settings.
  if (FAliases.empty()) {
    for (const TDbAlias& alias : settings.Aliases()) aliases.push_back(&alias);
  } else {
    for (const std::string& name : FAliases) aliases.push_back(&settings.Resolve(name));
  }
  return aliases;
}

// Returns an empty string when the database answered, otherwise the fault, a colon and the
// database's message. Start never runs two checks on one probe at once, so the connection is used
// here without a lock.
std::string THealthCheck::Check(TProbe& probe, const TDbAlias& alias, const TDbLogin& account, const TDbLayout& layout) {
  try {
    if (probe.Connection && !probe.Connection->IsHealthy()) probe.Connection.reset();
    if (!probe.Connection) probe.Connection = TDbConnection::Open(alias, layout, account.User, account.Password);
    probe.Connection->Dialect().Ping(*probe.Connection);
    return {};
  } catch (const ELoginDenied& error) {
    // Dropped so that the next check opens a new connection.
    probe.Connection.reset();
    return std::string(LoginRefusedFault) + ": " + error.what();
  } catch (const std::exception& error) {
    probe.Connection.reset();
    return std::string(FailedFault) + ": " + error.what();
  }
}

std::shared_future<std::string> THealthCheck::Start(const TDbAlias& alias, const TDbSettings& settings,
                                                    const TDbLayout& layout) {
  // The caller holds FLock. The upper-case name is the key, so spellings that differ in case share
  // one probe.
  std::unique_ptr<TProbe>& probe = FProbes[Upper(alias.Name)];
  if (!probe) probe = std::make_unique<TProbe>();
  // Waiting zero seconds only asks for the state. A check that hangs is joined by later requests,
  // so they do not pile up threads on a silent database.
  const bool underWay =
      probe->Running.valid() && probe->Running.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  if (!underWay) {
    // Alias, account and layout are copied because the check may outlast the request. The probe
    // can go by pointer: it has its own allocation, which stays put when the map grows.
    probe->Running = std::async(std::launch::async, [target = &*probe, alias, account = settings.UsersConnection,
                                                     layout] { return Check(*target, alias, account, layout); })
                         .share();
  }
  return probe->Running;
}

void THealthCheck::LogChange(const std::string& alias, const std::string& detail) {
  std::lock_guard lock(FLock);
  // Expects the upper-case key under which Start made the probe.
  TProbe& probe = *FProbes[alias];
  // Only a change is logged: a database that fails a hundred requests with the same message gives
  // one warning.
  if (probe.LastLogged == detail) return;
  if (detail.empty())
    spdlog::info("Health: database alias {} answers again", alias);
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
    spdlog::warn("Health: {}: {}", BadConfiguration, error.what());
    TJsonValue body = Body(false);
    body.Append("configuration", TJsonValue::String(std::string(BadConfiguration)));
    return JsonReply(503, body);
  }

  // One deadline for all the aliases: with a time-out of 2000 ms, three silent databases delay the
  // reply by about 2000 ms, not 6000.
  const auto deadline = std::chrono::steady_clock::now() + FTimeout;
  bool healthy = true;
  TJsonValue databases = TJsonValue::Object();
  for (auto& [alias, check] : checks) {
    std::string said(Answered), detail;
    if (check.wait_until(deadline) != std::future_status::ready) {
      said = "no answer within " + std::to_string(FTimeout.count()) + " ms";
      detail = said;
    } else if (const std::string& fault = check.get(); !fault.empty()) {
      // The reply gets only the part before the first colon, such as "login refused"; the full
      // text goes to LogChange.
      said = fault.substr(0, fault.find(':'));
      detail = fault;
    }
    healthy = healthy && detail.empty();
    LogChange(alias, detail);
    databases.Append(alias, TJsonValue::String(said));
  }
  TJsonValue body = Body(healthy);
  body.Append("databases", std::move(databases));
  // One failed or late alias is enough for 503.
  return JsonReply(healthy ? 200 : 503, body);
}

}  // namespace korvane
