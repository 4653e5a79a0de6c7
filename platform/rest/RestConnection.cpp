#include "platform/rest/RestConnection.h"

#include "platform/common/FreedMemory.h"
#include "platform/common/Text.h"
#include "platform/rest/HttpText.h"
#include "platform/rest/RestMessages.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvane {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using TTimer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>, TStrand>;
using TRequestParser = http::request_parser<http::string_body>;

constexpr std::size_t MaxRequestLineBytes = 8 * 1024;
constexpr std::size_t MaxHeaderLineBytes = 8 * 1024;
constexpr std::size_t MaxHeaderBytes = 64 * 1024;  // the request line and every header together
// A connection closed with unread data is reset, and the reset can destroy the reply before
// the client reads it: what the client still sends is read and dropped first, within bounds.
constexpr std::size_t MaxDrainBytes = 16 * 1024 * 1024;
constexpr std::chrono::seconds MaxDrainTime{2};
constexpr std::size_t ReadChunkBytes = 4096;

// An IPv4 peer reached through a dual-stack socket shows as ::ffff:a.b.c.d; the peer is
// the IPv4 address.
std::string NormalisedPeerAddress(const std::string& address) {
  constexpr std::string_view Mapped = "::ffff:";
  if (address.starts_with(Mapped) && address.find('.') != std::string::npos)
    return address.substr(Mapped.size());
  return address;
}

std::string ClientIpOf(const std::string& address) { return address.empty() ? "?" : address; }

bool IsIpAddress(const std::string& text) {
  try {
    return TAddressRanges::Parse(text).Contains(text);
  } catch (const std::invalid_argument&) {
    return false;
  }
}

// The caller behind a trusted proxy: X-Forwarded-For read from its end, every trusted
// address skipped; the first that is not trusted is the client (the leftmost when all are).
// An entry that is no address stops the walk: the peer is all that is known then.
std::string ForwardedClient(const std::string& peer, std::string_view forwardedFor, const TAddressRanges& trusted) {
  if (forwardedFor.empty() || !trusted.Contains(peer)) return peer;
  std::string client = peer;
  std::size_t end = forwardedFor.size();
  while (end > 0) {
    const std::size_t comma = forwardedFor.rfind(',', end - 1);
    const std::size_t begin = comma == std::string_view::npos ? 0 : comma + 1;
    const std::string entry = NormalisedPeerAddress(std::string(Trim(forwardedFor.substr(begin, end - begin))));
    if (!IsIpAddress(entry)) return peer;
    client = entry;
    if (!trusted.Contains(entry)) return client;
    if (comma == std::string_view::npos) break;
    end = comma;
  }
  return client;
}

bool IsSafeFieldText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

template <typename TInteger>
std::string& AppendDecimal(std::string& out, TInteger value) {
  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  return out.append(digits.data(), end);
}

void AppendSafeReasonPhrase(std::string& out, std::string_view phrase) {
  for (const char c : phrase)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
}

// The fields the listener sets last on every reply: a handler's field of the same name
// gives way, whichever way it is spelled.
bool IsListenerField(std::string_view name, TAfterReply after) {
  return EqualsNoCase(name, "Content-Length") ||
         EqualsNoCase(name, after == TAfterReply::KeepAlive ? "Keep-Alive" : "Connection");
}

using TPlainStream = TSocket;
using TTlsStream = beast::ssl_stream<TSocket>;

