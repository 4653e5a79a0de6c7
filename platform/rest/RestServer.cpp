#include "platform/rest/RestServer.h"

#include "platform/rest/HttpText.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <sys/resource.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <optional>
#include <vector>

namespace korvane {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Connections wait on the I/O threads without holding one; handlers run on the workers.
constexpr std::size_t IoThreadCount = 2;
constexpr std::size_t MaxRequestLineBytes = 8 * 1024;
constexpr std::size_t MaxHeaderLineBytes = 8 * 1024;
constexpr std::size_t MaxHeaderBytes = 64 * 1024;  // the request line and every header together
constexpr std::size_t WaitingPerWorker = 4;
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

// A log line is one line: control characters of the request show as \xNN.
std::string EscapedForLog(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      escaped += "\\x";
      escaped += Hex[byte >> 4];
      escaped += Hex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool IsSafeFieldText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string SafeReasonPhrase(std::string phrase) {
  std::erase_if(phrase, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  return phrase;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Raises the soft limit of open files to the hard limit: every connection is a descriptor,
// and idle connections no longer cost a thread, so the descriptors are the bound.
void RaiseOpenFileLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  });
}

// The threads that run handlers. At most `admitted` requests are in it, running or waiting;
// TryRun refuses the next at once instead of letting a queue grow.
class TWorkerPool {
public:
  TWorkerPool(std::size_t threads, std::size_t admitted) : FLimit(admitted) {
    for (std::size_t i = 0; i < threads; ++i) FThreads.emplace_back([this] { Work(); });
  }
  ~TWorkerPool() { Stop(); }
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  bool TryRun(std::function<void()> task) {
    {
      std::lock_guard lock(FLock);
      if (FStopping || FAdmitted >= FLimit) return false;
      ++FAdmitted;
      FWaiting.push_back(std::move(task));
    }
    FWake.notify_one();
    return true;
  }

  // Drops the waiting tasks and waits for the running ones.
  void Stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(FLock);
      FStopping = true;
      dropped.swap(FWaiting);
    }
    FWake.notify_all();
    for (auto& thread : FThreads)
      if (thread.joinable()) thread.join();
  }

private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(FLock);
        FWake.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
        if (FStopping) return;
        task = std::move(FWaiting.front());
        FWaiting.pop_front();
      }
      task();
      task = nullptr;  // the connection it holds is released before the slot
      std::lock_guard lock(FLock);
      --FAdmitted;
    }
  }

  const std::size_t FLimit;
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FWaiting;
  std::size_t FAdmitted = 0;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

using TResponse = http::response<http::string_body>;
using TRequestParser = http::request_parser<http::string_body>;

// What every connection of one listener run shares.
struct TServing {
  TRestServerSettings Settings;
  TRestDispatcher Dispatcher;
  TRestServer::TPageHandler PageHandler;
  TRestServer::TRequestLogger Logger;

  THttpReply Serve(THttpRequest& request) const {
    const std::string rawPath = request.Target.substr(0, request.Target.find('?'));
    const auto path = PercentDecode(rawPath);
    request.Path = path.value_or(rawPath);
    try {
      if (!path) return ProtocolErrorReply(400, "Malformed percent-encoding in the request path");
      if (TRestDispatcher::Handles(request.Path)) return Dispatcher.Dispatch(request);
      if (PageHandler) return PageHandler(request);
      return ProtocolErrorReply(404, "Not found: " + request.Path);
    } catch (const std::exception& e) {
      return ProtocolErrorReply(500, e.what());
    } catch (...) {
      return ProtocolErrorReply(500, "Unexpected error");
    }
  }

