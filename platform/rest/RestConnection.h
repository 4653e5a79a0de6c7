#pragma once
// The listener's connections: each accepted socket read, served and answered one request
// after the other, with what every connection of one listener run shares. The listener's
// own part, beside its threads (ServePool.h) and its acceptor (RestServer.cpp).

#include "platform/rest/RestServer.h"
#include "platform/rest/ServePool.h"

#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

using TSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, TStrand>;

// A reply as it goes on the wire: the status line and header fields, then the body (and
// the blocks of a large one).
struct TWireReply {
  std::string Head;
  std::string Body;
  std::vector<std::string> BodyBlocks;

  std::size_t Size() const {
    std::size_t size = Head.size() + Body.size();
    for (const std::string& block : BodyBlocks) size += block.size();
    return size;
  }
};

// Whether a reply goes with its body or, answering HEAD, with its head alone.
enum class TReplyBody { Sent, HeadOnly };
// What follows a reply on its connection: the next request, or the end.
enum class TAfterReply { KeepAlive, Close };

// The bytes of request bodies that connections hold at once, against the listener's bound.
class TBodyBudget {
public:
  explicit TBodyBudget(std::size_t limit) : FLimit(limit) {}
  bool Take(std::size_t bytes);
  void Give(std::size_t bytes);

private:
  const std::size_t FLimit;
  std::atomic<std::size_t> FUsed{0};
};

// What every connection of one listener run shares.
struct TServing {
  TRestServerSettings Settings;
  TRestDispatcher Dispatcher;
  TRestServer::TPageHandler PageHandler;
  TRestServer::TRequestLogger Logger;
  mutable TBodyBudget Bodies{Settings.MaxBufferedBodyBytes};
  // Set once the listener stops accepting: every reply then closes its connection.
  mutable std::atomic<bool> Draining{false};
  // The connections alive, so that a stop can wait for them and reach the idle ones.
  mutable std::mutex ConnectionsLock{};
  mutable std::condition_variable ConnectionGone{};
  mutable std::list<std::weak_ptr<TServedRequest>> Connections{};

  std::list<std::weak_ptr<TServedRequest>>::iterator AddConnection(std::weak_ptr<TServedRequest> connection) const;
  void RemoveConnection(std::list<std::weak_ptr<TServedRequest>>::iterator place) const;

  // The reply of the dispatcher, the page handler or a protocol error; never throws.
  THttpReply Serve(THttpRequest& request) const;
  // The status line, then Content-Type, the handler's fields, Keep-Alive (or Connection:
  // close) and Content-Length, in that order. A reason phrase or field that could break
  // the head (a line break or NUL in it) is left out.
  TWireReply Response(THttpReply reply, TReplyBody body, TAfterReply after) const;
  // The request's line for the logger; a failing logger is itself logged, never thrown.
  void Log(std::string_view method, std::string_view target, const std::string& peer, int status,
           std::chrono::steady_clock::time_point start) const;
};

// Serves the connection accepted on `socket` until it ends: over TLS with that context
// when `tls` is given, else plain HTTP.
void ServeConnection(const TServing& serving, TServePool& pool, TSocket socket, boost::asio::ssl::context* tls);

}  // namespace korvane
