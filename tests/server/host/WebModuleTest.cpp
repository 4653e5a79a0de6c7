// The web module and the remote calls of the server program over real HTTP on loopback.

#include "HostTestSupport.h"
#include "KorvaneVersion.h"
#include "server/host/lib/ServerHost.h"
#include "support/TestSupport.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <fstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::RawGet;
using test::TransportError;

// The folders are made first because an output stream does not create missing directories.
void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Every test gets its own folder tree and its own running server, so a test may delete or change
// files without affecting the others.
class WebModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path outside = FTemp.Path();
    FRoot = outside / "www";
    // Lies beside the served root and has an extension that is served, so a refusal must come from
    // its location and not from its type.
    WriteFile(outside / "secret.css", "outside");
    WriteFile(FRoot / "site.css", "body{}");
    WriteFile(FRoot / "img" / "logo.png", "png");
    WriteFile(FRoot / "PAGE.HTM", "<p>page</p>");
    // Inside the root, but of a type that is not served.
    WriteFile(FRoot / "notes.txt", "notes");
    // Holds one unknown tag among the known ones, so the start page test can see what replaces it.
    WriteFile(FRoot / "templates" / "reversestring.html",
              "start <#ServerTime> <#host> <#port> <#loginrequired> <#nosuchtag> <#serverfunctioninvoker>");
    WriteFile(FRoot / "templates" / "serverfunctioninvoker.html", "invoker <#serverfunctionsjs>");
    // A servable type inside the templates folder; its text is what the static file test searches
    // replies for.
    WriteFile(FRoot / "templates" / "styles.css", "template folder");
    // Two links with servable names, one leading out of the root and one staying inside it, tell a
    // check of the resolved target from a check of the name alone.
    fs::create_symlink(outside / "secret.css", FRoot / "link-out.css");
    fs::create_symlink(FRoot / "site.css", FRoot / "link-in.css");

    TRestServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    FHost = std::make_unique<TServerHost>(FContainer, settings, TWebModule1(FRoot));
    // Port 0 lets the system pick a free port, so requests must ask FHost->Port() for the real
    // one.
    FHost->Start(0);
  }
  void TearDown() override { FHost->Stop(); }

  httplib::Result Get(const std::string& target, const std::string& user = "", const std::string& password = "") {
    httplib::Client client("127.0.0.1", FHost->Port());
    // Sends the target as the test wrote it, so sequences such as %2e, %00 and %zz reach the
    // server unchanged.
    client.set_url_encode(false);
    client.set_read_timeout(5, 0);
    // A user with an empty password still sends the header; only when both are empty does the
    // request go without credentials.
    if (!user.empty() || !password.empty()) client.set_basic_auth(user, password);
    return client.Get(target);
  }

  test::TTempDir FTemp;
  fs::path FRoot;
  TServerContainer1 FContainer;
  // Declared last, so it is destroyed before the container it was built with.
  std::unique_ptr<TServerHost> FHost;
};

TEST_F(WebModuleTest, RemoteCallsOfTKorvane) {
  auto version = Get("/datasnap/rest/TKorvane/GetServerVersion", "ana@example.com", "x");
  // The result is empty when no reply arrived, so this must stop the test before the reply is
  // dereferenced.
  ASSERT_TRUE(version) << TransportError(version);
  EXPECT_EQ(version->status, 200);
  EXPECT_EQ(version->body, R"({"result":[")" + std::string(KorvaneServerVersion) + R"("]})");

  auto logoff = Get("/datasnap/rest/TKorvane/Logoff", "ana@example.com", "x");
  ASSERT_TRUE(logoff) << TransportError(logoff);
  EXPECT_EQ(logoff->body, R"({"result":[true]})");

  // The user name alone is enough for Get to send credentials, so the 403 answers an empty
  // password, not a missing header.
  auto noPassword = Get("/datasnap/rest/TKorvane/GetServerVersion", "ana@example.com", "");
  ASSERT_TRUE(noPassword) << TransportError(noPassword);
  EXPECT_EQ(noPassword->status, 403);
}

TEST_F(WebModuleTest, StartPageWithItsTags) {
  for (const std::string path : {"/", "/ReverseString"}) {
    SCOPED_TRACE(path);
    const std::string reply = RawGet("127.0.0.1", FHost->Port(), path);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK");
    // Skips the four characters of the blank line that ends the headers.
    const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    EXPECT_TRUE(body.starts_with("start ")) << body;
    // The host value arrives with its angle brackets escaped. The two spaces after true are the
    // ones around <#nosuchtag>, which is replaced by nothing.
    EXPECT_NE(body.find(" h&lt;b&gt; " + std::to_string(FHost->Port()) + " true  "), std::string::npos) << body;
    EXPECT_EQ(body.find("<#"), std::string::npos) << body;
    EXPECT_NE(body.find(R"(<div><a href="/ServerFunctionInvoker" target="_blank">Server Functions</a></div>)"),
              std::string::npos)
        << body;
  }
}

