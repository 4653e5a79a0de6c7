// config.ini as the server reads it before it serves: every unknown name refused with its
// place and the nearest known one, UTF-16 files read, every known key documented; and the
// line form of the server's log.

#include "platform/common/IniFile.h"
#include "platform/db/DbErrors.h"
#include "server/host/lib/ServerHost.h"
#include "server/host/lib/ServerLog.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Reads the bytes exactly as stored. A file that cannot be opened gives an empty string, so in the
// documentation test a wrong path shows up as every setting being undocumented.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ServerSettingsTest : public ::testing::Test {
protected:
  // Each call truncates config.ini, so one test can try many texts in turn. Binary mode keeps CR
  // LF and the zero bytes of UTF-16 unchanged, and the temporary stream closes at the end of its
  // statement, so the bytes are on disk before the path is returned.
  fs::path Write(const std::string& bytes) {
    const fs::path file = FFolder.Path() / "config.ini";
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // The message LoadServerSettings refuses the text with; empty when it takes it.
  std::string Refusal(const std::string& text) {
    // Only EDbConfigError and types derived from it become text; any other exception leaves this
    // helper and fails the running test.
    try {
      LoadServerSettings(Write(text));
      return {};
    } catch (const EDbConfigError& error) {
      return error.what();
    }
  }
  TTempDir FFolder{"korvane-settings"};
};

TEST_F(ServerSettingsTest, RefusesUnknownNamesWithTheirPlaceAndTheNearestKnownOne) {
  const struct {
    std::string Text;
    std::string Expected;
  } cases[] = {
      {"[Listener]\nProt=8081\n", "config.ini:2: unknown key Prot in [Listener] (did you mean Port?)"},
      {"[Pool]\nMaxConnection=4\n", "config.ini:2: unknown key MaxConnection in [Pool] (did you mean MaxConnections?)"},
      {"; a comment\n\n[Listner]\nPort=8081\n", "config.ini:3: unknown section [Listner] (did you mean Listener?)"},
      {"[Listener]\nHealthTimeoutMs=5\n", "config.ini:2: unknown key HealthTimeoutMs in [Listener] (it belongs in [Monitoring])"},
      {"[Listener]\nPort 8081\n", "config.ini:2: 'Port 8081' is not a key=value line"},
      {"Port=8081\n[Listener]\n", "config.ini:1: 'Port=8081' comes before any [section]"},
      {"[Listener]\r\nPort=eighty\r\n", "config.ini:2: [Listener] Port is not a whole number: 'eighty'"},
      {"[Wholly Unrelated]\n", "config.ini:1: unknown section [Wholly Unrelated]"},
      {"[Log]\nLevel=loud\n", "[Log] Level must be debug, info, warning or error, not 'loud'"},
      {"[Monitoring]\nHealthAliases=NOWHERE\n", "NOWHERE"},
  };
  // A text that is accepted gives an empty refusal, which contains none of the expected parts, so
  // it fails here too.
  for (const auto& c : cases) EXPECT_THAT(Refusal(c.Text), HasSubstr(c.Expected)) << c.Text;
}

TEST_F(ServerSettingsTest, TakesEveryKnownSettingInAnyLetterCase) {
  // Letter case varies in section names ([server], [DATABASES]), in keys (database, ALIAS) and in
  // the alias itself, which is written TALVOR, Talvor and talvor.
  const std::string text =
      "[server]\ndatabase=TALVOR\n[DATABASES]\nTalvor=sqlite3:/nowhere\nOther=postgresql:host=x\n"
      "[UsersConnection]\nALIAS=talvor\nUser=u\nPassword=p\n[Role]\nName=R\nPassword=p\n[Pool]\nMaxConnections=4\n"
      "[Listener]\nPort=0\nStopTimeoutSec=3\n[Log]\nLevel=warning\nRequests=info\n[Monitoring]\nMetricsAllow=10.0.0.0/8\n";
  // This call also leaves the text in config.ini, and the next line loads that same file again to
  // look at the values.
  EXPECT_EQ(Refusal(text), "");
  const THostSettings settings = LoadServerSettings(FFolder.Path() / "config.ini");
  EXPECT_EQ(settings.Listener.Port, 0);
  EXPECT_EQ(settings.StopTimeout, std::chrono::seconds(3));
  EXPECT_EQ(settings.Log.Level, spdlog::level::warn);
  EXPECT_EQ(settings.Log.Requests, spdlog::level::info);
}

