#pragma once
// What a method of any server class needs from the remote call it serves: the caller's
// session and the 500 error reply of the invocation metadata.

#include "platform/rest/InvocationMetadata.h"
#include "platform/rest/RestSession.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

// The session served on this thread; throws outside a remote call.
inline TRestSession& CurrentSession() {
  TRestSession* session = TRestSession::Current();
  if (!session) throw std::runtime_error("There is no remote session on this thread");
  return *session;
}

// Sets the 500 error reply of this thread's invocation metadata: reason "Server App Error
// (<method>)", the content type and the message as content.
inline void SetErrorReply(std::string_view method, std::string_view message,
                          std::string_view contentType = "application/json; charset=utf-8") {
  TInvocationMetadata& metadata = InvocationMetadata();
  metadata.ResponseContentType = contentType;
  metadata.ResponseCode = 500;
  metadata.ResponseContent = message;
  metadata.ResponseMessage = "Server App Error (" + std::string(method) + ")";
}

}  // namespace korvane