// One accepted connection, plain or TLS: requests are read, served and answered one after
// the other, so pipelined requests are answered in order. Every wait is asynchronous and has
// a time-out: one timer per connection, armed for the current deadline and moved on lazily
// (a deadline pushed later is only looked at when the timer fires), so that a request costs
// no timer operation.
template <typename TStream>
class TConnection : public TServedRequest, public std::enable_shared_from_this<TConnection<TStream>> {
public:
  template <typename... TTlsContext>
  TConnection(const TServing& serving, TServePool& pool, TSocket socket, TTlsContext&... tls)
      : FServing(serving), FPool(pool), FTimer(socket.get_executor()), FStream(std::move(socket), tls...) {
    beast::error_code ec;
    Socket().set_option(tcp::no_delay(true), ec);
    // A write that would wait says so at once instead (WriteSome); the asynchronous
    // operations do not depend on it. Should the switch fail, every write is asynchronous.
    Socket().non_blocking(true, ec);
    FPeer = NormalisedPeerAddress(Socket().remote_endpoint(ec).address().to_string());
    FLocalPort = Socket().local_endpoint(ec).port();
  }

  ~TConnection() override {
    GiveBackBody();
    if (FRegistered) FServing.RemoveConnection(FPlace);
  }

  void Start() {
    FPlace = FServing.AddConnection(this->weak_from_this());
    FRegistered = true;
    if constexpr (IsTls) {
      // The handshake counts as reading the first header.
      SetDeadline(Settings().ReadTimeout);
      FStream.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->Close();
                                self->ReadNext();
                              });
    } else {
      ReadNext();
    }
  }

  void Serve() override {
    const std::size_t requestBytes = FRequest.Body.size();  // the call may release the body
    THttpReply reply = FServing.Serve(FRequest);
    FServing.Log(FRequest.Method, FRequest.Target, FClient, reply.Status, FStart);
    FLargeWork = std::max(requestBytes, reply.BodySize()) >= LargeWorkBytes;
    FRequest = {};
    GiveBackBody();
    const TAfterReply after = AfterReply();
    Write(FServing.Response(std::move(reply), ReplyBody(), after), after);
  }

  TStrand Executor() override { return Socket().get_executor(); }

  void CloseWhenIdle() override {
    if (FIdle && !FClosed) Close();
  }

