#pragma once
// GET /health: whether the server serves and its databases answer. Each alias to check
// gets the cheapest statement of its engine (TDialect::Ping) on a connection of its own,
// logged in with the users-connection account of config.ini and kept between checks, so a
// check costs no login while the database stays up. An alias that does not answer within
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
    std::unique_ptr<TDbConnection> Connection;  // used by the check under way only
    std::shared_future<std::string> Running;    // its outcome: "" or what failed
    std::string LastLogged;                     // the outcome last written to the log
  };
  // Starts a check of the alias unless one is under way; gives the one to wait for.
  std::shared_future<std::string> Start(const TDbAlias& alias, const TDbSettings& settings, const TDbLayout& layout);
  static std::string Check(TProbe& probe, const TDbAlias& alias, const TDbLogin& account, const TDbLayout& layout);
  std::vector<const TDbAlias*> AliasesToCheck(const TDbSettings& settings) const;
  void LogChange(const std::string& alias, const std::string& detail);

  TKorvaneDatabase& FDatabase;
  const std::vector<std::string> FAliases;
  const std::chrono::milliseconds FTimeout;
  std::mutex FLock;
  std::map<std::string, std::unique_ptr<TProbe>> FProbes;  // by upper-case alias
};

}  // namespace korvane
