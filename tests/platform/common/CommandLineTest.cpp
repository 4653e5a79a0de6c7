// The programs' reading of their command line: the exit status of the help, the version and
// a fault, and nothing while the program goes on.

#include "platform/common/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

TEST(CommandLine, GivesTheExitStatusOnlyWhenTheProgramStops) {
  const struct {
    std::vector<std::string> Arguments;
    std::optional<int> Exit;
  } cases[] = {
      {{}, std::nullopt},
      {{"--port", "8080"}, std::nullopt},
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{"--prot", "8080"}, ExitUsage},
      {{"--port", "eighty"}, ExitUsage},
      {{"--port"}, ExitUsage},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& argument : c.Arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    CLI::App app{"test"};
    app.set_version_flag("--version", "test 1");
    int port = 0;
    app.add_option("--port", port, "port");
    std::vector<std::string> words = {"program"};
    words.insert(words.end(), c.Arguments.begin(), c.Arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    EXPECT_EQ(ParseCommandLine(app, static_cast<int>(argv.size()), argv.data()), c.Exit);
    if (!c.Exit && !c.Arguments.empty()) {
      EXPECT_EQ(port, 8080);
    }
  }
}

}  // namespace
}  // namespace korvane
