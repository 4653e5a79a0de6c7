// The listener under hostile or heavy traffic: requests built to exhaust memory or to smuggle
// a second request, pipelining, idle and slow connections, and a full worker pool.

#include "RestTestSupport.h"

#include "platform/rest/RestServer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int ConnectTo(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (sock >= 0 && ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return sock;
  if (sock >= 0) ::close(sock);
  return -1;
}

// What the server sends until it closes (or 5 s pass without a byte); the socket is closed.
std::string ReadUntilClosed(int sock) {
  timeval timeout{5, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string reply;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::recv(sock, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(sock);
  return reply;
}

// Sends the text on its own thread while this one reads the reply until the server closes,
// so that a server that answers before reading everything is seen doing so.
std::string Exchange(int port, const std::string& text) {
  const int sock = ConnectTo(port);
  if (sock < 0) return {};
  timeval timeout{5, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // Sending and reading must overlap: with a large request, a server that replies early and stops
  // reading could otherwise leave this side stuck in send.
  std::thread sender([&] {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(sock, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      // A failed send is expected when the server refuses and closes early; the reply read so far
      // is still what counts.
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });
  std::string reply;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::recv(sock, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  ::shutdown(sock, SHUT_RDWR);
  // The shutdown before this makes a send that is still blocked fail, so the join cannot hang. The
  // socket is closed after the join, while no thread uses the descriptor.
  sender.join();
  ::close(sock);
  return reply;
}

std::string Gzip(const std::string& data) {
  z_stream stream{};
  // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of its own
  // wrapper.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH completes; the
  // string is then cut to the bytes really written.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct TRawReply {
  std::string StatusLine;
  std::string Head;  // status line and headers
  std::string Body;
};

// Splits replies that follow each other on one connection; a reply to HEAD has no body
// whatever its Content-Length says.
std::vector<TRawReply> SplitReplies(std::string text, const std::vector<bool>& bodyless) {
  std::vector<TRawReply> replies;
  // One flag per expected reply, in request order. The loop stops early when no full head is left,
  // so a missing reply shows as a shorter result.
  for (const bool noBody : bodyless) {
    const auto end = text.find("\r\n\r\n");
    if (end == std::string::npos) break;
    TRawReply reply;
    // Keeps the line end of the last header, so that searches for a field followed by its line end
    // also match there.
    reply.Head = text.substr(0, end + 2);
    reply.StatusLine = test::StatusLine(reply.Head);
    std::size_t length = 0;
    const auto field = reply.Head.find("Content-Length: ");
    if (field != std::string::npos) length = std::stoul(reply.Head.substr(field + 16));
    // Without this, the length announced in a reply to HEAD would swallow the start of the next
    // reply.
    if (noBody) length = 0;
    reply.Body = text.substr(end + 4, length);
    // A body cut short leaves fewer bytes than announced; the minimum keeps the erased count
    // within the text, and Body simply comes out shorter.
    text.erase(0, std::min(text.size(), end + 4 + length));
    replies.push_back(std::move(reply));
  }
  return replies;
}

// Far more than a loopback socket takes at once, so that the reply is written in many goes.
const std::string& BigBody() {
  static const std::string body = [] {
    std::string text;
    // Counting numbers make the content differ along its length, so a lost, repeated or moved
    // block changes the comparison. The text is built once and shared by the handler and the test.
    for (int i = 0; text.size() < 16 * 1024 * 1024; ++i) text += std::to_string(i) + ",";
    return text;
  }();
  return body;
}

// A server whose pages answer "METHOD path (n bytes)" and count their calls; /block waits
// until the test releases it; /big answers BigBody().
class ListenerLimitsTest : public ::testing::Test {
protected:
  void TearDown() override {
    // Release comes before Stop so that a handler waiting in /block can return. The server pointer
    // is null if a test ended before StartWith.
    Release();
    if (FServer) FServer->Stop();
  }

  // Each test picks its own limits, so the server is built here rather than with the fixture. The
  // handler is set before Start.
  void StartWith(TRestServerSettings settings) {
    FServer = std::make_unique<TRestServer>(FRegistry, TRestSecurityHooks{}, std::move(settings));
    FServer->SetPageHandler([this](const THttpRequest& request) {
      {
        // Handlers run on several workers, so the maps need the lock. It is dropped before the
        // wait in /block; held there, it would stall other pages and the tests' calls to Calls.
        std::lock_guard lock(FLock);
        ++FCalls[request.Path];
      }
      if (request.Path == "/block") FReleased.wait();
      {
        std::lock_guard lock(FLock);
        // Counted after the wait, so for /block a call that has started but not finished shows as
        // Calls 1 and Finished 0.
        ++FFinished[request.Path];
      }
      THttpReply reply;
      reply.Body = request.Path == "/big" ? BigBody()
                                          : request.Method + " " + request.Path + " (" +
                                                std::to_string(request.Body.size()) + " bytes)";
      return reply;
    });
    FServer->Start();
  }

  int Calls(const std::string& path) {
    std::lock_guard lock(FLock);
    // A path that was not requested is inserted with a count of 0, so asking for it is valid.
    return FCalls[path];
  }

  int Finished(const std::string& path) {
    std::lock_guard lock(FLock);
    return FFinished[path];
  }

  void Release() {
    // Tests release by hand and TearDown releases again; the exchange lets the first call through,
    // since setting a promise twice throws.
    if (!FReleasedOnce.exchange(true)) FRelease.set_value();
  }

  std::string Get(const std::string& path) {
    auto result = test::LoopbackClient(FServer->Port()).Get(path);
    // Status and body are joined, or replaced by the transport error, so one string comparison
    // covers both outcomes and a failure prints its cause.
    return result ? std::to_string(result->status) + " " + result->body : test::TransportError(result);
  }

  TRemoteClassRegistry FRegistry;
  std::unique_ptr<TRestServer> FServer;
  std::mutex FLock;
  std::map<std::string, int> FCalls;
  std::map<std::string, int> FFinished;
  std::promise<void> FRelease;
  // A shared future lets several handlers wait on the same release. It is taken from FRelease,
  // which must be declared before it.
  std::shared_future<void> FReleased = FRelease.get_future().share();
  std::atomic<bool> FReleasedOnce{false};
};

struct TAttackCase {
  const char* Name;
  std::string Request;
  const char* StatusLine;
};

TEST_F(ListenerLimitsTest, AttacksAreRefusedAndTheServerKeepsServing) {
  StartWith(test::LoopbackSettings());
  const std::string hidden = "GET /hidden HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string bomb = Gzip(std::string(3 * 1024 * 1024, '\0'));  // about 3 KiB packing 3 MiB
  // The packed body must stay small, so that the expected 415 concerns its encoding and not its
  // size on the wire.
  ASSERT_LT(bomb.size(), 4096u);
  std::string chunked;
  // 3e8 is 1000 in hexadecimal, so eight chunks carry 8000 bytes. No total is declared, so the
  // limit can only be noticed while the chunks arrive.
  for (int i = 0; i < 8; ++i) chunked += "3e8\r\n" + std::string(1000, 'c') + "\r\n";
  std::string headerLines;
  for (int i = 0; i < 200000; ++i) headerLines += "X-Line: " + std::to_string(i) + "\r\n";
  // The fields passed in must carry their own line ends; the helper adds just the blank line that
  // ends the head.
  const auto post = [](const std::string& fields, const std::string& body) {
    return "POST /page HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n" + body;
  };
  const auto length = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; };
  // The hidden request is 33 bytes long, which makes this body 4129 bytes. Were the first 4096
  // bytes taken as the whole body, the rest would parse as a new request.
  const std::string bodyWithRequestAt4096 = std::string(4096, 'x') + hidden;

  const TAttackCase cases[] = {
      {"gzip bomb", post(length(bomb) + "Content-Encoding: gzip\r\n", bomb), "HTTP/1.1 415 Unsupported Media Type"},
      {"chunked body over the limit", post("Transfer-Encoding: chunked\r\n", chunked + "0\r\n\r\n"),
       "HTTP/1.1 413 Payload Too Large"},
      {"declared body over the limit", post("Content-Length: 100000000\r\n", ""), "HTTP/1.1 413 Payload Too Large"},
      {"200,000 header lines", "GET /page HTTP/1.1\r\nHost: x\r\n" + headerLines + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"one header line over 8 KiB", "GET /page HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(9000, 'l') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"duplicate Content-Length", post("Content-Length: 4\r\nContent-Length: 4\r\n", "abcd"),
       "HTTP/1.1 400 Bad Request"},
      {"Content-Length list", post("Content-Length: 4, 4\r\n", "abcd"), "HTTP/1.1 400 Bad Request"},
      {"Content-Length and Transfer-Encoding", post("Content-Length: 4\r\nTransfer-Encoding: chunked\r\n", "4\r\nabcd\r\n0\r\n\r\n"),
       "HTTP/1.1 400 Bad Request"},
      {"Transfer-Encoding and Content-Length", post("Transfer-Encoding: chunked\r\nContent-Length: 4\r\n", "4\r\nabcd\r\n0\r\n\r\n"),
       "HTTP/1.1 400 Bad Request"},
      {"Transfer-Encoding other than chunked", post("Transfer-Encoding: gzip, chunked\r\n", "4\r\nabcd\r\n0\r\n\r\n"),
       "HTTP/1.1 400 Bad Request"},
      {"request hidden at byte 4096 of a POST body", post(length(bodyWithRequestAt4096), bodyWithRequestAt4096),
       "HTTP/1.1 413 Payload Too Large"},
      {"request hidden in a POST body within the limit",
       post("Connection: close\r\n" + length(hidden), hidden), "HTTP/1.1 200 OK"},
      {"malformed request line", "GET\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Exchange returns once the server closes, so the follow-up Get uses a fresh connection and
    // shows that this case did no lasting harm.
    const std::string reply = Exchange(FServer->Port(), c.Request);
    EXPECT_EQ(test::StatusLine(reply), c.StatusLine);
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply.substr(0, 300);
    // Refusals must have a JSON error object directly after the head; the one accepted case
    // answers with the page text instead.
    if (!std::string_view(c.StatusLine).ends_with("200 OK")) {
      EXPECT_NE(reply.find("\r\n\r\n{\"error\":\""), std::string::npos) << reply.substr(0, 300);
    }
    EXPECT_EQ(Get("/page"), "200 GET /page (0 bytes)") << "the server serves on";
  }
  // Checked after the loop, so it covers both cases that carry the hidden request, the refused one
  // and the accepted one.
  EXPECT_EQ(Calls("/hidden"), 0) << "a request inside a body is never executed";
}

TEST_F(ListenerLimitsTest, PipelinedRequestsAreAnsweredInOrder) {
  StartWith(test::LoopbackSettings());
  const std::string text =
      "HEAD /page/1 HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /page/2 HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /page/3 HTTP/1.1\r\nHost: x\r\nContent-Length: 12\r\n\r\nGET /x HTTP/"
      "POST /page/4 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
      "GET /page/5 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  // The first flag is for the HEAD request. The body of request 3 is the 12 bytes "GET /x HTTP/",
  // and the chunks of request 4 add up to 3 + 2 = 5; a framing error in either would shift the
  // replies after it.
  const auto replies = SplitReplies(Exchange(FServer->Port(), text), {true, false, false, false, false});
  const char* const bodies[] = {"", "GET /page/2 (0 bytes)", "POST /page/3 (12 bytes)", "POST /page/4 (5 bytes)",
                                "GET /page/5 (0 bytes)"};
  // Must stop the test on a mismatch, because the loop indexes bodies by reply number.
  ASSERT_EQ(replies.size(), std::size(bodies));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(replies[i].StatusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(replies[i].Body, bodies[i]);
  }
  // The page would have answered "HEAD /page/1 (0 bytes)", which is 22 characters.
  EXPECT_NE(replies[0].Head.find("Content-Length: 22\r\n"), std::string::npos)
      << "HEAD tells the length of the body it leaves out: " << replies[0].Head;
  EXPECT_EQ(Calls("/x"), 0);
}

TEST_F(ListenerLimitsTest, AReplyLargerThanTheSocketTakesIsWrittenWholeBeforeTheNextOne) {
  StartWith(test::LoopbackSettings());
  const std::string text =
      "GET /big HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  // Both requests go out together, so the second may already be waiting while the large reply is
  // still being written; bytes mixed into it would break the comparison or the split.
  const auto replies = SplitReplies(Exchange(FServer->Port(), text), {false, false});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].StatusLine, "HTTP/1.1 200 OK");
  // Compared as a plain condition so that a failure prints the two sizes rather than 16 MiB of
  // text twice.
  EXPECT_TRUE(replies[0].Body == BigBody()) << "the large reply arrived with " << replies[0].Body.size() << " of "
                                            << BigBody().size() << " bytes, or changed";
  EXPECT_EQ(replies[1].Body, "GET /page (0 bytes)");
}

TEST_F(ListenerLimitsTest, ACallerIsServedWhileManyConnectionsSitIdle) {
  auto settings = test::LoopbackSettings();
  // With 200 silent connections against two workers, a server that tied a worker to each
  // connection would have none left for the caller.
  settings.ThreadCount = 2;
  StartWith(settings);
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    const int sock = ConnectTo(FServer->Port());
    ASSERT_GE(sock, 0) << "connection " << i;
    idle.push_back(sock);
  }
  const std::string result = Get("/page");
  // The sockets are closed before the check, but after the result is in, so they were open while
  // the page was served.
  for (const int sock : idle) ::close(sock);
  EXPECT_EQ(result, "200 GET /page (0 bytes)");
}

TEST_F(ListenerLimitsTest, ASlowHeaderIsDroppedAfterTheReadTimeOutWhileOthersAreServed) {
  auto settings = test::LoopbackSettings();
  // Bytes arrive every 300 ms, so a timeout restarted by each byte would not fire at 1 s. The test
  // passes only if the limit covers the header as a whole.
  settings.ReadTimeout = 1s;
  StartWith(settings);
  // Both flags are written by the slow client's thread and read by this one, hence atomic.
  std::atomic<bool> dropped{false};
  std::atomic<bool> finished{false};
  std::thread loris([&] {
    const int sock = ConnectTo(FServer->Port());
    // 120 bytes at one every 300 ms would take 36 s.
    const std::string header = "GET /page HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(80, 's') + "\r\n\r\n";
    for (const char c : header) {
      char probe = 0;
      // A non-blocking probe: no data gives EAGAIN and the connection counts as open, zero means
      // closed, and another error counts as dropped. The send is tried only after the probe finds
      // it open.
      const ssize_t n = ::recv(sock, &probe, 1, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
          ::send(sock, &c, 1, MSG_NOSIGNAL) != 1) {
        dropped = true;
        break;
      }
      std::this_thread::sleep_for(300ms);  // the slow client's own pace
    }
    ::close(sock);
    // Set last, and on both ways out of the loop, so the main thread's requests go on for as long
    // as the slow client is active and then end.
    finished = true;
  });
  while (!finished) EXPECT_EQ(Get("/page"), "200 GET /page (0 bytes)");
  loris.join();
  EXPECT_TRUE(dropped);
}

TEST_F(ListenerLimitsTest, ABodyThatKeepsComingIsReadPastTheReadTimeOut) {
  auto settings = test::LoopbackSettings();
  settings.ReadTimeout = 1s;
  StartWith(settings);
  const int sock = ConnectTo(FServer->Port());
  ASSERT_GE(sock, 0);
  // The declared 4000 bytes match the four parts of 1000 sent below. The head goes out whole, so
  // the slow part is the body alone.
  const std::string head = "POST /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 4000\r\n\r\n";
  ASSERT_EQ(::send(sock, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  const std::string part(1000, 'b');
  for (int i = 0; i < 4; ++i) {  // 1.6 s in all, never 1 s without a byte
    std::this_thread::sleep_for(400ms);  // the slow client's own pace
    // A failed send here would mean the server gave up on the body, so the test ends with the
    // number of the part.
    ASSERT_EQ(::send(sock, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size())) << i;
  }
  const std::string reply = ReadUntilClosed(sock);
  EXPECT_EQ(test::StatusLine(reply), "HTTP/1.1 200 OK");
  EXPECT_NE(reply.find("POST /page (4000 bytes)"), std::string::npos) << reply;
}

TEST_F(ListenerLimitsTest, AFullWorkerPoolAnswers503AtOnce) {
  auto settings = test::LoopbackSettings();
  settings.ThreadCount = 1;  // one running and four waiting are admitted
  StartWith(settings);
  constexpr int Clients = 20;
  // One request running plus four waiting makes five, which leaves 20 - 5 = 15 clients to be
  // refused.
  constexpr int Admitted = 5;
  std::atomic<int> answered{0};
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < Clients; ++i)
    replies.push_back(std::async(std::launch::async, [&] {
      std::string reply = test::RawExchange("127.0.0.1", "127.0.0.1", FServer->Port(),
                                            "GET /block HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
      // Counted after the full exchange, so the total shows how many clients have their reply
      // while the worker is blocked.
      ++answered;
      return reply;
    }));
  // Nothing has been released yet, so the 15 replies awaited here can only be refusals. The result
  // is kept and checked at the end, because the blocked clients must be released and collected
  // first.
  const bool refusedWhileBlocked = test::WaitUntil([&] { return answered == Clients - Admitted; });
  EXPECT_EQ(Calls("/block"), 1) << "the waiting requests have not run";
  Release();
  int busy = 0;
  int served = 0;
  // Which clients are refused depends on timing, so replies are sorted by status line and only the
  // totals are compared.
  for (auto& future : replies) {
    const std::string reply = future.get();
    if (test::StatusLine(reply) == "HTTP/1.1 503 Service Unavailable") {
      ++busy;
      EXPECT_NE(reply.find("Retry-After: 1\r\n"), std::string::npos) << reply;
      EXPECT_NE(reply.find("{\"error\":\""), std::string::npos) << reply;
    } else {
      EXPECT_EQ(test::StatusLine(reply), "HTTP/1.1 200 OK");
      ++served;
    }
  }
  EXPECT_TRUE(refusedWhileBlocked) << "the refusals came while the worker was still blocked";
  EXPECT_EQ(busy, Clients - Admitted);
  EXPECT_EQ(served, Admitted);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST_F(ListenerLimitsTest, AMethodThatBlocksLeavesTheOtherWorkersServing) {
  auto settings = test::LoopbackSettings();
  settings.ThreadCount = 2;
  StartWith(settings);
  auto blocked = std::async(std::launch::async, [&] { return Get("/block"); });
  // Waits until the handler has been entered, so that one of the two workers is surely occupied
  // before the next request.
  ASSERT_TRUE(test::WaitUntil([&] { return Calls("/block") == 1; }));
  EXPECT_EQ(Get("/page"), "200 GET /page (0 bytes)");
  // Shows that the page was answered during the block and not after it. Release must come later,
  // or this count could already be 1.
  EXPECT_EQ(Finished("/block"), 0);
  Release();
  EXPECT_EQ(blocked.get(), "200 GET /block (0 bytes)");
}

TEST_F(ListenerLimitsTest, AClientGoneWhileItsMethodRunsLetsTheMethodFinishAndFreesTheWorker) {
  auto settings = test::LoopbackSettings();
  settings.ThreadCount = 1;
  StartWith(settings);
  const int sock = ConnectTo(FServer->Port());
  ASSERT_GE(sock, 0);
  const std::string request = "GET /block HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // The client may leave only once the method is running; closing sooner would test a request that
  // had not started.
  ASSERT_TRUE(test::WaitUntil([&] { return Calls("/block") == 1; }));
  ::close(sock);
  auto waiting = std::async(std::launch::async, [&] { return Get("/page"); });  // waits for the only worker
  Release();
  EXPECT_EQ(waiting.get(), "200 GET /page (0 bytes)");
  // With a single worker, /page gets its turn after /block has ended, so the count is settled by
  // the time the reply to /page is in.
  EXPECT_EQ(Finished("/block"), 1) << "the method ran to its end";
  EXPECT_EQ(Get("/page"), "200 GET /page (0 bytes)") << "the worker is free again";
}

TEST_F(ListenerLimitsTest, StopClosesTheConnectionsKeptAlive) {
  StartWith(test::LoopbackSettings());
  const int sock = ConnectTo(FServer->Port());
  ASSERT_GE(sock, 0);
  timeval timeout{5, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // No Connection: close is sent, so the server keeps the connection open after the reply and Stop
  // has something to close.
  const std::string request = "GET /page HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[4096];
  // The reply is read through to the end of its body. Otherwise the recv after Stop could return
  // leftover bytes instead of the close.
  while (reply.find("(0 bytes)") == std::string::npos) {
    const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(test::StatusLine(reply), "HTTP/1.1 200 OK");
  FServer->Stop();
  EXPECT_EQ(::recv(sock, buffer, sizeof buffer, 0), 0) << "the server closed the connection";
  ::close(sock);
}

TEST_F(ListenerLimitsTest, AProgramStartedByTheServerProcessDoesNotKeepThePortOpen) {
  StartWith(test::LoopbackSettings());
  const int port = FServer->Port();
  const int kept = ConnectTo(port);  // an accepted connection the program could inherit too
  ASSERT_GE(kept, 0);
  EXPECT_EQ(Get("/page"), "200 GET /page (0 bytes)");
  pid_t child = 0;
  char sleepPath[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleepPath, seconds, nullptr};
  // Started while the server is listening and holds connections: a spawned program inherits
  // descriptors that are not marked close-on-exec, and no file actions are given here to close
  // them.
  ASSERT_EQ(::posix_spawn(&child, sleepPath, nullptr, nullptr, argv, environ), 0);
  FServer->Stop();
  const int late = ConnectTo(port);
  char byte = 0;
  timeval timeout{5, 0};
  ::setsockopt(kept, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // If the program held a copy of this connection, closing the server's own descriptor would not
  // end it, and this read would time out with -1 instead of returning 0.
  const ssize_t keptRead = ::recv(kept, &byte, 1, 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The checks wait until the program has been killed and reaped, so a failure does not leave it
  // running.
  EXPECT_LT(late, 0) << "the port still listens, held by the program";
  if (late >= 0) ::close(late);
  EXPECT_EQ(keptRead, 0) << "the connection was closed";
  ::close(kept);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A remote call's head that the dispatcher would refuse anyway (no credentials, no usable
// password, an unknown session) is answered at once and the connection closed: the 64 MiB
// its head declares are never waited for, let alone held.
TEST_F(ListenerLimitsTest, ARemoteCallRefusedByItsHeadIsAnsweredWithoutItsBody) {
  auto settings = test::LoopbackSettings();
  // Equal to the 67108864 bytes the head declares, so the size is within the limit and cannot be
  // the ground for refusal.
  settings.MaxBodyBytes = 64 * 1024 * 1024;
  StartWith(settings);
  const auto head = [](const std::string& fields) {
    return "POST /datasnap/rest/TKorvane/%22ApplyChanges%22 HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n" +
           fields + "\r\n";
  };
  const TAttackCase cases[] = {
      {"no credentials", head(""), "HTTP/1.1 401 Unauthorized"},
      {"a user without a password", head("Authorization: Basic YW5hOg==\r\n"), "HTTP/1.1 403 Forbidden"},
      {"credentials that are not Basic", head("Authorization: Bearer abc\r\n"), "HTTP/1.1 401 Unauthorized"},
      {"a session that does not exist", head("Pragma: dssession=424242.1\r\n"), "HTTP/1.1 403 Session has expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The request stops at the head. A server waiting for the body would send nothing, the read
    // would time out after 5 s, and the empty reply would fail the check.
    const std::string reply = Exchange(FServer->Port(), c.Request);
    EXPECT_EQ(test::StatusLine(reply), c.StatusLine) << reply.substr(0, 300);
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply.substr(0, 300);
  }
  // The 401 must also name the Basic scheme, so that a client knows how to authenticate.
  const std::string challenge = Exchange(FServer->Port(), head(""));
  EXPECT_NE(challenge.find("WWW-Authenticate: Basic realm=\"REST\"\r\n"), std::string::npos);
  EXPECT_EQ(Get("/page"), "200 GET /page (0 bytes)") << "the server serves on";
}

// The bodies held at once across connections have a bound: a request whose declared body
// does not fit beside one being received is answered 503 with Retry-After before any of
// it is read, and is served once the first has gone.
TEST_F(ListenerLimitsTest, BodiesHeldAtOnceHaveABoundAcrossConnections) {
  auto settings = test::LoopbackSettings();
  settings.MaxBodyBytes = 1024 * 1024;
  settings.MaxBufferedBodyBytes = 1024 * 1024;
  StartWith(settings);
  // One body of 700 KiB fits both limits, but two would need 1400 KiB against the shared 1024 KiB.
  const std::string body(700 * 1024, 'b');
  const std::string head = "POST /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  const int first = ConnectTo(FServer->Port());
  ASSERT_GE(first, 0);
  // Only the head is sent, so the room must be taken by the declared length and not by bytes
  // received.
  ASSERT_EQ(::send(first, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::string refused;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The server may not have handled the first head yet when the second comes, so the attempt is
  // repeated until it is refused, for about 10 s at most.
  while (test::StatusLine(refused) != "HTTP/1.1 503 Service Unavailable" && std::chrono::steady_clock::now() < deadline)
    refused = Exchange(FServer->Port(), head);
  EXPECT_EQ(test::StatusLine(refused), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(refused.find("Retry-After: 1\r\n"), std::string::npos) << refused.substr(0, 300);

  std::size_t sent = 0;
  // One send may take just part of the body, so the loop continues from the count already
  // accepted.
  while (sent < body.size()) {
    const ssize_t n = ::send(first, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(test::StatusLine(ReadUntilClosed(first)), "HTTP/1.1 200 OK");
  // The same size is accepted now, which shows that the first request gave its share back when it
  // ended.
  EXPECT_EQ(test::StatusLine(Exchange(FServer->Port(), head + body)), "HTTP/1.1 200 OK") << "room again";
}

}  // namespace
}  // namespace korvane
