// The server's database settings: a config.ini that cannot serve a login is refused when it
// is first read, with the setting it lacks named.

#include "server/common/ServerDatabase.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korvane {
namespace {

TEST(ServerDatabaseTest, AConfigWithoutTheRoleNameIsRefusedNamingIt) {
  test::TTempDir dir("korvane-config");
  const auto file = dir.Path() / "config.ini";
  std::ofstream(file) << "[Databases]\nTALVOR=sqlite3:" << (dir.Path() / "erp").string()
                      << "\n[UsersConnection]\nAlias=TALVOR\nUser=APP\nPassword=x\n";
  TKorvaneDatabase database(file);
  try {
    database.Pool();
    ADD_FAILURE() << "a config.ini without [Role] Name should be refused";
  } catch (const EDbConfigError& error) {
    EXPECT_NE(std::string(error.what()).find("[Role] Name"), std::string::npos) << error.what();
  }

  std::ofstream(file, std::ios::app) << "[Role]\nName=TALVOR_USER\nPassword=X\n";
  TKorvaneDatabase withRole(file);
  EXPECT_NO_THROW(withRole.Pool());
}

}  // namespace
}  // namespace korvane
