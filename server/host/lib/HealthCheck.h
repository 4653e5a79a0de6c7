#pragma once
// GET /health: whether the server serves and a remote call would reach its databases. Each
// alias to check goes through the steps of a call's first database access (TryCallSteps)
// on a fresh login of its own with the users-connection account of config.ini, so a
// database that still answers the connections the server holds but refuses new logins
// (a changed password, an unreadable file) is found too. An alias that does not answer within
// the time-out is reported as such while its check goes on in the background; a check
// still under way is waited for rather than started twice. The reply names aliases and
// what became of them, never a database's own message (that goes to the log, once per
// change), so it holds no secret and no row data.

#include "platform/db/DbConnection.h"
#include "platform/rest/HttpMessage.h"
#include "server/common/ServerDatabase.h"

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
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

class THealthCheck {
public:
  // aliases: the ones to check; empty, every alias of [Databases].
  THealthCheck(TKorvaneDatabase& database, std::vector<std::string> aliases, std::chrono::milliseconds timeout);
  // Waits for checks still under way.
  ~THealthCheck();
  THealthCheck(const THealthCheck&) = delete;
  THealthCheck& operator=(const THealthCheck&) = delete;

  // 200 {"status":"ok","version":…,"databases":{"ALIAS":"ok",…}}, or 503 with status
  // "unavailable" and, for each alias that failed, "no answer within N ms", "login
  // refused" or "failed"; "configuration" when config.ini cannot be used.
  THttpReply Reply();

private:
  struct TProbe {
    std::shared_future<std::string> Running;  // its outcome: "" or what failed
    std::string LastLogged;                   // the outcome last written to the log
  };
  // Starts a check of the alias unless one is under way; gives the one to wait for.
  std::shared_future<std::string> Start(const TDbAlias& alias, const TDbSettings& settings, const TDbLayout& layout);
  std::vector<const TDbAlias*> AliasesToCheck(const TDbSettings& settings) const;
  void LogChange(const std::string& alias, const std::string& detail);

  TKorvaneDatabase& FDatabase;
  const std::vector<std::string> FAliases;
  const std::chrono::milliseconds FTimeout;
  std::mutex FLock;
  std::map<std::string, std::unique_ptr<TProbe>> FProbes;  // by upper-case alias
};

}  // namespace korvane