  TResponse Response(THttpReply reply, bool head, bool keepAlive) const {
    TResponse response;
    response.version(11);
    response.result(static_cast<unsigned>(reply.Status));
    response.reason(SafeReasonPhrase(reply.Reason.empty() ? std::string(StandardReasonPhrase(reply.Status))
                                                          : std::move(reply.Reason)));
    const std::string contentType = reply.ContentType.empty() ? "text/plain" : reply.ContentType;
    if (IsSafeFieldText(contentType)) response.set(http::field::content_type, contentType);
    for (const auto& [name, value] : reply.Headers)
      if (!name.empty() && IsSafeFieldText(name) && IsSafeFieldText(value)) response.insert(name, value);
    if (keepAlive)
      response.set("Keep-Alive", "timeout=" + std::to_string(Settings.KeepAliveTimeout.count()) +
                                     ", max=" + std::to_string(Settings.KeepAliveMaxCount));
    else
      response.set(http::field::connection, "close");
    const std::size_t length = reply.Body.size();
    if (!head) response.body() = std::move(reply.Body);
    response.content_length(length);
    return response;
  }

  void Log(std::string_view method, std::string_view target, const std::string& peer, int status,
           std::chrono::steady_clock::time_point start) const {
    if (!Logger) return;
    TRequestLogEntry entry;
    entry.Method = EscapedForLog(method);
    entry.Path = EscapedForLog(TRestDispatcher::LoggablePath(target));
    entry.PeerAddress = ClientIpOf(peer);
    entry.Status = status;
    entry.Duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // A failing log must not take the reply with it; it is said on the standard error.
    try {
      Logger(entry);
    } catch (const std::exception& e) {
      std::cerr << "korvane: the request log failed: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "korvane: the request log failed\n";
    }
  }
};

using TPlainStream = beast::tcp_stream;
using TTlsStream = beast::ssl_stream<beast::tcp_stream>;

// One accepted connection, plain or TLS: requests are read, served and answered one after
// the other, so pipelined requests are answered in order. Every wait is asynchronous and has
// a time-out.
template <typename TStream>
class TConnection : public std::enable_shared_from_this<TConnection<TStream>> {
public:
  template <typename... TTlsContext>
  TConnection(const TServing& serving, TWorkerPool& pool, tcp::socket socket, TTlsContext&... tls)
      : FServing(serving), FPool(pool), FStream(std::move(socket), tls...) {
    beast::error_code ec;
    Socket().set_option(tcp::no_delay(true), ec);
    FPeer = NormalisedPeerAddress(Socket().remote_endpoint(ec).address().to_string());
    FLocalPort = Socket().local_endpoint(ec).port();
  }

  void Start() {
    if constexpr (IsTls) {
      // The handshake counts as reading the first header.
      Lowest().expires_after(Settings().ReadTimeout);
      FStream.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->Close();
                                self->ReadNext();
                              });
    } else {
      ReadNext();
    }
  }

