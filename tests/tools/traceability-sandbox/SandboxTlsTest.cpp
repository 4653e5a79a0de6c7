// The sandbox's certificate and start-up: a client trusts exactly the generated file, the
// pair is made once and reused, and what stops a start is said plainly.

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/SandboxFixture.h"
#include "tools/traceability-sandbox/lib/Certificate.h"
#include "tools/traceability-sandbox/lib/SandboxError.h"

namespace korvane::test {
namespace {

using namespace korvane::sandbox;

using ::testing::HasSubstr;

// The constructor stands inside the try too, so the tests need not know which step refuses the
// options. A start that succeeds returns "started", which makes a failed expectation readable.
std::string StartError(TSandboxOptions options) {
  try {
    TSandboxServer server(std::move(options));
    server.Start();
  } catch (const ESandboxError& error) {
    return error.what();
  }
  return "started";
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SandboxTls : public TSandboxTest {};

TEST_F(SandboxTls, ClientTrustingTheGeneratedCertificateConnectsOverLocalhostNames) {
  StartSandbox();
  EXPECT_EQ(FServer->BaseUrl(), "https://127.0.0.1:" + std::to_string(FServer->Port()));
  auto result = Authenticate();
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);

  // The first connection went to 127.0.0.1. This one checks that the same certificate is also
  // valid for the name localhost.
  httplib::SSLClient byName("localhost", FServer->Port());
  // The certificate is self-signed, so the file itself serves as the trusted authority.
  byName.set_ca_cert_path(FServer->CertificateFile().c_str());
  byName.enable_server_certificate_verification(true);
  auto named = byName.Get("/sandbox/journal");
  ASSERT_TRUE(named) << httplib::to_string(named.error());
}

TEST_F(SandboxTls, ClientTrustingAnotherCertificateRefusesTheSandbox) {
  StartSandbox();
  const TCertificateFiles other{FDir.Path() / "other-cert.pem", FDir.Path() / "other-key.pem"};
  WriteSelfSignedCertificate(other);
  auto result = Client(other.Certificate.string())->Post("/api/v4/autenticacao", "{}", "application/json");
  ASSERT_FALSE(result);
  // The exact error matters, as a refused connection would give an empty result too. The empty
  // journal then shows that no request got past the handshake.
  EXPECT_EQ(result.error(), httplib::Error::SSLServerVerification);
  EXPECT_TRUE(FServer->Journal().empty());
}

TEST_F(SandboxTls, CertificateIsMadeOnceWithAPrivateKeyAndReused) {
  StartSandbox();
  const auto certificate = FServer->CertificateFile();
  const std::string firstCertificate = ReadFile(certificate);
  const auto key = certificate.parent_path() / "key.pem";
  struct stat info {};
  ASSERT_EQ(::stat(key.c_str(), &info), 0);
  // st_mode also holds the file type, so the mask leaves the permission bits, which must be read
  // and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string firstKey = ReadFile(key);
  FServer->Stop();

  StartSandbox();
  // Clients that already trust the first file would stop connecting if a restart made a new pair.
  EXPECT_EQ(ReadFile(certificate), firstCertificate);
  EXPECT_EQ(ReadFile(key), firstKey);
  EXPECT_EQ(Authenticate()->status, 200);
}

TEST_F(SandboxTls, GivenCertificateAndKeyAreServed) {
  const TCertificateFiles own{FDir.Path() / "own-cert.pem", FDir.Path() / "own-key.pem"};
  WriteSelfSignedCertificate(own);
  StartSandbox([&](TSandboxOptions& options) {
    options.CertificateFile = own.Certificate;
    options.KeyFile = own.Key;
  });
  EXPECT_EQ(FServer->CertificateFile(), own.Certificate);
  auto result = Client(own.Certificate.string())->Post("/api/v4/autenticacao", "{}", "application/json");
  // Any answer will do, whatever its status: it proves that the handshake succeeded with the given
  // pair.
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  // With a pair given, no certificate is generated in the data directory.
  EXPECT_FALSE(std::filesystem::exists(FDir.Path() / "data" / "certificate.pem"));
}

TEST_F(SandboxTls, StartFailuresSayWhatIsWrong) {
  // A running sandbox is needed first: its port is the one in use below, and its certificate is
  // half of the mismatched pair.
  StartSandbox();
  const TCertificateFiles other{FDir.Path() / "other-cert.pem", FDir.Path() / "other-key.pem"};
  WriteSelfSignedCertificate(other);
  std::ofstream(FDir.Path() / "not-a-cert.pem") << "hello";

  TSandboxOptions portInUse = Options();
  portInUse.Port = FServer->Port();
  EXPECT_THAT(StartError(portInUse), HasSubstr("Address already in use"));

  // The key is a good one, so the missing certificate is the only thing wrong. The other cases
  // likewise start from fresh Options and spoil one thing.
  TSandboxOptions missing = Options();
  missing.CertificateFile = FDir.Path() / "missing.pem";
  missing.KeyFile = other.Key;
  EXPECT_THAT(StartError(missing), HasSubstr("cannot read the certificate"));

  TSandboxOptions garbage = Options();
  garbage.CertificateFile = FDir.Path() / "not-a-cert.pem";
  garbage.KeyFile = other.Key;
  EXPECT_THAT(StartError(garbage), HasSubstr("cannot be used"));

  // Both files are valid by themselves but come from different pairs, so the fault shows only when
  // they are checked against each other.
  TSandboxOptions mismatch = Options();
  mismatch.CertificateFile = FServer->CertificateFile();
  mismatch.KeyFile = other.Key;
  EXPECT_THAT(StartError(mismatch), HasSubstr("does not belong to the certificate"));

  TSandboxOptions halfPair = Options();
  halfPair.CertificateFile = other.Certificate;
  EXPECT_THAT(StartError(halfPair), HasSubstr("given together"));

  TSandboxOptions noAccount = Options();
  noAccount.Password.clear();
  EXPECT_THAT(StartError(noAccount), HasSubstr("needs its account"));
}

}  // namespace
}  // namespace korvane::test
