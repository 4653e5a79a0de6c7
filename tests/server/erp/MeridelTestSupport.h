#pragma once
// The TMeridel tests' fixture: the real server on a seeded ERP (both engines), calls
// addressed to TMeridel, and a session logged in through LoginMeridel.

#include "support/server/ServerFixture.h"

#include <string>

namespace korvane::test {

class TMeridelTest : public TServerTest {
protected:
  // Options of a TMeridel call, in a session when one is given (HTTP credentials of the
  // server's login otherwise).
  static TCallOptions Meridel(const std::string& session = {}) {
    TCallOptions options;
    options.Class = "TMeridel";
    options.Session = session;
    return options;
  }

  TServerReply Call(const std::string& method, const std::vector<std::string>& args = {},
                    const std::string& session = {}) {
    return Server().Call(method, args, Meridel(session));
  }

  // A new session logged in with LoginMeridel as `login`'s database user; its id.
  std::string LoggedInSession(const erp::TErpLogin& login) {
    const TServerReply reply = Call("LoginMeridel", {login.DbUser, login.Password});
    EXPECT_EQ(reply.Status, 200) << reply.Error << reply.Body;
    return reply.SessionId();
  }
  std::string LoggedInSession() { return LoggedInSession(Server().Login()); }
};

}  // namespace korvane::test
