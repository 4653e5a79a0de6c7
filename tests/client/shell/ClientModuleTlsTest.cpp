// The application-server connection over HTTPS: the certificate authority named by
// "app_server_ca" of the client settings file is the one the server's certificate is
// checked against (here a stand-in HTTPS server on loopback, the sandbox).

#include "client/sending/TraceabilitySettings.h"
#include "client/shell/ClientModule.Korvane.h"

#include "support/SandboxFixture.h"
#include "tools/traceability-sandbox/lib/Certificate.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korvane {
namespace {

// Joins a client module to the sandbox fixture. Trust reads the port from FServer, so StartSandbox
// has to run before it.
class ClientModuleTlsTest : public test::TSandboxTest {
protected:
  // The module as start-up makes it from a settings file naming that authority.
  void Trust(const std::filesystem::path& caFile) {
    const auto settings = FDir.Path() / "ekorvane.json";
    // Writing through a temporary stream closes the file at the end of the statement, so the load
    // below reads it whole. A second call truncates the file and so replaces the former authority.
    std::ofstream(settings) << R"({"app_server_ca":)" << TJsonValue::String(caFile.string()).ToString() << "}";
    // The lookup finds no variable at all, so an EKORVANE_SERVER_CA set on the machine running the
    // test cannot override the file.
    FModule.SetHttpOptions(LoadApplicationServerHttpOptions(settings, [](const char*) { return std::nullopt; }));
    FModule.SetLogonSettings({"127.0.0.1", static_cast<std::int32_t>(FServer->Port()), "ana", "s3cr3t", true, true});
  }

  TClientModuleKorvane FModule;
};

TEST_F(ClientModuleTlsTest, TheConfiguredAuthorityIsTrustedAndNoOther) {
  StartSandbox();
  Trust(FServer->CertificateFile());
  try {
    // An HTTP status can only arrive once the handshake has succeeded, so the 404 proves that the
    // certificate was accepted.
    FModule.CRMClient().GetServerVersion();
    FAIL() << "the sandbox has no such resource";
  } catch (const ERestError& e) {
    EXPECT_EQ(e.Status(), 404) << "the TLS connection was made and the server answered";
  }

  // The server goes on with its first certificate. Only the authority that the same module trusts
  // changes, so the refusal below comes from that change.
  const sandbox::TCertificateFiles other{FDir.Path() / "other.pem", FDir.Path() / "other-key.pem"};
  sandbox::WriteSelfSignedCertificate(other);
  Trust(other.Certificate);
  try {
    FModule.CRMClient().GetServerVersion();
    FAIL() << "a certificate of another authority must not be accepted";
  } catch (const ERestNoAnswerError& e) {
    EXPECT_EQ(e.TransportError(), "SSLServerVerification");
    EXPECT_NE(std::string(e.what()).find("informe em \"app_server_ca\""), std::string::npos) << e.what();
  }
}

TEST(ApplicationServerHttpOptionsTest, AuthorityFromTheFileOrTheEnvironment) {
  test::TTempDir dir("korvane-server-ca");
  const auto file = dir.Path() / "ekorvane.json";
  const auto ca = dir.Path() / "ca.pem";
  const auto otherCa = dir.Path() / "other-ca.pem";
  // A lone dash is no PEM text, yet the load must succeed: these cases cover which path is chosen,
  // not what the file holds.
  std::ofstream(ca) << "-";
  std::ofstream(otherCa) << "-";
  struct TCase {
    const char* Name;
    std::string File;         // none when empty
    std::string Environment;  // EKORVANE_SERVER_CA
    std::string Ca;           // the authority's file taken
    std::string ErrorPart;    // the load fails with it
  };
  const std::string caText = TJsonValue::String(ca.string()).ToString();
  const TCase cases[] = {
      {"nothing set: the system's store", "", "", "", ""},
      {"from the file", R"({"app_server_ca":)" + caText + "}", "", ca.string(), ""},
      {"the environment over the file", R"({"app_server_ca":)" + caText + "}", otherCa.string(), otherCa.string(), ""},
      {"a file that is not there", R"({"app_server_ca":"/nowhere/ca.pem"})", "", "", "\"app_server_ca\""},
      {"not a text", R"({"app_server_ca":5})", "", "", "\"app_server_ca\" não é um texto"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this, a case with no file text would read the settings left by the case before it.
    std::filesystem::remove(file);
    if (!c.File.empty()) std::ofstream(file) << c.File;
    const TEnvironment environment = [&](const char* name) -> std::optional<std::string> {
      // An empty Environment stands for a variable that is not set, not for one set to nothing.
      if (std::string_view(name) == "EKORVANE_SERVER_CA" && !c.Environment.empty()) return c.Environment;
      return std::nullopt;
    };
    try {
      EXPECT_EQ(LoadApplicationServerHttpOptions(file, environment).CaCertFile, c.Ca);
      EXPECT_TRUE(c.ErrorPart.empty()) << "should fail with " << c.ErrorPart;
    } catch (const ETraceabilitySettingsError& e) {
      // Searching for an empty ErrorPart succeeds at position 0, so this check alone would let an
      // unexpected error pass; the next one catches it.
      EXPECT_NE(std::string(e.what()).find(c.ErrorPart), std::string::npos) << e.what();
      EXPECT_FALSE(c.ErrorPart.empty()) << e.what();
    }
  }
}

}  // namespace
}  // namespace korvane
