#pragma once
// Runs the sandbox in-process on a free loopback port for one test, with a client that
// trusts only the sandbox's own certificate.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/TestSupport.h"
#include "tools/traceability-sandbox/lib/SandboxServer.h"

namespace korvane::test {

inline constexpr const char* SandboxUser = "5f0c2a8e-1b7d-4c3a-9e61-2d8f4b7a9c10";
inline constexpr const char* SandboxPassword = "Tr4c3!Pass#2024";

// The rules of the texts (a text that is not a rule fails the test, naming it).
inline std::vector<sandbox::TFaultRule> TestFaultRules(const std::vector<std::string>& texts) {
  std::vector<sandbox::TFaultRule> rules;
  for (const std::string& text : texts) {
    std::string error;
    if (auto rule = sandbox::ParseFaultRule(text, &error))
      rules.push_back(*rule);
    else
      ADD_FAILURE() << text << ": " << error;
  }
  return rules;
}

// A sandbox of one test: its folder, its account, four threads and the run's fault rules.
// It keeps the limits of an ordinary gateway in front of a service, not a patient one: an
// idle connection is closed after two seconds, and a body is at most 8 MiB.
inline sandbox::TSandboxOptions TestSandboxOptions(std::filesystem::path dataDir, std::string user, std::string password,
                                          const std::vector<std::string>& faults = {}) {
  sandbox::TSandboxOptions options;
  options.DataDir = std::move(dataDir);
  options.User = std::move(user);
  options.Password = std::move(password);
  options.Threads = 4;
  options.KeepAliveTimeout = std::chrono::seconds(2);
  options.MaxBodyBytes = 8 * 1024 * 1024;
  options.Faults = TestFaultRules(faults);
  return options;
}

class TSandboxTest : public ::testing::Test {
protected:
  sandbox::TSandboxOptions Options() const { return TestSandboxOptions(FDir.Path() / "data", SandboxUser, SandboxPassword); }

  void StartSandbox(const std::function<void(sandbox::TSandboxOptions&)>& adjust = {}) {
    sandbox::TSandboxOptions options = Options();
    if (adjust) adjust(options);
    FServer = std::make_unique<sandbox::TSandboxServer>(options);
    FServer->Start();
  }

  void TearDown() override {
    // A test that never started the sandbox has no server to stop.
    if (FServer) FServer->Stop();
  }

  // Passing another caFile makes the client trust that certificate instead, so a test can see the
  // TLS handshake refused. Verification stays on in both cases, and a read may take 30 seconds.
  std::unique_ptr<httplib::SSLClient> Client(const std::string& caFile = {}) const {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", FServer->Port());
    client->set_ca_cert_path(caFile.empty() ? FServer->CertificateFile().c_str() : caFile.c_str());
    client->enable_server_certificate_verification(true);
    client->set_read_timeout(30, 0);
    return client;
  }

  httplib::Result Authenticate(const std::string& user = SandboxUser, const std::string& password = SandboxPassword) {
    const std::string body = R"({"username":")" + user + R"(","password":")" + password + R"("})";
    return Client()->Post("/api/v4/autenticacao", body, "application/json");
  }

  // Returns an empty string when the login fails. Only a missing response is recorded as a test
  // failure here; a status other than 200 is left for the caller to notice.
  std::string Token() {
    auto result = Authenticate();
    EXPECT_TRUE(result) << httplib::to_string(result.error());
    if (!result || result->status != 200) return {};
    return TJsonValue::Parse(result->body).Get("access_token").AsString();
  }

  httplib::Result PostStage(const std::string& resource, const std::string& body, const std::string& token,
                            httplib::Headers headers = {}) {
    // An empty token sends no Authorization header at all, which lets a test post without being
    // logged in.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return Client()->Post(("/api/v4/" + resource).c_str(), headers, body, "application/json");
  }

  TTempDir FDir{"korvane-sandbox"};
  std::unique_ptr<sandbox::TSandboxServer> FServer;
};

}  // namespace korvane::test
