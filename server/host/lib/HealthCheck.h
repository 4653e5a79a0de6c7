#pragma once
// GET /health: whether the server serves and a remote call would reach its databases. Each
// alias to check goes through the steps of a call's first database access (TryCallSteps)
// on a fresh login of its own with the users-connection account of config.ini, so a
// database that still answers the connections the server holds but refuses new logins
// (a changed password, an unreadable file) is found too. With a health login (a caller of
// the users table, [Monitoring] HealthLogin) that caller's whole login is tried as well,
// the role's password included, which the users-connection account cannot try. An alias that does not answer within
// the time-out is reported as such while its check goes on in the background; a check
// still under way is waited for rather than started twice. The reply names aliases and
// what became of them, never a database's own message (that goes to the log, once per
// change), so it holds no secret and no row data.

#include "platform/db/DbConnection.h"
#include "platform/rest/HttpMessage.h"
#include "server/common/ServerDatabase.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// What became of the steps of a call on one alias.
struct TCallStepsOutcome {
  bool Ok() const { return Step.empty(); }
  std::string Step;     // the step that failed: "login", "role", "language block", "ping", "users table"; empty: none
  std::string Message;  // the database's message
  bool LoginRefused = false;
  // What could not be tried: the role, when it is not granted to the users-connection account.
  std::string Note;
};

// The steps a remote call's first database access runs, tried on the alias with the
// users-connection account: a login, the role, the language block and the engine's ping
// (TDialect::Ping); on the users connection's alias the users table is read as well.
// A role not granted to that account is no fault (callers' own database users hold it):
// the step is left out with a note. With `caller` (a database user of the users table and
// its password) the steps are that caller's login instead, role included, without the users
// table. The connection is closed at the end.
TCallStepsOutcome TryCallSteps(const TDbAlias& alias, const TDbSettings& settings, const TDbLayout& layout,
                               const TDbLogin* caller = nullptr);

// A caller's login to try: the e-mail of the users table and its password.
struct TCheckLogin {
  std::string Email;
  std::string Password;

  // The e-mail with the first line of `file` as its password; throws std::runtime_error
  // naming the file when it cannot be read.
  static TCheckLogin FromPasswordFile(std::string email, const std::filesystem::path& file);
};

// What became of a caller's whole login, and the users-table row it went by.
struct TCallerLoginOutcome {
  TCallStepsOutcome Steps;  // Step "users table" when the row cannot be read or is not there
  std::string Alias;        // the caller's database alias; empty when the row was not found
  std::string User;         // the caller's database user
};

// A caller's whole login as a remote call makes it: the users-table row of the e-mail,
// read with the users-connection account, gives the alias and the database user, whose
// login then goes through the steps of TryCallSteps.
TCallerLoginOutcome TryCallerLogin(const TDbSettings& settings, const TDbLayout& layout, const TCheckLogin& login);

// How long a finished check's outcome answers further probes before the next check: a
// balancer that probes every two seconds from each of its nodes costs a login a few seconds.
inline constexpr std::chrono::milliseconds HealthReuse{3000};

class THealthCheck {
public:
  // aliases: the ones to check; empty, every alias of [Databases]. login: the caller whose
  // whole login is tried besides, if any.
  THealthCheck(TKorvaneDatabase& database, std::vector<std::string> aliases, std::chrono::milliseconds timeout,
               std::optional<TCheckLogin> login = std::nullopt);
  // Waits for checks still under way.
  ~THealthCheck();
  THealthCheck(const THealthCheck&) = delete;
  THealthCheck& operator=(const THealthCheck&) = delete;

  // 200 {"status":"ok","version":…,"databases":{"ALIAS":"ok",…}}, or 503 with status
  // "unavailable" and, for each alias that failed, "no answer within N ms", "login
  // refused" or "failed"; "configuration" when config.ini cannot be used. With a health
  // login, "login" says what became of it: "ok", or the step it stopped at ("login refused at the
  // role", "login refused at the login", "failed at the users table") or "no answer within N ms".
  THttpReply Reply();

private:
  struct TProbe {
    std::shared_future<std::string> Running;  // its outcome: "" or what failed
    std::chrono::steady_clock::time_point StartedAt;
    std::string LastLogged;  // the outcome last written to the log
  };
  using TCheckRun = std::function<std::string()>;
  // Starts the check of that key unless one is under way or one finished within
  // HealthReuse; gives the one to wait for.
  std::shared_future<std::string> Start(const std::string& key, TCheckRun check);
  std::vector<const TDbAlias*> AliasesToCheck(const TDbSettings& settings) const;
  void LogChange(const std::string& alias, const std::string& detail);

  TKorvaneDatabase& FDatabase;
  const std::vector<std::string> FAliases;
  const std::chrono::milliseconds FTimeout;
  const std::optional<TCheckLogin> FLogin;
  std::mutex FLock;
  std::map<std::string, std::unique_ptr<TProbe>> FProbes;  // by upper-case alias
};

}  // namespace korvane
