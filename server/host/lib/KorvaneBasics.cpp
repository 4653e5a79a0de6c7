/*
 * Builds the remote class TKorvane from its two methods that need no database, binding each
 * published name to a call on the object; Logoff as written here only reports whether a session is
 * current.
 */
#include "server/host/lib/KorvaneBasics.h"

#include "platform/rest/RestSession.h"

namespace korvane {

bool TKorvaneBasics::Logoff() { return TRestSession::Current() != nullptr; }

TRemoteClass KorvaneBasicsRemoteClass() {
  TRemoteClassOf<TKorvaneBasics> korvane("TKorvane");
  korvane
      .Method("GetServerVersion", TVerb::Get, {}, TResultKind::String,
              [](TKorvaneBasics& k, const TRemoteArguments&) { return k.GetServerVersion(); })
      .Method("Logoff", TVerb::Get, {}, TResultKind::Boolean,
              [](TKorvaneBasics& k, const TRemoteArguments&) { return k.Logoff(); });
  return std::move(korvane).Build();
}

}  // namespace korvane