private:
  static constexpr bool IsTls = std::is_same_v<TStream, TTlsStream>;

  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(FStream); }
  tcp::socket& Socket() { return Lowest().socket(); }

  const TRestServerSettings& Settings() const { return FServing.Settings; }

  // Between requests the connection may sit idle for the keep-alive time; once the first
  // byte is in, the whole header must follow within the read time-out.
  void ReadNext() {
    FParser.emplace();
    FParser->header_limit(MaxHeaderBytes);
    FParser->body_limit(Settings().MaxBodyBytes);
    if (FBuffer.size() > 0) return ReadHeader();
    Lowest().expires_after(Settings().KeepAliveTimeout);
    FStream.async_read_some(FBuffer.prepare(ReadChunkBytes),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->Close();
                              self->FBuffer.commit(n);
                              self->ReadHeader();
                            });
  }

  void ReadHeader() {
    Lowest().expires_after(Settings().ReadTimeout);
    http::async_read_header(FStream, FBuffer, *FParser, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->OnHeader(ec);
    });
  }

  void OnHeader(beast::error_code ec) {
    FStart = std::chrono::steady_clock::now();
    if (ec) return OnReadError(ec);
    const auto& request = FParser->get();
    if (const auto refusal = HeaderRefusal(request)) return Refuse(refusal->first, refusal->second);
    if (!FParser->is_done() && EqualsNoCase(request[http::field::expect], "100-continue")) {
      static const std::string Continue = "HTTP/1.1 100 Continue\r\n\r\n";
      Lowest().expires_after(Settings().WriteTimeout);
      return asio::async_write(FStream, asio::buffer(Continue),
                               [self = this->shared_from_this()](beast::error_code writeError, std::size_t) {
                                 if (writeError) return self->Close();
                                 self->ReadBody();
                               });
    }
    ReadBody();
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
    if (lengths > 1) return std::pair{400, std::string("The request has more than one Content-Length")};
    if (encodings > 0 && lengths > 0)
      return std::pair{400, std::string("The request has both Content-Length and Transfer-Encoding")};
    if (encodings > 1 || (encodings == 1 && !EqualsNoCase(Trimmed(request[http::field::transfer_encoding]), "chunked")))
      return std::pair{400, std::string("The only Transfer-Encoding accepted is chunked")};
    const auto contentEncoding = Trimmed(request[http::field::content_encoding]);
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

  // A large body from a slow network may take long; what must not pass is the read
  // time-out without a byte.
  void ReadBody() {
    if (FParser->is_done()) return OnRequest();
    Lowest().expires_after(Settings().ReadTimeout);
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
    const bool keepAlive = parsed.keep_alive() && FServed < Settings().KeepAliveMaxCount;
    const bool head = parsed.method() == http::verb::head;
    THttpRequest request;
    request.Method = std::string(parsed.method_string());
    request.Target = std::string(parsed.target());
    request.PeerAddress = FPeer;
    request.ServerPort = FLocalPort;
    request.Host = std::string(parsed[http::field::host]);
    request.Authorization = std::string(parsed[http::field::authorization]);
    request.Pragma = std::string(parsed[http::field::pragma]);
    request.Body = std::move(parsed.body());
    FParser.reset();
    const std::string method = request.Method;
    const std::string target = request.Target;

    const bool admitted = FPool.TryRun([self = this->shared_from_this(), request = std::move(request), keepAlive, head,
                                        start = FStart]() mutable {
      const std::string requestMethod = request.Method;
      const std::string requestTarget = request.Target;
      THttpReply reply = self->FServing.Serve(request);
      const int status = reply.Status;
      TResponse response = self->FServing.Response(std::move(reply), head, keepAlive);
      self->FServing.Log(requestMethod, requestTarget, self->FPeer, status, start);
      // The connection has no operation pending while its request is served, so the worker
      // may start the write itself: the reply usually leaves at once from this thread, and
      // only the completion goes back to the connection's strand.
      self->Write(std::move(response), keepAlive);
    });
    if (admitted) return;
    // Every worker is busy and enough requests wait: the client is told at once to come back.
    THttpReply busy = ProtocolErrorReply(503, "Every worker is busy; try again");
    busy.SetHeader("Retry-After", "1");
    FServing.Log(method, target, FPeer, 503, FStart);
    Write(FServing.Response(std::move(busy), head, keepAlive), keepAlive);
  }

  void Refuse(int status, const std::string& message) {
    std::string method;
    std::string target;
    if (FParser && FParser->is_header_done()) {
      method = std::string(FParser->get().method_string());
      target = std::string(FParser->get().target());
    }
    FParser.reset();
    FBuffer.consume(FBuffer.size());
    FServing.Log(method, target, FPeer, status, FStart);
    Write(FServing.Response(ProtocolErrorReply(status, message), false, false), false);
  }

  void Write(TResponse response, bool keepAlive) {
    FResponse = std::move(response);
    FSerializer.emplace(FResponse);
    WriteSome(keepAlive);
  }

  // Like the body, a large reply may take long to a slow client, but never the write
  // time-out without progress.
  void WriteSome(bool keepAlive) {
    Lowest().expires_after(Settings().WriteTimeout);
    http::async_write_some(FStream, *FSerializer,
                           [self = this->shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                             if (ec) return self->Close();
                             if (!self->FSerializer->is_done()) return self->WriteSome(keepAlive);
                             self->FSerializer.reset();
                             self->FResponse = {};
                             if (keepAlive) return self->ReadNext();
                             self->Drain();
                           });
  }

  // Ends the sending side, then reads and drops what the client still sends until it
  // closes, within MaxDrainBytes and MaxDrainTime.
  void Drain() {
    beast::error_code ignored;
    Socket().shutdown(tcp::socket::shutdown_send, ignored);
    Lowest().expires_after(std::min<std::chrono::steady_clock::duration>(MaxDrainTime, Settings().ReadTimeout));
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
    beast::error_code ignored;
    Socket().shutdown(tcp::socket::shutdown_both, ignored);
    Socket().close(ignored);
  }

  const TServing& FServing;
  TWorkerPool& FPool;
  TStream FStream;
  beast::flat_buffer FBuffer{MaxHeaderBytes + ReadChunkBytes};
  std::optional<TRequestParser> FParser;
  TResponse FResponse;
  std::optional<http::response_serializer<http::string_body>> FSerializer;
  std::string FPeer;
  int FLocalPort = 0;
  std::size_t FServed = 0;
  std::size_t FDrained = 0;
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

}  // namespace

