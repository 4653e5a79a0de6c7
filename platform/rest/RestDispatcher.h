#pragma once
// Turns requests under /datasnap into remote calls: session look-up or start (with HTTP
// Basic credentials), method resolution, argument decoding, the call on the session's
// instance, and the reply (result envelope, error-reply convention or protocol error).

#include "platform/rest/HttpMessage.h"
#include "platform/rest/RemoteClass.h"
#include "platform/rest/RestSession.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct TRestSecurityHooks {
  // Runs for a caller that starts a session, with non-empty user name and password and the
  // new session (and the caller's address) current on this thread. Returning false refuses the caller (403); throwing
  // refuses it with 401 and the error's message. Unset: every such caller is accepted.
  std::function<bool(const std::string& user, const std::string& password, TRestSession& session)>
      Authenticate;
  // Runs before each call. Unset: every call is allowed.
  std::function<bool(const TRestSession& session, const TRemoteClass& remoteClass,
                     const TRemoteMethod& method)>
      Authorize;
};

class TRestDispatcher {
public:
  TRestDispatcher(const TRemoteClassRegistry& registry, TSessionManager& sessions,
                  TRestSecurityHooks hooks = {});

  // Whether the request's path belongs to the protocol (it begins with "/datasnap").
  static bool Handles(std::string_view path);
  // The path as a log may show it: class and method, the arguments only counted (they may
  // hold secrets).
  static std::string LoggablePath(std::string_view target);

  // The request's body is released once its arguments are read from it.
  THttpReply Dispatch(THttpRequest& request) const;
  // The refusal Dispatch would give the request for its head alone (no usable credentials,
  // an unknown session), so that the listener answers it without reading the body; none
  // when the head passes (the credentials themselves are tried by Dispatch).
  std::optional<THttpReply> RefusalOnHead(const THttpRequest& head) const;

  // Whether the head of a request (its Authorization and Pragma fields) comes from a caller
  // the server has let in: the id of a live session, or the Basic credentials of one started
  // within the session idle time-out. Nothing is checked against the database.
  bool KnowsCaller(std::string_view authorization, std::string_view pragma) const;

private:
  struct TCall;
  THttpReply DispatchInSession(THttpRequest& request, const std::vector<std::string>& segments,
                               TRestSession& session) const;
  THttpReply Invoke(const TRemoteClass& remoteClass, const TRemoteMethod& method,
                    TRemoteArguments& args, TRestSession& session, std::string_view peerAddress) const;

  const TRemoteClassRegistry& FRegistry;
  TSessionManager& FSessions;
  TRestSecurityHooks FHooks;
};

}  // namespace korvane
