// Where the traceability service's address and account come from: the client settings
// file, with the environment and then a systemd credential over it, and the faults that
// stop a send before it starts.

#include "client/sending/TraceabilitySettings.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace korvane {
namespace {

// One row drives one run of Loads: File, Environment and Credential are its inputs, and the
// outcome is either ErrorPart or the expected values. Rows with an ErrorPart leave Url, User,
// Password and Ca empty, because the test returns before it compares them.
struct TSettingsCase {
  std::string Name;
  std::string File;  // empty: no settings file
  std::map<std::string, std::string> Environment;
  std::string Url, User, Password, Ca;
  std::string ErrorPart = {};  // non-empty: loading or validating fails with this
  // The systemd credential folder's password file: none without a value; the folder
  // without the file for an empty value.
  std::optional<std::string> Credential = {};
  // Rows that set no api_parallel_posts expect 1. Cases() fills the members by position, so a row
  // that gives this one must also spell out ErrorPart and Credential, as "" and std::nullopt.
  int ParallelPosts = 1;
};

// The two literals join into one JSON object. Its last character must stay the closing brace,
// because WithParallelPosts cuts exactly that one off.
const std::string FullFile =
    R"({"api_url":"https://svc.example:8443/api/v4","api_user":"5f0c2a8e-1b7d-4c3a-9e61-2d8f4b7a9c10",)"
    R"("api_password":"Tr4c3!Pass#2024","api_ca":"/etc/ekorvane/ca.pem","api_read_timeout":30})";

// The full file with "api_parallel_posts" set to that JSON value.
std::string WithParallelPosts(const std::string& value) {
  // The value goes in without quotes, so "4" ends the text with
  // "api_read_timeout":30,"api_parallel_posts":4} and "2.5" becomes a JSON number that is not
  // whole.
  return FullFile.substr(0, FullFile.size() - 1) + R"(,"api_parallel_posts":)" + value + "}";
}

std::vector<TSettingsCase> Cases() {
  // The password shows the order of the sources: the environment's "p" replaces the file's, and
  // the credential replaces both, without its trailing "\r\n". A credential folder that lacks the
  // file falls back to the settings file. An empty Ca passes validation, as EnvironmentOnly shows,
  // while a missing address or account does not. For the parallel posts, 0 and 17 lie just outside
  // the accepted 1 to 16.
  return {
      {"FileOnly", FullFile, {}, "https://svc.example:8443/api/v4", "5f0c2a8e-1b7d-4c3a-9e61-2d8f4b7a9c10",
       "Tr4c3!Pass#2024", "/etc/ekorvane/ca.pem"},
      {"EnvironmentOverFile",
       FullFile,
       {{"EKORVANE_API_URL", "https://other.example/api/v4"},
        {"EKORVANE_API_USER", "u"},
        {"EKORVANE_API_PASSWORD", "p"},
        {"EKORVANE_API_CA", "/tmp/ca.pem"}},
       "https://other.example/api/v4", "u", "p", "/tmp/ca.pem"},
      {"EnvironmentOnly",
       "",
       {{"EKORVANE_API_URL", "https://svc.example/api/v4"}, {"EKORVANE_API_USER", "u"}, {"EKORVANE_API_PASSWORD", "p"}},
       "https://svc.example/api/v4", "u", "p", ""},
      {"NothingSet", "", {}, "", "", "", "", "EKORVANE_API_URL"},
      {"AccountMissing", R"({"api_url":"https://svc.example/api/v4"})", {}, "", "", "", "", "EKORVANE_API_PASSWORD"},
      {"PlainHttpRefused", R"({"api_url":"http://svc.example/api/v4","api_user":"u","api_password":"p"})", {}, "", "",
       "", "", "precisa ser uma URL https://"},
      {"FileNotJson", "api_url=https://svc.example", {}, "", "", "", "", "não é JSON válido"},
      {"TimeoutNotWhole", R"({"api_read_timeout":"30"})", {}, "", "", "", "", "\"api_read_timeout\""},
      {"UserNotText", R"({"api_user":5})", {}, "", "", "", "", "\"api_user\" não é um texto"},
      {"CredentialOverFileAndEnvironment", FullFile, {{"EKORVANE_API_PASSWORD", "p"}},
       "https://svc.example:8443/api/v4", "5f0c2a8e-1b7d-4c3a-9e61-2d8f4b7a9c10", "from systemd", "/etc/ekorvane/ca.pem",
       "", "from systemd\r\n"},
      {"CredentialFolderWithoutThePassword", FullFile, {}, "https://svc.example:8443/api/v4",
       "5f0c2a8e-1b7d-4c3a-9e61-2d8f4b7a9c10", "Tr4c3!Pass#2024", "/etc/ekorvane/ca.pem", "", ""},
      {"ParallelPostsFromFile", WithParallelPosts("4"), {}, "https://svc.example:8443/api/v4",
       "5f0c2a8e-1b7d-4c3a-9e61-2d8f4b7a9c10", "Tr4c3!Pass#2024", "/etc/ekorvane/ca.pem", "", std::nullopt, 4},
      {"ParallelPostsEnvironmentOverFile", WithParallelPosts("4"), {{"EKORVANE_API_PARALLEL_POSTS", "2"}},
       "https://svc.example:8443/api/v4", "5f0c2a8e-1b7d-4c3a-9e61-2d8f4b7a9c10", "Tr4c3!Pass#2024",
       "/etc/ekorvane/ca.pem", "", std::nullopt, 2},
      {"ParallelPostsZero", WithParallelPosts("0"), {}, "", "", "", "", "\"api_parallel_posts\" não é um número inteiro de 1 a 16"},
      {"ParallelPostsOverTheMost", WithParallelPosts("17"), {}, "", "", "", "", "\"api_parallel_posts\""},
      {"ParallelPostsNotWhole", WithParallelPosts("2.5"), {}, "", "", "", "", "\"api_parallel_posts\""},
      {"ParallelPostsVariableNotANumber", FullFile, {{"EKORVANE_API_PARALLEL_POSTS", "four"}}, "", "", "", "",
       "\"EKORVANE_API_PARALLEL_POSTS\" não é um número inteiro de 1 a 16"},
      {"ParallelPostsVariableZero", FullFile, {{"EKORVANE_API_PARALLEL_POSTS", "0"}}, "", "", "", "",
       "EKORVANE_API_PARALLEL_POSTS"},
  };
}

class TraceabilitySettingsTest : public ::testing::TestWithParam<TSettingsCase> {};

TEST_P(TraceabilitySettingsTest, Loads) {
  const TSettingsCase& c = GetParam();
  test::TTempDir dir("korvane-settings");
  const auto file = dir.Path() / "ekorvane.json";
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the loader opens it. For an empty File the path is still passed on, but nothing exists there.
  if (!c.File.empty()) std::ofstream(file) << c.File;
  std::map<std::string, std::string> variables = c.Environment;
  if (c.Credential) {
    const auto credentials = dir.Path() / "credentials";
    std::filesystem::create_directory(credentials);
    // Binary mode keeps the "\r\n" of the credential as given; text mode on Windows would write
    // "\r\r\n". An empty value creates no file, yet the variable below still points to the folder.
    if (!c.Credential->empty()) std::ofstream(credentials / ApiPasswordCredential, std::ios::binary) << *c.Credential;
    variables["CREDENTIALS_DIRECTORY"] = credentials.string();
  }
  // Answers from the row's own map, so a variable set on the machine that runs the test is not
  // seen through it. An absent name gives no value, which differs from a variable set to an empty
  // text.
  const TEnvironment environment = [&](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional(found->second);
  };
  if (!c.ErrorPart.empty()) {
    try {
      // Loading and validating share one try block because a row's fault may come from either
      // step.
      LoadTraceabilitySettings(file, environment).Validate();
      FAIL() << "should fail with " << c.ErrorPart;
    } catch (const ETraceabilitySettingsError& e) {
      // Looks for a part of the message, so the wording around it may change without breaking the
      // row.
      EXPECT_NE(std::string(e.what()).find(c.ErrorPart), std::string::npos) << e.what();
    }
    return;
  }
  const TTraceabilitySettings settings = LoadTraceabilitySettings(file, environment);
  // A throw here is reported without ending the test, so the comparisons below still run.
  EXPECT_NO_THROW(settings.Validate());
  EXPECT_EQ(settings.BaseUrl, c.Url);
  EXPECT_EQ(settings.User, c.User);
  EXPECT_EQ(settings.Password, c.Password);
  EXPECT_EQ(settings.Http.CaCertFile, c.Ca);
  EXPECT_EQ(settings.ParallelPosts, c.ParallelPosts);
}

// The row's Name becomes the end of the test name, as in
// Sources/TraceabilitySettingsTest.Loads/FileOnly. GoogleTest needs these names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, TraceabilitySettingsTest, ::testing::ValuesIn(Cases()),
                         [](const auto& testInfo) { return testInfo.param.Name; });

TEST(TraceabilitySettingsUrlTest, OriginAndPath) {
  TTraceabilitySettings settings;
  // The trailing slash is deliberate: BasePath() must drop it, and Origin() must keep the port but
  // nothing after it.
  settings.BaseUrl = "https://svc.example:8443/api/v4/";
  settings.User = "u";
  settings.Password = "p";
  EXPECT_EQ(settings.Origin(), "https://svc.example:8443");
  EXPECT_EQ(settings.BasePath(), "/api/v4");
}

}  // namespace
}  // namespace korvane