std::size_t TRestServerSettings::EffectiveThreadCount() const {
  if (ThreadCount > 0) return ThreadCount;
  return std::max<std::size_t>(32, 4 * std::max(1u, std::thread::hardware_concurrency()));
}

// One run of the listener, from Start to Stop.
class TRestServer::TListener {
public:
  TListener(const TRemoteClassRegistry& registry, TSessionManager& sessions, const TRestSecurityHooks& hooks,
            TRestServerSettings settings, TPageHandler pageHandler, TRequestLogger logger)
      : FServing{std::move(settings), TRestDispatcher(registry, sessions, hooks), std::move(pageHandler),
                 std::move(logger)},
        FPool(FServing.Settings.EffectiveThreadCount(),
              FServing.Settings.EffectiveThreadCount() * (1 + WaitingPerWorker)),
        FAcceptor(FIo),
        FRetry(FIo) {
    LoadCertificate();
    Bind();
    Accept();
    for (std::size_t i = 0; i < IoThreadCount; ++i) FIoThreads.emplace_back([this] { FIo.run(); });
  }

  // Connections still open are closed with the I/O context; a request being served is
  // finished first, and the requests waiting for a worker are dropped.
  ~TListener() {
    FWork.reset();
    FIo.stop();
    for (auto& thread : FIoThreads) thread.join();
    FPool.Stop();
  }

  int Port() const { return FPort; }

private:
  // HTTPS when a certificate is set: TLS 1.2 or later only.
  void LoadCertificate() {
    const auto& settings = FServing.Settings;
    if (settings.CertificateFile.empty() && settings.KeyFile.empty()) return;
    if (settings.CertificateFile.empty() || settings.KeyFile.empty())
      throw ERestServerError("HTTPS needs both a certificate and its key");
    FTls.emplace(asio::ssl::context::tls_server);
    try {
      FTls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
      FTls->use_certificate_chain_file(settings.CertificateFile);
      FTls->use_private_key_file(settings.KeyFile, asio::ssl::context::pem);
    } catch (const boost::system::system_error& error) {
      throw ERestServerError("Could not load the certificate " + settings.CertificateFile + " and key " +
                             settings.KeyFile + ": " + error.code().message());
    }
  }

  void Bind() {
    const auto& settings = FServing.Settings;
    std::vector<std::string> addresses;
    if (settings.BindAddress.empty())
      addresses = {"::", "0.0.0.0"};
    else
      addresses = {settings.BindAddress};
    std::string failure;
    for (const auto& address : addresses) {
      try {
        const tcp::endpoint endpoint(asio::ip::make_address(address), static_cast<unsigned short>(settings.Port));
        OpenAcceptor(endpoint.protocol());
        // Lets a restarted server bind its port again at once; unlike SO_REUSEPORT it does
        // not let a second listener share a port already in use.
        FAcceptor.set_option(tcp::acceptor::reuse_address(true));
        if (endpoint.address().is_v6() && settings.BindAddress.empty()) FAcceptor.set_option(asio::ip::v6_only(false));
        FAcceptor.bind(endpoint);
        FAcceptor.listen(asio::socket_base::max_listen_connections);
        FPort = FAcceptor.local_endpoint().port();
        return;
      } catch (const boost::system::system_error& error) {
        beast::error_code ignored;
        FAcceptor.close(ignored);
        failure = "Could not bind socket to " + address + " port " + std::to_string(settings.Port) + ": " +
                  error.code().message();
      }
    }
    throw ERestServerError(failure);
  }