TEST_F(ServerSettingsTest, ReadsUtf16FilesAsNotepadWritesThem) {
  // Plain ASCII on purpose: the loop below widens each character by adding one zero byte, which is
  // valid UTF-16 only for such text.
  const std::string text = "[Listener]\r\nPort=8123\r\n";
  for (const bool bigEndian : {false, true}) {
    // The byte order mark comes first, FE FF for big endian and FF FE for little endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // The zero byte goes before the character in big endian and after it in little endian: 'P'
    // becomes 00 50 or 50 00. The braces build a two-character string, so the zero is kept and
    // does not end the text.
    for (const char c : text) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    Write(bytes);
    EXPECT_EQ(LoadServerSettings(FFolder.Path() / "config.ini").Listener.Port, 8123) << bigEndian;
  }
}

TEST_F(ServerSettingsTest, AMissingFileIsAnErrorWithTheReason) {
  try {
    LoadServerSettings(FFolder.Path() / "absent.ini");
    // Reached only when nothing was thrown; without it, a load that succeeds would pass the test
    // unnoticed.
    ADD_FAILURE() << "a missing file was taken";
  } catch (const EIniError& error) {
    EXPECT_THAT(error.what(), HasSubstr("absent.ini': No such file or directory"));
  }
}

TEST_F(ServerSettingsTest, EveryKnownSettingIsDocumented) {
  const std::string operations = ReadText(fs::path(KORVANE_SOURCE_DIR) / "docs" / "operations.md");
  const std::string manual = ReadText(fs::path(KORVANE_SOURCE_DIR) / "packaging" / "man" / "korvane.1.in");
  std::string undocumented;
  // A setting with the key "*" has no fixed name to look for, so only its section has to be
  // mentioned.
  for (const TKnownSetting& setting : KnownServerSettings()) {
    const std::string name = "[" + std::string(setting.Section) + "] " + std::string(setting.Key);
    // The operations guide must show both names in backticks, such as `[Listener]` and `Port`.
    if (operations.find("`[" + std::string(setting.Section) + "]`") == std::string::npos ||
        (setting.Key != "*" && operations.find("`" + std::string(setting.Key) + "`") == std::string::npos))
      undocumented += name + " (docs/operations.md) ";
    // The manual page is searched for the bare names, without backticks, so a key also counts when
    // it is part of a longer word.
    if (manual.find("[" + std::string(setting.Section) + "]") == std::string::npos ||
        (setting.Key != "*" && manual.find(std::string(setting.Key)) == std::string::npos))
      undocumented += name + " (korvane.1) ";
  }
  // Gaps are collected first and compared once, so a single run names every missing setting
  // together with the document that lacks it.
  EXPECT_EQ(undocumented, "");
}

TEST(ServerLogTest, WritesOneLinePerMessageWithItsJournalPriority) {
  // The number in angle brackets is the syslog severity that the journal reads from the start of a
  // line: 7 debug, 6 info, 4 warning, 3 error.
  const struct {
    spdlog::level::level_enum Level;
    std::string Expected;
  } cases[] = {
      {spdlog::level::debug, "<7>GET /health 200\n"},
      {spdlog::level::info, "<6>GET /health 200\n"},
      {spdlog::level::warn, "<4>GET /health 200\n"},
      {spdlog::level::err, "<3>GET /health 200\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogLine(c.Level, "GET /health 200", TLogTarget::Journal), c.Expected);
  // Line breaks inside a message come out as the visible text \x0A and \x0D, so only the final
  // newline ends the entry and one message cannot turn into several journal lines.
  EXPECT_EQ(LogLine(spdlog::level::warn, "first\nsecond\r\n", TLogTarget::Journal), "<4>first\\x0Asecond\\x0D\\x0A\n");
  // The stream form has no priority prefix; it opens with a bracketed time, checked only by the
  // first two digits of the year, and then names the level.
  const std::string plain = LogLine(spdlog::level::warn, "text", TLogTarget::Stream);
  EXPECT_THAT(plain, ::testing::StartsWith("[20"));
  EXPECT_THAT(plain, ::testing::EndsWith("] [warning] text\n"));
}

}  // namespace
}  // namespace korvane::test
