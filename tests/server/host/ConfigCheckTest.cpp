// korvane --check-config on a seeded ERP (SQLite and PostgreSQL): what it says of a working
// configuration and of the faults an administrator makes, and its exit status.

#include "server/host/lib/ConfigCheck.h"
#include "HostTestSupport.h"
#include "support/server/ServerFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class ConfigCheckTest : public ::testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    MakeDemoErp(GetParam(), FErp);
    if (!FErp) return;
    std::ifstream in(FErp->ConfigFile());
    FConfig.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The check of `text` with the seeded login (or `password` for it): its exit status and what it said.
  std::pair<int, std::string> Check(const std::string& text, const std::string& password = {}) {
    const fs::path file = FDir.Path() / "config.ini";
    std::ofstream(file) << text;
    std::ostringstream said;
    const int status =
        CheckConfiguration(file, said, TCheckLogin{FErp->Login().Email, password.empty() ? FErp->Login().Password : password});
    return {status, said.str()};
  }
  // The text with the first value of `key` after `[section]` changed.
  std::string Spoiled(const std::string& section, const std::string& key) const {
    std::string text = FConfig;
    const std::size_t at = text.find(key + "=", text.find("[" + section + "]"));
    text.insert(at + key.size() + 1, "WRONG");
    return text;
  }

  TTempDir FDir{"korvane-check"};
  std::unique_ptr<TServerErp> FErp;
  std::string FConfig;
};

TEST_P(ConfigCheckTest, SaysWhatAWorkingConfigurationReaches) {
  const auto [status, said] = Check(FConfig);
  EXPECT_EQ(status, 0) << said;
  EXPECT_THAT(said, HasSubstr("login, role, language block and ping ok"));
  EXPECT_THAT(said, HasSubstr("every database alias known"));
  EXPECT_THAT(said, HasSubstr("configuration ok"));
}

TEST_P(ConfigCheckTest, NamesTheStepEachFaultStopsAt) {
  const struct {
    std::string Text;
    std::string Password;
    std::string Expected;
  } cases[] = {
      {Spoiled("UsersConnection", "Password"), {}, "login refused at the login"},
      {Spoiled("Role", "Password"), {}, "at the role: ORA-01979"},
      {FConfig, "wrong-password", "login refused at the login"},
      {FConfig + "\n[Listener]\nProt=1\n", {}, "unknown key Prot in [Listener] (did you mean Port?)"},
      {"[Listener]\nPort=0\n", {}, "no database alias in [Databases]"},
  };
  for (const auto& c : cases) {
    const auto [status, said] = Check(c.Text, c.Password);
    EXPECT_EQ(status, 1) << said;
    EXPECT_THAT(said, HasSubstr(c.Expected)) << said;
    EXPECT_THAT(said, ::testing::Not(HasSubstr(FErp->Login().Password)));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ConfigCheckTest, AllEngines, EngineParamName);

}  // namespace
}  // namespace korvane::test