  // The listening socket and every accepted one are made close-on-exec as they are created:
  // a program the server starts must not inherit them, or the port would stay open (and
  // connections to it unanswered) after Stop for as long as that program runs.
  void OpenAcceptor(const tcp& protocol) {
    const int handle = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) throw boost::system::system_error(errno, boost::system::system_category());
    FAcceptor.assign(protocol, handle);
    FAcceptor.non_blocking(true);
  }

  void Accept() {
    FAcceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
      if (ec) return;  // closed
      for (;;) {
        const int handle = ::accept4(FAcceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (handle < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) break;
          // Out of descriptors or memory: try again shortly rather than spin.
          FRetry.expires_after(std::chrono::milliseconds(50));
          FRetry.async_wait([this](beast::error_code waitError) {
            if (!waitError) Accept();
          });
          return;
        }
        tcp::socket socket(asio::make_strand(FIo));
        beast::error_code assignError;
        socket.assign(FAcceptor.local_endpoint(assignError).protocol(), handle, assignError);
        if (assignError) {
          ::close(handle);
          continue;
        }
        if (FTls)
          std::make_shared<TConnection<TTlsStream>>(FServing, FPool, std::move(socket), *FTls)->Start();
        else
          std::make_shared<TConnection<TPlainStream>>(FServing, FPool, std::move(socket))->Start();
      }
      Accept();
    });
  }

  const TServing FServing;
  TWorkerPool FPool;
  std::optional<asio::ssl::context> FTls;
  asio::io_context FIo;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> FWork{FIo.get_executor()};
  tcp::acceptor FAcceptor;
  asio::steady_timer FRetry;
  int FPort = 0;
  std::vector<std::thread> FIoThreads;
};

TRestServer::TRestServer(const TRemoteClassRegistry& registry, TRestSecurityHooks hooks,
                         TRestServerSettings settings)
    : FRegistry(registry),
      FHooks(std::move(hooks)),
      FSettings(std::move(settings)),
      FSessions(FSettings.SessionIdleTimeout, FSettings.SessionClock) {}

TRestServer::~TRestServer() { Stop(); }

void TRestServer::SetSettings(TRestServerSettings settings) {
  std::lock_guard lock(FLock);
  FSettings = std::move(settings);
}

TRestServerSettings TRestServer::Settings() const {
  std::lock_guard lock(FLock);
  return FSettings;
}

void TRestServer::SetPageHandler(TPageHandler handler) {
  std::lock_guard lock(FLock);
  FPageHandler = std::move(handler);
}

void TRestServer::SetLogger(TRequestLogger logger) {
  std::lock_guard lock(FLock);
  FLogger = std::move(logger);
}

void TRestServer::Start() {
  std::lock_guard lock(FLock);
  if (FListener) return;
  RaiseOpenFileLimit();
  FSessions.SetIdleTimeout(FSettings.SessionIdleTimeout);
  FSessions.SetLimits(FSettings.SessionLimits);
  FSessions.SetClock(FSettings.SessionClock);
  FListener = std::make_unique<TListener>(FRegistry, FSessions, FHooks, FSettings, FPageHandler, FLogger);
  FSessions.StartReaper();
}

void TRestServer::Stop() {
  std::unique_ptr<TListener> listener;
  {
    std::lock_guard lock(FLock);
    listener.swap(FListener);
  }
  listener.reset();  // waits for the requests being served
  FSessions.StopReaper();
  FSessions.CloseAll();
}

bool TRestServer::Active() const {
  std::lock_guard lock(FLock);
  return FListener != nullptr;
}

int TRestServer::Port() const {
  std::lock_guard lock(FLock);
  return FListener ? FListener->Port() : 0;
}

}  // namespace korvane