private:
  static constexpr bool IsTls = std::is_same_v<TStream, TTlsStream>;
  static constexpr auto NoDeadline = std::chrono::steady_clock::time_point::max();

  TSocket& Socket() { return beast::get_lowest_layer(FStream); }

  // The current wait must end within `timeout`, or the connection is closed.
  void SetDeadline(std::chrono::steady_clock::duration timeout) {
    FDeadline = std::chrono::steady_clock::now() + timeout;
    if (!FTimerArmed || FDeadline < FTimer.expiry()) ArmTimer();
  }

  // While a request is served nothing is awaited.
  void ClearDeadline() { FDeadline = NoDeadline; }

  void ArmTimer() {
    FTimerArmed = true;
    FTimer.expires_at(FDeadline);  // cancels an earlier wait, which then finds itself outdated
    FTimer.async_wait([self = this->shared_from_this(), armed = ++FTimerArmings](beast::error_code ec) {
      self->OnTimer(armed, ec);
    });
  }

  void OnTimer(std::uint64_t armed, beast::error_code ec) {
    if (armed != FTimerArmings) return;
    FTimerArmed = false;
    if (ec || FClosed || FDeadline == NoDeadline) return;
    if (std::chrono::steady_clock::now() < FDeadline) return ArmTimer();
    Close();  // the wait outlasted its time-out: the pending operation ends with an error
  }

  const TRestServerSettings& Settings() const { return FServing.Settings; }

  // What follows the reply to the request read last, and whether its body goes with it.
  TAfterReply AfterReply() const {
    return FKeepAlive && !FServing.Draining ? TAfterReply::KeepAlive : TAfterReply::Close;
  }
  TReplyBody ReplyBody() const { return FHead ? TReplyBody::HeadOnly : TReplyBody::Sent; }

  // Between requests the connection may sit idle for the keep-alive time; once the first
  // byte is in, the whole header must follow within the read time-out.
  void ReadNext() {
    FParser.emplace();
    FParser->header_limit(MaxHeaderBytes);
    // Whose request it is is known from its head: the limit of the caller is applied there.
    FParser->body_limit(std::max(Settings().MaxBodyBytes, Settings().MaxBodyBytesLoggedIn));
    if (FBuffer.size() > 0) return ReadHeader();
    if (FServing.Draining) return Close();
    SetDeadline(Settings().KeepAliveTimeout);
    FIdle = true;
    FStream.async_read_some(FBuffer.prepare(ReadChunkBytes),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->FIdle = false;
                              if (ec) return self->Close();
                              self->FBuffer.commit(n);
                              self->ReadArrivedHeader();
                            });
  }

  // Bytes have just arrived: a whole header among them is parsed here, without a trip
  // through the context (a handler posted, and often another thread woken to run it).
  // Pipelined requests already buffered go through ReadHeader instead, whose completion
  // is posted, so that a burst of them is not served by ever deeper calls.
  void ReadArrivedHeader() {
    beast::error_code ec;
    if (ParseBuffered(ec, [this] { return FParser->is_header_done(); })) return OnHeader(ec);
    ReadHeader();
  }

  void ReadHeader() {
    SetDeadline(Settings().ReadTimeout);
    http::async_read_header(FStream, FBuffer, *FParser, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->OnHeader(ec);
    });
  }

  // Feeds the bytes already read to the parser until `done`; true when that was reached or
  // the parser refused them (`ec`), false when it needs more bytes than there are.
  template <typename TDone>
  bool ParseBuffered(beast::error_code& ec, TDone done) {
    while (!done()) {
      if (FBuffer.size() == 0) return false;
      const std::size_t used = FParser->put(FBuffer.data(), ec);
      FBuffer.consume(used);
      if (ec == http::error::need_more) {
        ec = {};
        return false;
      }
      if (ec) return true;
      if (used == 0) return false;
    }
    return true;
  }

  void OnHeader(beast::error_code ec) {
    FStart = std::chrono::steady_clock::now();
    if (ec) return OnReadError(ec);
    const auto& request = FParser->get();
    FClient = ForwardedClient(FPeer, request["X-Forwarded-For"], Settings().TrustedProxies);
    if (const auto refusal = HeaderRefusal(request)) return Refuse(refusal->first, refusal->second);
    if (auto refusal = CallerRefusal(request)) return RefuseWith(std::move(*refusal));
    if (!FParser->is_done()) {
      const auto length = FParser->content_length();
      const std::size_t bodyLimit = BodyLimitOf(request, length);
      if (length && *length > bodyLimit) return Refuse(413, std::string(StandardReasonPhrase(413)));
      FParser->body_limit(bodyLimit);
      if (!TakeBody(length.value_or(0))) return RefuseBusy();
    }
    if (!FParser->is_done() && EqualsNoCase(request[http::field::expect], "100-continue")) {
      static const std::string Continue = "HTTP/1.1 100 Continue\r\n\r\n";
      SetDeadline(Settings().WriteTimeout);
      return asio::async_write(FStream, asio::buffer(Continue),
                               [self = this->shared_from_this()](beast::error_code writeError, std::size_t) {
                                 if (writeError) return self->Close();
                                 self->ReadBody();
                               });
    }
    ReadBody();
  }

  // The body limit of the request's caller; who the caller is needs looking up only for a
  // body that may be larger than anyone's limit.
  std::size_t BodyLimitOf(const http::request<http::string_body>& request,
                          const boost::optional<std::uint64_t>& declaredLength) const {
    const std::size_t anyone = Settings().MaxBodyBytes;
    if (declaredLength && *declaredLength <= anyone) return anyone;
    const auto field = [&](http::field name) {
      const auto value = request[name];
      return std::string_view(value.data(), value.size());
    };
    const bool known = FServing.Dispatcher.KnowsCaller(field(http::field::authorization), field(http::field::pragma));
    return known ? std::max(anyone, Settings().MaxBodyBytesLoggedIn) : anyone;
  }

  // What the header alone already refuses: over-long lines, a body length that could be
  // read two ways (request smuggling), and encodings the server does not undo.
  static std::optional<std::pair<int, std::string>> HeaderRefusal(const http::request<http::string_body>& request) {
    if (request.method_string().size() + request.target().size() + 10 > MaxRequestLineBytes)
      return std::pair{414, std::string(StandardReasonPhrase(414))};
    std::size_t lengths = 0;
    std::size_t encodings = 0;
    for (const auto& field : request) {
      if (field.name_string().size() + 2 + field.value().size() > MaxHeaderLineBytes)
        return std::pair{431, std::string(StandardReasonPhrase(431))};
      if (field.name() == http::field::content_length) {
        ++lengths;
        if (field.value().find(',') != beast::string_view::npos) ++lengths;
      }
      if (field.name() == http::field::transfer_encoding) ++encodings;
    }
    if (lengths > 1) return std::pair{400, std::string(rest_messages::TwoContentLengths)};
    if (encodings > 0 && lengths > 0) return std::pair{400, std::string(rest_messages::LengthAndEncoding)};
    if (encodings > 1 || (encodings == 1 && !EqualsNoCase(Trim(request[http::field::transfer_encoding]), "chunked")))
      return std::pair{400, std::string(rest_messages::OnlyChunked)};
    const auto contentEncoding = Trim(request[http::field::content_encoding]);
    if (!contentEncoding.empty() && !EqualsNoCase(contentEncoding, "identity"))
      return std::pair{415, "Content-Encoding " + std::string(contentEncoding) + " is not accepted"};
    static constexpr std::string_view Served[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
    if (std::find(std::begin(Served), std::end(Served), request.method_string()) == std::end(Served)) {
      const bool known = request.method_string() == "TRACE" || request.method_string() == "CONNECT";
      return known ? std::pair{404, std::string(StandardReasonPhrase(404))}
                   : std::pair{400, std::string(StandardReasonPhrase(400))};
    }
    return std::nullopt;
  }

  // What the head's credentials already refuse, as the dispatcher would after the body.
  std::optional<THttpReply> CallerRefusal(const http::request<http::string_body>& request) const {
    THttpRequest head;
    const std::string target(request.target());
    const std::string rawPath = target.substr(0, target.find('?'));
    head.Path = PercentDecode(rawPath).value_or(rawPath);
    head.PeerAddress = FPeer;
    head.Authorization = std::string(request[http::field::authorization]);
    head.Pragma = std::string(request[http::field::pragma]);
    return FServing.Dispatcher.RefusalOnHead(head);
  }

  // Counts `bytes` more of body against the listener's bound; false when they do not fit.
  bool TakeBody(std::size_t bytes) {
    if (bytes == 0) return true;
    if (!FServing.Bodies.Take(bytes)) return false;
    FBodyTaken += bytes;
    return true;
  }
  void GiveBackBody() { FServing.Bodies.Give(std::exchange(FBodyTaken, 0)); }

  // A large body from a slow network may take long; what must not pass is the read
  // time-out without a byte. A body that grows past what was counted for it (chunked, or
  // beyond its declared length) counts the next chunk before it is read.
  void ReadBody() {
    beast::error_code refusal;
    if (ParseBuffered(refusal, [this] { return FParser->is_done(); }))
      return refusal ? OnReadError(refusal) : OnRequest();
    const std::size_t held = FParser->get().body().size() + FBuffer.size() + ReadChunkBytes;
    if (held > FBodyTaken && !TakeBody(held - FBodyTaken)) return RefuseBusy();
    SetDeadline(Settings().ReadTimeout);
    http::async_read_some(FStream, FBuffer, *FParser,
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) return self->OnReadError(ec);
                            self->ReadBody();
                          });
  }

  // A malformed or too large request gets its error reply; a time-out or a client that
  // went away only closes the connection.
  void OnReadError(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == beast::error::timeout ||
        ec.category() != http::make_error_code(http::error::bad_method).category())
      return Close();
    if (ec == http::error::body_limit) return Refuse(413, std::string(StandardReasonPhrase(413)));
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return Refuse(431, std::string(StandardReasonPhrase(431)));
    Refuse(400, std::string(StandardReasonPhrase(400)));
  }

  void OnRequest() {
    ++FServed;
    auto& parsed = FParser->get();
    FKeepAlive = parsed.keep_alive() && FServed < Settings().KeepAliveMaxCount;
    FHead = parsed.method() == http::verb::head;
    FRequest.Method = std::string(parsed.method_string());
    FRequest.Target = std::string(parsed.target());
    FRequest.PeerAddress = FPeer;
    FRequest.ClientAddress = FClient;
    FRequest.ServerPort = FLocalPort;
    FRequest.Host = std::string(parsed[http::field::host]);
    FRequest.Authorization = std::string(parsed[http::field::authorization]);
    FRequest.Pragma = std::string(parsed[http::field::pragma]);
    FRequest.Body = std::move(parsed.body());
    FParser.reset();
    ClearDeadline();

    std::shared_ptr<TServedRequest> self = this->shared_from_this();
    switch (FPool.Admit(self)) {
      case TServePool::TAdmission::RunNow:
        return FPool.RunHolding(std::move(self));
      case TServePool::TAdmission::Waiting:
        return;
      case TServePool::TAdmission::Refused:
        break;
    }
    // Every slot is taken and enough requests wait: the client is told at once to come back.
    THttpReply busy = ProtocolErrorReply(503, std::string(rest_messages::ServerBusy));
    busy.SetHeader("Retry-After", "1");
    FServing.Log(FRequest.Method, FRequest.Target, FClient, 503, FStart);
    FRequest = {};
    GiveBackBody();
    const TAfterReply after = AfterReply();
    Write(FServing.Response(std::move(busy), ReplyBody(), after), after);
  }

  void Refuse(int status, const std::string& message) { RefuseWith(ProtocolErrorReply(status, message)); }

  // The bodies held across the listener are at their bound: this one is not read.
  void RefuseBusy() {
    THttpReply busy = ProtocolErrorReply(503, std::string(rest_messages::BodiesFull));
    busy.SetHeader("Retry-After", "1");
    RefuseWith(std::move(busy));
  }

  // Answers and closes the connection; what the client still sends is drained, not kept.
  void RefuseWith(THttpReply reply) {
    std::string method;
    std::string target;
    if (FParser && FParser->is_header_done()) {
      method = std::string(FParser->get().method_string());
      target = std::string(FParser->get().target());
    }
    FParser.reset();
    FBuffer.consume(FBuffer.size());
    GiveBackBody();
    FServing.Log(method, target, FClient.empty() ? FPeer : FClient, reply.Status, FStart);
    Write(FServing.Response(std::move(reply), TReplyBody::Sent, TAfterReply::Close), TAfterReply::Close);
  }

  void Write(TWireReply reply, TAfterReply after) {
    FReply = std::move(reply);
    FReplyWritten = 0;
    WriteSome(after);
  }

  // Like the body, a large reply may take long to a slow client, but never the write
  // time-out without progress.
  void WriteSome(TAfterReply after) {
    SetDeadline(Settings().WriteTimeout);
    if (FReply.BodyBlocks.empty()) {
      const std::array<asio::const_buffer, 2> whole{asio::buffer(FReply.Head), asio::buffer(FReply.Body)};
      return WriteSome(whole, after);
    }
    std::vector<asio::const_buffer> whole{asio::buffer(FReply.Head), asio::buffer(FReply.Body)};
    for (const std::string& block : FReply.BodyBlocks) whole.push_back(asio::buffer(block));
    WriteSome(whole, after);
  }

  template <typename TBuffers>
  void WriteSome(const TBuffers& whole, TAfterReply after) {
    beast::buffers_suffix<TBuffers> rest(whole);
    rest.consume(FReplyWritten);
    // What the socket takes at once is written here: the usual reply needs no wait for the
    // socket, and so no trip through the context to learn that it went. Only a socket that
    // cannot block may be written so: a slow client must never hold a serving thread.
    if constexpr (!IsTls) {
      if (Socket().non_blocking()) {
        beast::error_code ec;
        const std::size_t n = Socket().write_some(rest, ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return Close();
        if (!ec && AfterWritten(n, after)) return;
        if (!ec) rest.consume(n);
      }
    }
    FStream.async_write_some(rest, [self = this->shared_from_this(), after](beast::error_code ec, std::size_t n) {
      if (ec) return self->Close();
      if (!self->AfterWritten(n, after)) self->WriteSome(after);
    });
  }

  // Counts `n` more bytes of the reply written; once it is whole, goes on to the next
  // request or ends the connection, and answers true.
  bool AfterWritten(std::size_t n, TAfterReply after) {
    FReplyWritten += n;
    if (FReplyWritten < FReply.Size()) return false;
    FReply = {};
    if (std::exchange(FLargeWork, false)) ReturnFreedMemory();
    if (after == TAfterReply::KeepAlive)
      ReadNext();
    else
      Drain();
    return true;
  }

  // Ends the sending side, then reads and drops what the client still sends until it
  // closes, within MaxDrainBytes and MaxDrainTime.
  void Drain() {
    beast::error_code ignored;
    Socket().shutdown(tcp::socket::shutdown_send, ignored);
    SetDeadline(std::min<std::chrono::steady_clock::duration>(MaxDrainTime, Settings().ReadTimeout));
    DrainSome();
  }

  void DrainSome() {
    FBuffer.consume(FBuffer.size());
    FStream.async_read_some(FBuffer.prepare(ReadChunkBytes),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->FDrained += n;
                              if (ec || self->FDrained > MaxDrainBytes) return self->Close();
                              self->DrainSome();
                            });
  }

  void Close() {
    FClosed = true;
    FParser.reset();
    GiveBackBody();
    beast::error_code ignored;
    Socket().shutdown(tcp::socket::shutdown_both, ignored);
    Socket().close(ignored);
    FTimer.cancel();
  }

  const TServing& FServing;
  TServePool& FPool;
  TTimer FTimer;
  std::chrono::steady_clock::time_point FDeadline = NoDeadline;
  bool FTimerArmed = false;
  std::uint64_t FTimerArmings = 0;
  bool FClosed = false;
  TStream FStream;
  beast::flat_buffer FBuffer{MaxHeaderBytes + ReadChunkBytes};
  std::optional<TRequestParser> FParser;
  TWireReply FReply;
  std::size_t FReplyWritten = 0;
  bool FLargeWork = false;  // the request or reply being served is large
  std::string FPeer;
  std::string FClient;  // the caller of the current request (ForwardedClient)
  std::size_t FBodyTaken = 0;  // bytes of body counted against the listener's bound
  int FLocalPort = 0;
  std::size_t FServed = 0;
  std::size_t FDrained = 0;
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  THttpRequest FRequest;  // the request being served
  bool FKeepAlive = false;
  bool FHead = false;
  bool FIdle = false;  // waiting for the first byte of the next request
  bool FRegistered = false;
  std::list<std::weak_ptr<TServedRequest>>::iterator FPlace;
};

}  // namespace