TEST_F(WebModuleTest, ServerFunctionInvokerOnlyForLocalCallers) {
  // The text follows the header end directly, which shows that the body starts with the template
  // and that its tag became the script path.
  const std::string local = RawGet("127.0.0.1", FHost->Port(), "/ServerFunctionInvoker");
  EXPECT_NE(local.find("\r\n\r\ninvoker /js/serverfunctions.js"), std::string::npos) << local;

  // Still a loopback address, but not one that IsLocalRequest accepts, so the caller is sent to
  // the start page, and that page leaves out the link.
  const std::string other = RawGet("127.0.0.2", FHost->Port(), "/ServerFunctionInvoker");
  EXPECT_EQ(other.substr(0, other.find("\r\n")), "HTTP/1.1 302 Found");
  EXPECT_NE(other.find("Location: /\r\n"), std::string::npos) << other;

  const std::string start = RawGet("127.0.0.2", FHost->Port(), "/");
  EXPECT_EQ(start.find("Server Functions"), std::string::npos) << start;
}

TEST_F(WebModuleTest, IsLocalRequestComparesTheAddressText) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true}, {"::1", true}, {"0:0:0:0:0:0:0:1", true},
      {"127.0.0.2", false}, {"::ffff:127.0.0.1", false}, {"192.168.0.10", false}, {"", false},
  };
  for (const auto& [address, local] : cases) {
    THttpRequest request;
    request.PeerAddress = address;
    EXPECT_EQ(TWebModule1::IsLocalRequest(request), local) << address;
  }
}

struct TFileCase {
  const char* Path;
  int Status;
  const char* ContentType;  // for 200
  const char* Body;         // for 200
};

TEST_F(WebModuleTest, StaticFilesStayInsideTheWorkingDirectory) {
  // Paths are judged after decoding and resolving: /img/../site.css ends inside the root and is
  // served, while /%74emplates/styles.css decodes to /templates/styles.css and is refused.
  // Extensions match in any letter case, as /PAGE.HTM shows. A refusal is a redirect to the start
  // page; only the malformed escape %zz gives 400.
  const TFileCase cases[] = {
      {"/site.css", 200, "text/css", "body{}"},
      {"/img/logo.png", 200, "image/x-png", "png"},
      {"/PAGE.HTM", 200, "text/html", "<p>page</p>"},
      {"/img/../site.css", 200, "text/css", "body{}"},
      {"/link-in.css", 200, "text/css", "body{}"},
      {"/notes.txt", 302, nullptr, nullptr},
      {"/missing.css", 302, nullptr, nullptr},
      {"/templates/styles.css", 302, nullptr, nullptr},
      {"/templates/reversestring.html", 302, nullptr, nullptr},
      {"/img/../templates/styles.css", 302, nullptr, nullptr},
      {"/%74emplates/styles.css", 302, nullptr, nullptr},
      {"/../secret.css", 302, nullptr, nullptr},
      {"/%2e%2e/secret.css", 302, nullptr, nullptr},
      {"/..%2fsecret.css", 302, nullptr, nullptr},
      {"/img/..%2f..%2fsecret.css", 302, nullptr, nullptr},
      {"/%2Fetc%2Fpasswd.css", 302, nullptr, nullptr},
      {"/link-out.css", 302, nullptr, nullptr},
      {"/..\\secret.css", 302, nullptr, nullptr},
      {"/site.css%00.png", 302, nullptr, nullptr},
      {"/%zz.css", 400, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    auto result = Get(c.Path);
    ASSERT_TRUE(result) << TransportError(result);
    EXPECT_EQ(result->status, c.Status);
    if (c.Status == 200) {
      EXPECT_EQ(result->get_header_value("Content-Type"), c.ContentType);
      EXPECT_EQ(result->body, c.Body);
    } else if (c.Status == 302) {
      EXPECT_EQ(result->get_header_value("Location"), "/");
    }
    // Checked for every status, so a redirect or error body may not carry the contents of the
    // protected files either.
    EXPECT_EQ(result->body.find("outside"), std::string::npos);
    EXPECT_EQ(result->body.find("template folder"), std::string::npos);
  }
}

TEST_F(WebModuleTest, MissingTemplateIsAServerError) {
  // Removed after SetUp has started the host, so the error shows that the template is not already
  // held in memory from the start.
  fs::remove(FRoot / "templates" / "reversestring.html");
  auto result = Get("/");
  ASSERT_TRUE(result) << TransportError(result);
  EXPECT_EQ(result->status, 500);
  EXPECT_NE(result->body.find("reversestring.html"), std::string::npos) << result->body;
}

}  // namespace
}  // namespace korvane
