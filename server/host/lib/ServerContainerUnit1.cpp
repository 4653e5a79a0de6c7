#include "server/host/lib/ServerContainerUnit1.h"

#include "server/host/lib/KorvaneBasics.h"

namespace korvane {

TServerContainer1::TServerContainer1() { FRegistry.Add(KorvaneBasicsRemoteClass()); }

TRestSecurityHooks TServerContainer1::SecurityHooks() const {
  return {&DSAuthenticationManager1UserAuthenticate, &DSAuthenticationManager1UserAuthorize};
}

bool TServerContainer1::DSAuthenticationManager1UserAuthenticate(const std::string& user, const std::string& password,
                                                                 TRestSession& session) {
  if (user.empty() || password.empty()) return false;
  session.SetValue("username", user);
  session.SetValue("password", password);
  return true;
}

bool TServerContainer1::DSAuthenticationManager1UserAuthorize(const TRestSession&, const TRemoteClass&,
                                                              const TRemoteMethod&) {
  return true;
}

}  // namespace korvane
