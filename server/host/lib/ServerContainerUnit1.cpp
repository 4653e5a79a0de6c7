/*
 * Creates the one TKorvaneDatabase that both remote classes share and registers those classes for
 * the listener to publish. The two hooks handed out by SecurityHooks are static and use no
 * container state; the first leaves the credentials in the session, where later calls can find
 * them.
 */
#include "server/host/lib/ServerContainerUnit1.h"

#include "server/erp/ServerMethods.Meridel.h"
#include "server/traceability/ServerMethods.Korvane.h"

namespace korvane {

TServerContainer1::TServerContainer1(std::filesystem::path configFile)
    : FKorvaneDatabase(std::make_shared<TKorvaneDatabase>(std::move(configFile))) {
  FRegistry.Add(MeridelRemoteClass(FKorvaneDatabase));
  FRegistry.Add(KorvaneRemoteClass(FKorvaneDatabase));
}

TServerContainer1::~TServerContainer1() = default;

TRestSecurityHooks TServerContainer1::SecurityHooks() const {
  return {&DSAuthenticationManager1UserAuthenticate, &DSAuthenticationManager1UserAuthorize};
}

bool TServerContainer1::DSAuthenticationManager1UserAuthenticate(const std::string& user, const std::string& password,
                                                                 TRestSession& session) {
  // Returns before anything is stored, so a refused session holds neither value.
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
