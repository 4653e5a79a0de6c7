// The REST client over HTTPS: the server's certificate is checked against the configured
// authority (here the sandbox's own certificate, on loopback).

#include "platform/rest/RestClient.h"

#include "support/SandboxFixture.h"
#include "support/StallingRelay.h"
#include "tools/traceability-sandbox/lib/Certificate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>

namespace korvane {
namespace {

// Connects REST clients to the fixture's sandbox server over HTTPS and tells a rejected
// certificate from an ordinary HTTP error by the exception: ERestError brings a status, so the
// handshake succeeded, while ERestNoAnswerError brings a transport error. Https gives both clients
// the same settings except for the CA file, so that file alone decides the outcome. It reads the
// port from FServer and is therefore called after StartSandbox.
class RestClientTlsTest : public test::TSandboxTest {
protected:
  TRestConnectionSettings Https(const std::string& caFile) const {
    TRestConnectionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = FServer->Port();
    settings.Protocol = TRestProtocol::Https;
    settings.UserName = "ana@example.com";
    settings.Password = "s3cr3t";
    settings.Http.CaCertFile = caFile;
    return settings;
  }
};

TEST_F(RestClientTlsTest, TrustedCertificateGetsAnAnswerOthersDoNot) {
  StartSandbox();
  TRestClient trusted(Https(FServer->CertificateFile().string()));
  try {
    trusted.Call("TKorvane", "GetServerVersion", TVerb::Get, {});
    FAIL() << "the sandbox has no such resource";
  } catch (const ERestError& e) {
    EXPECT_EQ(e.Status(), 404) << "the TLS connection was made and the server answered";
  }

  const sandbox::TCertificateFiles other{FDir.Path() / "other.pem", FDir.Path() / "other-key.pem"};
  sandbox::WriteSelfSignedCertificate(other);
  TRestClient untrusted(Https(other.Certificate.string()));
  try {
    untrusted.Call("TKorvane", "GetServerVersion", TVerb::Get, {});
    FAIL() << "an untrusted certificate must not be accepted";
  } catch (const ERestNoAnswerError& e) {
    EXPECT_EQ(e.TransportError(), "SSLServerVerification") << e.what();
  }
}

// A server closes an idle kept-alive connection once its keep-alive time is out, and over TLS
// the client learns it only as it writes: each call after such a close goes again at once on
// a new connection and gets its answer (here the sandbox's 404), never "no answer".
TEST_F(RestClientTlsTest, ACallOnAConnectionTheServerClosedWhileIdleGetsItsAnswer) {
  StartSandbox([](sandbox::TSandboxOptions& options) { options.KeepAliveTimeout = std::chrono::seconds(1); });
  TRestClient client(Https(FServer->CertificateFile().string()));
  for (const TVerb verb : {TVerb::Get, TVerb::Post, TVerb::Get}) {
    SCOPED_TRACE(verb == TVerb::Get ? "GET" : "POST");
    try {
      client.Call("TKorvane", "GetServerVersion", verb, {});
      ADD_FAILURE() << "the sandbox has no such resource";
    } catch (const ERestError& e) {
      EXPECT_EQ(e.Status(), 404);
    }
    ASSERT_TRUE(test::WaitUntil([&] { return test::ServerClosedKeptConnections(FServer->Port()); }));
  }
}

// A call whose answer never comes ends at once when it is aborted from another thread: on a
// kept connection too, where the shut socket looks like a peer that had closed and must not
// send the call again (it would wait for the whole read time-out once more). A call after
// the abort gets its answer.
TEST_F(RestClientTlsTest, AnAbortedCallEndsAtOnceAndIsNotSentAgain) {
  StartSandbox();
  test::TStallingRelay relay(FServer->Port());
  TRestConnectionSettings settings = Https(FServer->CertificateFile().string());
  settings.Port = relay.Port();
  TRestClient client(settings);
  const auto answered404 = [&] {
    try {
      client.Call("TKorvane", "GetServerVersion", TVerb::Get, {});
    } catch (const ERestError& e) {
      return e.Status() == 404;
    }
    return false;
  };
  ASSERT_TRUE(answered404()) << "the connection is kept for the next call";

  relay.Stall();
  auto call = std::async(std::launch::async, [&] { client.Call("TKorvane", "GetServerVersion", TVerb::Get, {}); });
  ASSERT_TRUE(test::WaitUntil([&] { return relay.HeldAnswers() == 1; }));
  const auto aborted = std::chrono::steady_clock::now();
  client.AbortCall();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the read time-out is 120 s";
  EXPECT_THROW(call.get(), ERestNoAnswerError);
  EXPECT_LT(std::chrono::steady_clock::now() - aborted, std::chrono::seconds(5));
  EXPECT_EQ(relay.HeldAnswers(), 1) << "sent once";

  relay.Release();
  EXPECT_TRUE(answered404());
}

TEST(RestClientTest, NonFiniteNumberIsRefusedBeforeSending) {
  TRestClient client;
  // No server is started here, so the exception cannot come from an answer.
  EXPECT_THROW(client.CallPath("TKorvane", "PacotePendente", TVerb::Get, {std::numeric_limits<double>::quiet_NaN()}),
               ERestClientError);
}

}  // namespace
}  // namespace korvane
