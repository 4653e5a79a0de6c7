// A graceful stop of the listener over real HTTP on loopback: no new connections, the
// request under way answered with Connection: close, idle keep-alive connections closed,
// and the wait bounded.

#include "RestTestSupport.h"

#include "platform/rest/RestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// One client connection to the loopback port, kept open between requests.
class TClientConnection {
public:
  // A failed socket or connect throws nothing: FConnected stays false, which lets the drain test
  // build temporary clients just to probe whether the port still accepts.
  explicit TClientConnection(int port) : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    FConnected = ::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Bounds each recv to 10 s. A silent server then makes recv return -1, so ReadReply hands back
    // what it has and ClosedByServer answers false.
    timeval timeout{10, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~TClientConnection() { ::close(FSocket); }
  // The object owns its descriptor; a copy would close the same number twice.
  TClientConnection(const TClientConnection&) = delete;
  TClientConnection& operator=(const TClientConnection&) = delete;

  bool Connected() const { return FConnected; }
  void Send(const std::string& path) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(FSocket, request.data(), request.size(), MSG_NOSIGNAL);
  }
  // Reads until a whole reply with its body is in; what was read.
  std::string ReadReply() {
    std::string reply;
    char buffer[4096];
    while (true) {
      const std::size_t head = reply.find("\r\n\r\n");
      // The reply is whole at head + 4 + length bytes: with the blank line found at 90 and a
      // Content-Length of 10, that is 104. Without that field, reading goes on until the server
      // closes or the timeout passes.
      if (head != std::string::npos) {
        const std::size_t length = reply.find("Content-Length: ");
        if (length != std::string::npos &&
            reply.size() >= head + 4 + std::stoul(reply.substr(length + 16)))
          return reply;
      }
      const ssize_t n = ::recv(FSocket, buffer, sizeof buffer, 0);
      if (n <= 0) return reply;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // True when the server closed the connection (the next read ends).
  bool ClosedByServer() {
    char byte = 0;
    // Zero means an orderly close; a timeout or a reset gives -1 and counts as not closed. The
    // previous reply must be read to its end first, or a leftover byte would be taken here.
    return ::recv(FSocket, &byte, 1, 0) == 0;
  }

private:
  int FSocket;
  bool FConnected = false;
};

class GracefulStopTest : public ::testing::Test {
protected:
  void SetUp() override {
    FServer.SetPageHandler([this](const THttpRequest& request) {
      if (request.Path == "/slow") {
        // A promise can be set once, so a test may request /slow a single time. The handler then
        // holds its request open until FReleaser is set.
        FEntered.set_value();
        FRelease.wait();
      }
      THttpReply reply;
      reply.ContentType = "text/plain";
      reply.Body = "done " + request.Path;
      return reply;
    });
    FServer.Start();
  }
  void TearDown() override { FServer.Stop(); }

  const TRemoteClassRegistry FRegistry;
  TRestServer FServer{FRegistry, {}, test::LoopbackSettings()};
  std::promise<void> FEntered;
  std::promise<void> FReleaser;
  // Built from FReleaser, so it must stay declared after it.
  std::shared_future<void> FRelease = FReleaser.get_future().share();
};

TEST_F(GracefulStopTest, AnswersTheRequestUnderWayAndClosesTheRest) {
  const int port = FServer.Port();
  TClientConnection idle(port), busy(port);
  ASSERT_TRUE(idle.Connected() && busy.Connected());
  idle.Send("/fast");
  EXPECT_THAT(idle.ReadReply(), HasSubstr("Keep-Alive"));
  busy.Send("/slow");
  // Drain must start with the request already inside the handler, otherwise there might be nothing
  // under way to wait for.
  FEntered.get_future().wait();

  // Drain blocks until the busy request ends, so it runs on its own thread while this one watches
  // the sockets.
  auto drained = std::async(std::launch::async, [this] { return FServer.Drain(10s); });
  EXPECT_TRUE(idle.ClosedByServer()) << "an idle keep-alive connection stays open";
  // The port closes: a balancer's next check fails and it sends elsewhere.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (TClientConnection(port).Connected() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(TClientConnection(port).Connected()) << "still accepting while stopping";
  // Checked before the release: a zero wait that times out shows Drain has not returned yet.
  EXPECT_EQ(drained.wait_for(0s), std::future_status::timeout) << "the stop did not wait for the request under way";

  FReleaser.set_value();
  const std::string reply = busy.ReadReply();
  EXPECT_THAT(reply, HasSubstr("HTTP/1.1 200"));
  EXPECT_THAT(reply, HasSubstr("Connection: close"));
  EXPECT_THAT(reply, HasSubstr("done /slow"));
  EXPECT_TRUE(busy.ClosedByServer());
  EXPECT_TRUE(drained.get());
}

TEST_F(GracefulStopTest, GivesUpAfterItsTimeOut) {
  TClientConnection busy(FServer.Port());
  busy.Send("/slow");
  FEntered.get_future().wait();
  EXPECT_FALSE(FServer.Drain(50ms));
  EXPECT_EQ(FServer.ConnectionCount(), 1u);
  // Lets the handler return before TearDown stops the server.
  FReleaser.set_value();
}

}  // namespace
}  // namespace korvane
