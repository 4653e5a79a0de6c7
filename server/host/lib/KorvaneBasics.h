#pragma once
// The database-free methods of the remote class TKorvane: the server version and Logoff.
// The traceability module adds the data methods to the same class.

#include "platform/rest/RemoteClass.h"

#include <string>

namespace korvane {

inline constexpr const char* ServerVersion = "6.14.48";

class TKorvaneBasics {
public:
  virtual ~TKorvaneBasics() = default;
  std::string GetServerVersion() const { return ServerVersion; }
  // False without a remote session; otherwise the session's database login is dropped, so
  // that its next call logs in again.
  virtual bool Logoff();
};

// TKorvane with only the methods above.
TRemoteClass KorvaneBasicsRemoteClass();

}  // namespace korvane
