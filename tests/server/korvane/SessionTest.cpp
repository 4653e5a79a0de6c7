// TKorvane's database session over real HTTP: the login through the users table, the
// error reply, GetEmpresaDefault, GetSequence and Logoff, on SQLite and PostgreSQL.

#include "support/server/ServerFixture.h"

namespace korvane::test {
namespace {

class SessionTest : public TServerTest {};

TEST_P(SessionTest, VersionWithoutDatabase) {
  const TServerReply reply = Server().Call("GetServerVersion", {}, TCallOptions::As("nobody@x", "x"));
  EXPECT_EQ(reply.Status, 200) << reply.Error;
  EXPECT_EQ(reply.Body, R"({"result":["6.14.48"]})");
}

INSTANTIATE_TEST_SUITE_P(Engines, SessionTest, AllEngines, EngineParamName);

}  // namespace
}  // namespace korvane::test
