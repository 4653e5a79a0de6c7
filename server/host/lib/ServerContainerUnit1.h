#pragma once
// The server container: the remote classes the server publishes and the credential check
// that every new remote session passes.

#include "platform/rest/RemoteClass.h"
#include "platform/rest/RestDispatcher.h"

#include <filesystem>
#include <memory>
#include <string>

namespace korvane {

class TKorvaneDatabase;

class TServerContainer1 {
public:
  // Registers the server classes; their database settings come from that file, read when
  // the first method needs the database.
  explicit TServerContainer1(std::filesystem::path configFile = "config.ini");
  ~TServerContainer1();

  const TRemoteClassRegistry& Registry() const { return FRegistry; }
  // Replaces a class of the same name (the traceability and ERP modules register theirs).
  void RegisterClass(TRemoteClass remoteClass) { FRegistry.Add(std::move(remoteClass)); }
  TRestSecurityHooks SecurityHooks() const;
  // The settings, pool and clock its classes share.
  TKorvaneDatabase& KorvaneDatabase() const { return *FKorvaneDatabase; }

  // Stores the Basic credentials in the new session as "username" and "password". Empty
  // ones never reach it (the protocol layer refuses them first); it checks nothing else:
  // the database login of the session's first data access is the real test.
  static bool DSAuthenticationManager1UserAuthenticate(const std::string& user, const std::string& password,
                                                       TRestSession& session);
  // Every authenticated session may call every method.
  static bool DSAuthenticationManager1UserAuthorize(const TRestSession& session, const TRemoteClass& remoteClass,
                                                    const TRemoteMethod& method);

private:
  std::shared_ptr<TKorvaneDatabase> FKorvaneDatabase;
  TRemoteClassRegistry FRegistry;
};

}  // namespace korvane
