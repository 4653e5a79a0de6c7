// Replacing a settings file that its group may read (the packaged config.ini) keeps it
// readable by that group; any other file is written for its owner only.

#include "platform/common/PrivateFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace korvane::test {
namespace {

mode_t ModeOf(const std::filesystem::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(PrivateFileTest, AReplacedFileKeepsTheGroupThatCouldReadIt) {
  TTempDir folder("korvane-private");
  const struct {
    const char* Name;
    int Before;  // -1: no file yet
    mode_t After;
  } cases[] = {{"shared.ini", 0640, 0640}, {"wide.ini", 0664, 0640}, {"own.ini", 0600, 0600}, {"new.ini", -1, 0600}};
  for (const auto& c : cases) {
    const auto file = folder.Path() / c.Name;
    if (c.Before >= 0) {
      std::ofstream(file) << "old";
      ::chmod(file.c_str(), static_cast<mode_t>(c.Before));
    }
    ReplacePrivateFileKeepingGroup(file, "new");
    EXPECT_EQ(ModeOf(file), c.After) << c.Name;
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "new") << c.Name;
  }
}

}  // namespace
}  // namespace korvane::test