bool TBodyBudget::Take(std::size_t bytes) {
  if (FLimit == 0) return true;
  std::size_t used = FUsed.load();
  do {
    if (used + bytes > FLimit) return false;
  } while (!FUsed.compare_exchange_weak(used, used + bytes));
  return true;
}

void TBodyBudget::Give(std::size_t bytes) {
  if (FLimit != 0) FUsed -= bytes;
}

std::list<std::weak_ptr<TServedRequest>>::iterator TServing::AddConnection(
    std::weak_ptr<TServedRequest> connection) const {
  std::lock_guard lock(ConnectionsLock);
  return Connections.insert(Connections.end(), std::move(connection));
}

void TServing::RemoveConnection(std::list<std::weak_ptr<TServedRequest>>::iterator place) const {
  {
    std::lock_guard lock(ConnectionsLock);
    Connections.erase(place);
  }
  ConnectionGone.notify_all();
}

THttpReply TServing::Serve(THttpRequest& request) const {
  const std::string rawPath = request.Target.substr(0, request.Target.find('?'));
  const auto path = PercentDecode(rawPath);
  request.Path = path.value_or(rawPath);
  try {
    if (!path) return ProtocolErrorReply(400, std::string(rest_messages::MalformedPercentEncoding));
    if (TRestDispatcher::Handles(request.Path)) return Dispatcher.Dispatch(request);
    if (PageHandler) return PageHandler(request);
    return ProtocolErrorReply(404, rest_messages::NotFound(request.Path));
  } catch (const std::exception& e) {
    return ProtocolErrorReply(500, e.what());
  } catch (...) {
    return ProtocolErrorReply(500, std::string(rest_messages::UnexpectedError));
  }
}

