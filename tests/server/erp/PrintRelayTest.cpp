// TMeridel.DoPrintServer over real HTTP: the job relayed to a stand-in print server on
// loopback, and the "Do Print" error reply when the print server is missing or refuses.

#include "MeridelTestSupport.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

namespace korvane::test {
namespace {

// A print server on 127.0.0.1 that records the jobs it gets and answers with `Status`.
class TStandInPrintServer {
public:
  explicit TStandInPrintServer(int status) : FStatus(status) {
    FServer.Post("/datasnap/rest/TPrintServer/DoPrint", [this](const httplib::Request& request, httplib::Response& reply) {
      std::lock_guard lock(FLock);
      FJobs.push_back(request.body);
      FContentType = request.get_header_value("Content-Type");
      reply.status = FStatus;
      reply.set_content(R"({"result":[""]})", "application/json");
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    // Bound means listening: connections wait in the backlog until the loop runs.
    FThread = std::thread([this] { FServer.listen_after_bind(); });
  }
  ~TStandInPrintServer() {
    FServer.stop();
    FThread.join();
  }
  int Port() const { return FPort; }
  std::vector<std::string> Jobs() {
    std::lock_guard lock(FLock);
    return FJobs;
  }
  std::string ContentType() {
    std::lock_guard lock(FLock);
    return FContentType;
  }

private:
  int FStatus;
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
  std::mutex FLock;
  std::vector<std::string> FJobs;
  std::string FContentType;
};

// A loopback port bound but never listened on: connections to it are refused.
class TClosedPort {
public:
  TClosedPort() : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot bind a loopback port";
    }
    FPort = ntohs(address.sin_port);
  }
  ~TClosedPort() {
    if (FSocket >= 0) ::close(FSocket);
  }
  TClosedPort(const TClosedPort&) = delete;
  TClosedPort& operator=(const TClosedPort&) = delete;
  int Port() const { return FPort; }

private:
  int FSocket;
  int FPort = 0;
};

class PrintRelayTest : public TMeridelTest {
protected:
  // A new logged-in session holding the print server's address.
  std::string SessionFor(const std::string& host, const std::string& port) {
    const std::string session = LoggedInSession();
    auto entries = Server().Host().Server().Sessions().Find(session);
    entries->SetValue("printserver_host", host);
    entries->SetValue("printserver_port", port);
    return session;
  }
  TServerReply Print(const TJsonValue& job, const std::string& session) {
    return Server().Post("DoPrintServer", {job}, Meridel(session));
  }
  static TJsonValue Job() { return TJsonValue::Parse(R"({"impressora":"Zebra","copias":2,"linhas":["Etiqueta","ção"]})"); }
};

TEST_P(PrintRelayTest, RelaysTheJob) {
  TStandInPrintServer printServer(200);
  const TServerReply reply = Print(Job(), SessionFor("127.0.0.1", std::to_string(printServer.Port())));
  EXPECT_EQ(reply.Status, 200) << reply.Error << reply.Body;
  EXPECT_EQ(reply.Body, R"({"result":[""]})");
  ASSERT_EQ(printServer.Jobs().size(), 1u);
  EXPECT_EQ(TJsonValue::Parse(printServer.Jobs()[0]), Job());
  EXPECT_EQ(printServer.ContentType(), "application/json");
}

TEST_P(PrintRelayTest, FailuresBecomeTheDoPrintReply) {
  TStandInPrintServer failing(500);
  TStandInPrintServer refusing(404);
  TClosedPort closed;
  const std::string closedPort = std::to_string(closed.Port());

  struct TCase {
    std::string Host, Port;
    std::string Reason;  // after "Print Server (host:port): "
  } cases[] = {
      {"127.0.0.1", std::to_string(failing.Port()), "The print server answered 500 Internal Server Error"},
      {"127.0.0.1", std::to_string(refusing.Port()), "The print server answered 404 Not Found"},
      {"127.0.0.1", closedPort, ""},
      {"", "", ""},  // a session without print-server entries
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Host + ":" + c.Port);
    const TServerReply reply = Print(Job(), c.Host.empty() ? LoggedInSession() : SessionFor(c.Host, c.Port));
    EXPECT_EQ(reply.Status, 500) << reply.Error;
    EXPECT_EQ(reply.Reason, "Server App Error (Do Print)");
    EXPECT_EQ(reply.Header("Content-Type"), "application/json");
    const std::string prefix = "Print Server (" + c.Host + ":" + c.Port + "): ";
    EXPECT_TRUE(reply.Body.starts_with(prefix)) << reply.Body;
    EXPECT_GT(reply.Body.size(), prefix.size()) << reply.Body;
    if (!c.Reason.empty()) {
      EXPECT_EQ(reply.Body, prefix + c.Reason);
    }
  }
}

// The relay touches no database (only the login does): one engine is enough.
INSTANTIATE_TEST_SUITE_P(Engines, PrintRelayTest, ::testing::Values(TEngine::Sqlite), EngineParamName);

}  // namespace
}  // namespace korvane::test
