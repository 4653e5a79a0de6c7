#pragma once
// The server container: the remote classes the server publishes and the credential check
// that every new remote session passes.

#include "platform/rest/RemoteClass.h"
#include "platform/rest/RestDispatcher.h"

#include <string>

namespace korvane {

class TServerContainer1 {
public:
  TServerContainer1();  // registers the server classes

  const TRemoteClassRegistry& Registry() const { return FRegistry; }
  // Replaces a class of the same name (the traceability and ERP modules register theirs).
  void RegisterClass(TRemoteClass remoteClass) { FRegistry.Add(std::move(remoteClass)); }
  TRestSecurityHooks SecurityHooks() const;

  // Stores the Basic credentials in the new session as "username" and "password". Empty
  // ones never reach it (the protocol layer refuses them first); it checks nothing else:
  // the database login of the session's first data access is the real test.
  static bool DSAuthenticationManager1UserAuthenticate(const std::string& user, const std::string& password,
                                                       TRestSession& session);
  // Every authenticated session may call every method.
  static bool DSAuthenticationManager1UserAuthorize(const TRestSession& session, const TRemoteClass& remoteClass,
                                                    const TRemoteMethod& method);

private:
  TRemoteClassRegistry FRegistry;
};

}  // namespace korvane