TWireReply TServing::Response(THttpReply reply, TReplyBody body, TAfterReply after) const {
  TWireReply wire;
  std::string& out = wire.Head;
  out.reserve(256);
  const auto field = [&out](std::string_view name, std::string_view value) {
    out.append(name).append(": ").append(value).append("\r\n");
  };
  AppendDecimal(out.append("HTTP/1.1 "), reply.Status).append(" ");
  AppendSafeReasonPhrase(out, reply.Reason.empty() ? StandardReasonPhrase(reply.Status) : reply.Reason);
  out.append("\r\n");
  const std::string_view contentType =
      reply.ContentType.empty() ? std::string_view("text/plain") : std::string_view(reply.ContentType);
  if (IsSafeFieldText(contentType)) field("Content-Type", contentType);
  for (const auto& [name, value] : reply.Headers)
    if (!name.empty() && IsSafeFieldText(name) && IsSafeFieldText(value) && !IsListenerField(name, after))
      field(name, value);
  if (after == TAfterReply::KeepAlive)
    AppendDecimal(AppendDecimal(out.append("Keep-Alive: timeout="), Settings.KeepAliveTimeout.count()).append(", max="),
                  Settings.KeepAliveMaxCount)
        .append("\r\n");
  else
    field("Connection", "close");
  AppendDecimal(out.append("Content-Length: "), reply.BodySize()).append("\r\n\r\n");
  if (body == TReplyBody::Sent) {
    wire.Body = std::move(reply.Body);
    wire.BodyBlocks = std::move(reply.BodyBlocks);
  }
  return wire;
}

void TServing::Log(std::string_view method, std::string_view target, const std::string& peer, int status,
                   std::chrono::steady_clock::time_point start) const {
  if (!Logger) return;
  TRequestLogEntry entry;
  entry.Method = EscapeControlCharacters(method);
  entry.Path = EscapeControlCharacters(TRestDispatcher::LoggablePath(target));
  entry.PeerAddress = ClientIpOf(peer);
  entry.Status = status;
  entry.Duration =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  // A failing log must not take the reply with it; it is said in the server's log.
  try {
    Logger(entry);
  } catch (const std::exception& e) {
    spdlog::error(rest_messages::LogRequestLogFailed, e.what());
  } catch (...) {
    spdlog::error(rest_messages::LogRequestLogFailedUnknown);
  }
}

void ServeConnection(const TServing& serving, TServePool& pool, TSocket socket, asio::ssl::context* tls) {
  if (tls)
    std::make_shared<TConnection<TTlsStream>>(serving, pool, std::move(socket), *tls)->Start();
  else
    std::make_shared<TConnection<TPlainStream>>(serving, pool, std::move(socket))->Start();
}

}  // namespace korvane
