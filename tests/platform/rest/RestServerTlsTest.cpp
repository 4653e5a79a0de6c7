// The listener over HTTPS: a client that trusts the server's certificate is served, a plain
// HTTP client on the same port is not, and a missing key keeps the server from starting.

#include "RestTestSupport.h"

#include "platform/rest/RestServer.h"
#include "support/TestSupport.h"
#include "tools/traceability-sandbox/lib/Certificate.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Each test gets its own temporary directory with a freshly written certificate and key, so a test
// may overwrite or omit files without affecting another.
class RestServerTlsTest : public ::testing::Test {
protected:
  // Runs before each test body, so both files exist by the time a server is started with
  // TlsSettings().
  void SetUp() override { sandbox::WriteSelfSignedCertificate(FFiles); }

  TRestServerSettings TlsSettings() const {
    TRestServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    // Port 0 lets the system choose a free port, which is why the tests ask server.Port() for the
    // real one after Start().
    settings.Port = 0;
    settings.CertificateFile = FFiles.Certificate.string();
    settings.KeyFile = FFiles.Key.string();
    return settings;
  }

  // FDir must stay declared before FFiles: members are initialised in declaration order, and
  // FFiles builds its paths from FDir.Path().
  test::TTempDir FDir{"korvane-tls"};
  const sandbox::TCertificateFiles FFiles{FDir.Path() / "certificate.pem", FDir.Path() / "key.pem"};
  const TRemoteClassRegistry FRegistry;
};

TEST_F(RestServerTlsTest, TrustingClientIsServedAndPlainHttpIsNot) {
  TRestServer server(FRegistry, {}, TlsSettings());
  server.SetPageHandler([](const THttpRequest& request) {
    THttpReply reply;
    reply.Body = "page " + request.Path;
    return reply;
  });
  server.Start();

  httplib::SSLClient trusting("127.0.0.1", server.Port());
  // A self-signed certificate is its own issuer, so the file the server presents also serves as
  // the client's CA file.
  trusting.set_ca_cert_path(FFiles.Certificate.string());
  trusting.enable_server_certificate_verification(true);
  trusting.set_read_timeout(5, 0);
  for (const char* path : {"/one", "/two"}) {  // the second on the same connection
    SCOPED_TRACE(path);
    auto result = trusting.Get(path);
    ASSERT_TRUE(result) << test::TransportError(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, std::string("page ") + path);
  }

  // Sends clear text where the server expects a TLS handshake. Whatever comes back, if anything,
  // is left open; only the page body must be absent.
  const std::string plain = test::RawExchange("127.0.0.1", "127.0.0.1", server.Port(),
                                              "GET /one HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(plain.find("page /one"), std::string::npos) << "a plain request is never served over the TLS port";
  // The failed plain connection must not have disturbed the listener for TLS clients.
  auto again = trusting.Get("/three");
  ASSERT_TRUE(again) << test::TransportError(again);
  EXPECT_EQ(again->body, "page /three");
}

TEST_F(RestServerTlsTest, CertificateWithoutItsKeyKeepsTheServerInactive) {
  auto settings = TlsSettings();
  settings.KeyFile = (FDir.Path() / "missing.pem").string();
  TRestServer server(FRegistry, {}, settings);
  EXPECT_THROW(server.Start(), ERestServerError);
  EXPECT_FALSE(server.Active());
  // An empty key path must be refused just like a missing file, here on the same server object
  // after its first failed start.
  settings.KeyFile.clear();
  server.SetSettings(settings);
  EXPECT_THROW(server.Start(), ERestServerError);
  EXPECT_FALSE(server.Active());
}

// A renewed certificate at the same paths is taken by new connections once reloaded; a
// broken one is refused and the one in use stays.
TEST_F(RestServerTlsTest, ReloadedCertificateServesNewConnections) {
  TRestServer server(FRegistry, {}, TlsSettings());
  server.SetPageHandler([](const THttpRequest&) { return THttpReply{}; });
  server.Start();
  // Builds a new client on each call, so each result comes from a fresh handshake with the
  // certificate then in use.
  const auto served = [&](const sandbox::TCertificateFiles& trusted) {
    httplib::SSLClient client("127.0.0.1", server.Port());
    client.set_ca_cert_path(trusted.Certificate.string());
    client.enable_server_certificate_verification(true);
    return static_cast<bool>(client.Get("/"));
  };
  // Keeps a copy of the first certificate, because the renewal overwrites it and the client still
  // needs it as a trust anchor.
  const sandbox::TCertificateFiles old{FDir.Path() / "old.pem", FDir.Path() / "old-key.pem"};
  std::filesystem::copy_file(FFiles.Certificate, old.Certificate);
  sandbox::WriteSelfSignedCertificate(FFiles);  // renewed in place
  // Replacing the files alone changes nothing: until ReloadCertificate runs, the server still
  // presents the first certificate.
  EXPECT_TRUE(served(old));
  EXPECT_FALSE(served(FFiles));

  server.ReloadCertificate(FFiles.Certificate.string(), FFiles.Key.string());
  EXPECT_TRUE(served(FFiles));
  EXPECT_FALSE(served(old));

  EXPECT_THROW(server.ReloadCertificate(FFiles.Certificate.string(), (FDir.Path() / "missing.pem").string()),
               ERestServerError);
  EXPECT_TRUE(served(FFiles));
}

}  // namespace
}  // namespace korvane
