#include "platform/rest/RestServer.h"

#include "platform/common/FreedMemory.h"
#include "platform/common/Text.h"
#include "platform/rest/HttpText.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <list>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
// Every connection runs on a strand of the listener's context; the concrete types spare the
// type-erased executor's cost on every operation.
using TStrand = asio::strand<asio::io_context::executor_type>;
using TSocket = asio::basic_stream_socket<tcp, TStrand>;
using TTimer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>, TStrand>;

// Threads of the pool beyond the handler slots: they serve I/O whatever the handlers do.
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

std::string_view Trimmed(std::string_view text);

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
    const std::string entry = NormalisedPeerAddress(std::string(Trimmed(forwardedFor.substr(begin, end - begin))));
    if (!IsIpAddress(entry)) return peer;
    client = entry;
    if (!trusted.Contains(entry)) return client;
    if (comma == std::string_view::npos) break;
    end = comma;
  }
  return client;
}

// The bytes of request bodies that connections hold at once, against the listener's bound.
class TBodyBudget {
public:
  explicit TBodyBudget(std::size_t limit) : FLimit(limit) {}
  bool Take(std::size_t bytes) {
    if (FLimit == 0) return true;
    std::size_t used = FUsed.load();
    do {
      if (used + bytes > FLimit) return false;
    } while (!FUsed.compare_exchange_weak(used, used + bytes));
    return true;
  }
  void Give(std::size_t bytes) {
    if (FLimit != 0) FUsed -= bytes;
  }

private:
  const std::size_t FLimit;
  std::atomic<std::size_t> FUsed{0};
};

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

bool EqualsNoCase(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The cores this process may run on: its affinity mask (taskset, systemd's CPUAffinity=, a
// container's cpuset) may allow fewer than the machine has, and threads polling beyond
// them only wake one another.
unsigned UsableCoreCount() {
  static const unsigned count = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
      return static_cast<unsigned>(CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
  }();
  return count;
}

// Raises the soft limit of open files to the hard limit: every connection is a descriptor,
// and idle connections no longer cost a thread, so the descriptors are the bound.
void RaiseOpenFileLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // The server still serves, up to the lower limit; the operator should know why it stops there.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
      std::cerr << "korvane: could not raise the open-file limit from " << soft << " to " << limit.rlim_max << ": "
                << std::strerror(errno) << "\n";
  });
}

// A request read and waiting to be served.
class TServedRequest {
public:
  virtual ~TServedRequest() = default;
  // Runs on the thread holding the request's slot, in the connection's strand.
  virtual void Serve() = 0;
  // Where a waiting request is posted when a slot frees.
  virtual TStrand Executor() = 0;
  // In the connection's strand, once the listener stops: a connection waiting for its next
  // request closes; one with a request under way answers it, with Connection: close.
  virtual void CloseWhenIdle() = 0;
};

// The listener's threads and its handler slots. The threads wait for and run the I/O
// context's handlers; a request is served on the thread that read it while a slot is free,
// so no request is handed to another thread and back. At most `slots` handlers run at once.
//
// Threads that poll one context wake one another for every handler, so no more poll than
// the load needs; the others rest. A watchdog looks every tick: when every thread not
// resting has been serving for a whole tick without finishing a request (a handler blocks
// on the database) it calls one in, so I/O goes on late by at most a tick or two; when the
// pollers found work waiting every time they finished some, for more than one connection
// (they are saturated; one busy client alone is not), it lets one more poll, up to one per
// core; when they wait often again, one fewer. There are
// IoThreadCount threads more than slots, so a poller is there even with every slot taken.
// When every slot is taken a request waits in a bounded queue for the next slot; past that,
// Admit refuses it at once.
class TServePool {
public:
  enum class TAdmission { RunNow, Waiting, Refused };

  TServePool(asio::io_context& io, std::size_t slots, std::size_t waiting)
      : FIo(io), FSlots(slots), FMaxWaiting(waiting), FThreadCount(slots + IoThreadCount) {}
  ~TServePool() { Stop(); }
  TServePool(const TServePool&) = delete;
  TServePool& operator=(const TServePool&) = delete;

  void Start() {
    FActive = FThreadCount;
    for (std::size_t i = 0; i < FThreadCount; ++i) FThreads.emplace_back([this] { Loop(); });
    FWatchdog = std::thread([this] { Watch(); });
  }

  // After the I/O context has stopped: wakes the resting threads, waits for every thread
  // (a request being served is finished first) and drops the requests still waiting.
  void Stop() {
    std::deque<std::shared_ptr<TServedRequest>> dropped;
    {
      std::lock_guard lock(FLock);
      FStopping = true;
      dropped.swap(FWaiting);
    }
    FCall.notify_all();
    FWatchdogWake.notify_all();
    for (auto& thread : FThreads)
      if (thread.joinable()) thread.join();
    if (FWatchdog.joinable()) FWatchdog.join();
  }

  // RunNow: the caller holds a slot and serves the request at once through RunHolding;
  // Waiting: it is served when a slot frees; Refused: neither.
  TAdmission Admit(std::shared_ptr<TServedRequest>& request) {
    std::lock_guard lock(FLock);
    if (FStopping) return TAdmission::Refused;
    if (FServing < FSlots) {
      ++FServing;
      const auto connection = reinterpret_cast<std::uintptr_t>(request.get());
      if (connection != FLastConnection) ++FConnectionChanges;
      FLastConnection = connection;
      if (FWatchdogIdle) FWatchdogWake.notify_one();
      return TAdmission::RunNow;
    }
    if (FWaiting.size() >= FMaxWaiting) return TAdmission::Refused;
    FWaiting.push_back(std::move(request));
    return TAdmission::Waiting;
  }

  // Serves `request` on the slot the caller holds, then passes the slot to the next waiting
  // request, posted to its own connection.
  void RunHolding(std::shared_ptr<TServedRequest> request) {
    request->Serve();
    request.reset();  // the connection is released before the slot
    if (auto next = Release()) {
      auto executor = next->Executor();
      asio::post(executor, [this, next = std::move(next)]() mutable { RunHolding(std::move(next)); });
    }
  }

private:
  static constexpr auto Tick = std::chrono::milliseconds(1);
  static constexpr int IdleTicks = 100;  // the watchdog sleeps after this many ticks without a request
  static constexpr int SaturatedTicks = 2;  // ticks without a wait before one more polls
  static constexpr int RelaxedTicks = 20;   // ticks with waits before one fewer polls
  static constexpr auto SpinTime = std::chrono::microseconds(50);

  // A thread that finds nothing ready counts a wait before it blocks: how the watchdog
  // tells busy pollers from saturated ones.
  void Loop() {
    while (AwaitTurn()) {
      if (FIo.poll_one() == 0 && !FIo.stopped()) {
        FWaits.fetch_add(1, std::memory_order_relaxed);
        if (!PollAWhile()) FIo.run_one();
      }
      if (FIo.stopped()) return;
    }
  }

  // Looks for ready work a little longer before blocking: a caller's next request often
  // comes within microseconds of its reply, and a core that went to sleep (on a virtual
  // machine, a halted virtual CPU) takes longer than that to wake. On a single core the
  // work could only come from the thread the spin keeps waiting. True when work was run.
  bool PollAWhile() {
    if (UsableCoreCount() < 2) return false;
    const auto until = std::chrono::steady_clock::now() + SpinTime;
    while (std::chrono::steady_clock::now() < until) {
      if (FIo.stopped()) return false;
      if (FIo.poll_one() > 0) return true;
      std::this_thread::yield();
    }
    return false;
  }

  static std::ptrdiff_t MostPollers() {
    return std::max<std::ptrdiff_t>(IoThreadCount, UsableCoreCount());
  }

  std::ptrdiff_t Polling() const {
    return static_cast<std::ptrdiff_t>(FActive) - static_cast<std::ptrdiff_t>(FServing);
  }

  // False when the pool stops.
  bool AwaitTurn() {
    std::unique_lock lock(FLock);
    if (FStopping) return false;
    if (Polling() <= FMaxPolling) return true;
    --FActive;
    FCall.wait(lock, [this] { return FStopping || FCalls > 0; });
    if (FStopping) return false;
    --FCalls;
    return true;
  }

  void Watch() {
    std::unique_lock lock(FLock);
    std::size_t lastFinished = FFinished;
    std::size_t lastConnectionChanges = FConnectionChanges;
    int idleTicks = 0;
    int saturatedTicks = 0;
    int relaxedTicks = 0;
    while (!FStopping) {
      if (idleTicks >= IdleTicks) {
        FWatchdogIdle = true;
        FWatchdogWake.wait(lock, [this] { return FStopping || FServing > 0; });
        FWatchdogIdle = false;
        idleTicks = 0;
      } else {
        FWatchdogWake.wait_for(lock, Tick);
      }
      const bool progressed = FFinished != lastFinished;
      lastFinished = FFinished;
      const bool waited = FWaits.exchange(0, std::memory_order_relaxed) > 0;
      const bool severalConnections = FConnectionChanges != lastConnectionChanges;
      lastConnectionChanges = FConnectionChanges;
      idleTicks = FServing == 0 && !progressed ? idleTicks + 1 : 0;
      saturatedTicks = progressed && !waited && severalConnections ? saturatedTicks + 1 : 0;
      relaxedTicks = waited ? relaxedTicks + 1 : 0;
      if (FServing > 0 && !progressed && Polling() < 1) {
        CallOne();
      } else if (saturatedTicks >= SaturatedTicks && FMaxPolling < MostPollers()) {
        ++FMaxPolling;
        saturatedTicks = 0;
        if (Polling() < FMaxPolling) CallOne();
      } else if (relaxedTicks >= RelaxedTicks && FMaxPolling > 1) {
        --FMaxPolling;
        relaxedTicks = 0;
      }
    }
  }

  // Called with the lock held.
  void CallOne() {
    if (FActive >= FThreadCount) return;
    ++FActive;
    ++FCalls;
    FCall.notify_one();
  }

  std::shared_ptr<TServedRequest> Release() {
    std::lock_guard lock(FLock);
    ++FFinished;
    if (!FStopping && !FWaiting.empty()) {
      auto next = std::move(FWaiting.front());
      FWaiting.pop_front();
      return next;
    }
    --FServing;
    return nullptr;
  }

  asio::io_context& FIo;
  const std::size_t FSlots;
  const std::size_t FMaxWaiting;
  const std::size_t FThreadCount;
  std::mutex FLock;
  std::condition_variable FCall;
  std::condition_variable FWatchdogWake;
  std::deque<std::shared_ptr<TServedRequest>> FWaiting;
  std::size_t FServing = 0;   // slots taken
  std::size_t FActive = 0;    // threads not resting: polling or serving
  std::size_t FCalls = 0;     // resting threads called in and not yet up
  std::size_t FFinished = 0;  // requests served, for the watchdog to see progress
  std::ptrdiff_t FMaxPolling = 1;
  std::uintptr_t FLastConnection = 0;     // the connection of the last request admitted
  std::size_t FConnectionChanges = 0;     // admitted requests of another connection than the one before
  std::atomic<std::size_t> FWaits = 0;
  bool FWatchdogIdle = false;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
  std::thread FWatchdog;
};

// A reply as it goes on the wire: the status line and header fields, then the body.
struct TWireReply {
  std::string Head;
  std::string Body;
};

// The fields the listener sets last on every reply: a handler's field of the same name
// gives way, whichever way it is spelled.
bool IsListenerField(std::string_view name, bool keepAlive) {
  return EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, keepAlive ? "Keep-Alive" : "Connection");
}

using TRequestParser = http::request_parser<http::string_body>;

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

  std::list<std::weak_ptr<TServedRequest>>::iterator AddConnection(std::weak_ptr<TServedRequest> connection) const {
    std::lock_guard lock(ConnectionsLock);
    return Connections.insert(Connections.end(), std::move(connection));
  }
  void RemoveConnection(std::list<std::weak_ptr<TServedRequest>>::iterator place) const {
    {
      std::lock_guard lock(ConnectionsLock);
      Connections.erase(place);
    }
    ConnectionGone.notify_all();
  }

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

  // The status line, then Content-Type, the handler's fields, Keep-Alive (or Connection:
  // close) and Content-Length, in that order. A reason phrase or field that could break
  // the head (a line break or NUL in it) is left out.
  TWireReply Response(THttpReply reply, bool head, bool keepAlive) const {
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
      if (!name.empty() && IsSafeFieldText(name) && IsSafeFieldText(value) && !IsListenerField(name, keepAlive))
        field(name, value);
    if (keepAlive)
      AppendDecimal(AppendDecimal(out.append("Keep-Alive: timeout="), Settings.KeepAliveTimeout.count()).append(", max="),
                    Settings.KeepAliveMaxCount)
          .append("\r\n");
    else
      field("Connection", "close");
    AppendDecimal(out.append("Content-Length: "), reply.Body.size()).append("\r\n\r\n");
    if (!head) wire.Body = std::move(reply.Body);
    return wire;
  }

  void Log(std::string_view method, std::string_view target, const std::string& peer, int status,
           std::chrono::steady_clock::time_point start) const {
    if (!Logger) return;
    TRequestLogEntry entry;
    entry.Method = EscapeControlCharacters(method);
    entry.Path = EscapeControlCharacters(TRestDispatcher::LoggablePath(target));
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
    FLargeWork = std::max(requestBytes, reply.Body.size()) >= LargeWorkBytes;
    FRequest = {};
    GiveBackBody();
    const bool keepAlive = FKeepAlive && !FServing.Draining;
    Write(FServing.Response(std::move(reply), FHead, keepAlive), keepAlive);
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
    THttpReply busy = ProtocolErrorReply(503, "O servidor de aplicação está ocupado; tente de novo em instantes");
    busy.SetHeader("Retry-After", "1");
    FServing.Log(FRequest.Method, FRequest.Target, FClient, 503, FStart);
    FRequest = {};
    GiveBackBody();
    const bool keepAlive = FKeepAlive && !FServing.Draining;
    Write(FServing.Response(std::move(busy), FHead, keepAlive), keepAlive);
  }

  void Refuse(int status, const std::string& message) { RefuseWith(ProtocolErrorReply(status, message)); }

  // The bodies held across the listener are at their bound: this one is not read.
  void RefuseBusy() {
    THttpReply busy = ProtocolErrorReply(503, "The server holds as many request bodies as it may; try again");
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
    Write(FServing.Response(std::move(reply), false, false), false);
  }

  void Write(TWireReply reply, bool keepAlive) {
    FReply = std::move(reply);
    FReplyWritten = 0;
    WriteSome(keepAlive);
  }

  // Like the body, a large reply may take long to a slow client, but never the write
  // time-out without progress.
  void WriteSome(bool keepAlive) {
    SetDeadline(Settings().WriteTimeout);
    const std::array<asio::const_buffer, 2> whole{asio::buffer(FReply.Head), asio::buffer(FReply.Body)};
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(whole);
    rest.consume(FReplyWritten);
    // What the socket takes at once is written here: the usual reply needs no wait for the
    // socket, and so no trip through the context to learn that it went. Only a socket that
    // cannot block may be written so: a slow client must never hold a serving thread.
    if constexpr (!IsTls) {
      if (Socket().non_blocking()) {
        beast::error_code ec;
        const std::size_t n = Socket().write_some(rest, ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return Close();
        if (!ec && AfterWritten(n, keepAlive)) return;
        if (!ec) rest.consume(n);
      }
    }
    FStream.async_write_some(rest, [self = this->shared_from_this(), keepAlive](beast::error_code ec, std::size_t n) {
      if (ec) return self->Close();
      if (!self->AfterWritten(n, keepAlive)) self->WriteSome(keepAlive);
    });
  }

  // Counts `n` more bytes of the reply written; once it is whole, goes on to the next
  // request or ends the connection, and answers true.
  bool AfterWritten(std::size_t n, bool keepAlive) {
    FReplyWritten += n;
    if (FReplyWritten < FReply.Head.size() + FReply.Body.size()) return false;
    FReply = {};
    if (std::exchange(FLargeWork, false)) ReturnFreedMemory();
    if (keepAlive)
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

std::size_t TRestServerSettings::EffectiveThreadCount() const {
  if (ThreadCount > 0) return ThreadCount;
  return std::max<std::size_t>(32, 4 * std::size_t{UsableCoreCount()});
}

// One run of the listener, from Start to Stop.
class TRestServer::TListener {
public:
  TListener(const TRemoteClassRegistry& registry, TSessionManager& sessions, const TRestSecurityHooks& hooks,
            TRestServerSettings settings, TPageHandler pageHandler, TRequestLogger logger)
      : FServing{std::move(settings), TRestDispatcher(registry, sessions, hooks), std::move(pageHandler),
                 std::move(logger)},
        FPool(FIo, FServing.Settings.EffectiveThreadCount(),
              FServing.Settings.EffectiveThreadCount() * WaitingPerWorker),
        FAcceptor(FIo),
        FRetry(FIo) {
    LoadCertificate();
    Bind();
    Accept();
    FPool.Start();
  }

  // Connections still open are closed with the I/O context; a request being served is
  // finished first, and the requests waiting for a worker are dropped.
  ~TListener() {
    FWork.reset();
    FIo.stop();
    FPool.Stop();
  }

  int Port() const { return FPort; }

  // Stops accepting, lets every connection close after the reply under way (idle ones at
  // once) and waits for them until the time is up. True when none is left.
  bool Drain(std::chrono::milliseconds timeout) {
    asio::post(FIo, [this] {
      beast::error_code ignored;
      FAcceptor.close(ignored);
    });
    FServing.Draining = true;
    std::vector<std::shared_ptr<TServedRequest>> alive;
    {
      std::lock_guard lock(FServing.ConnectionsLock);
      for (const auto& weak : FServing.Connections)
        if (auto connection = weak.lock()) alive.push_back(std::move(connection));
    }
    for (auto& connection : alive) {
      TStrand strand = connection->Executor();
      asio::post(strand, [connection = std::move(connection)] { connection->CloseWhenIdle(); });
    }
    std::unique_lock lock(FServing.ConnectionsLock);
    return FServing.ConnectionGone.wait_for(lock, timeout, [this] { return FServing.Connections.empty(); });
  }

  std::size_t ConnectionCount() const {
    std::lock_guard lock(FServing.ConnectionsLock);
    return FServing.Connections.size();
  }

  // New connections get the certificate and key of these files; those already open keep
  // theirs. Throws ERestServerError, the certificate in use staying, when they cannot be
  // loaded or the listener speaks plain HTTP.
  void ReloadCertificate(const std::string& certificateFile, const std::string& keyFile) {
    std::lock_guard lock(FTlsLock);
    if (FTls.load() == nullptr) throw ERestServerError("The listener speaks plain HTTP; HTTPS needs a restart");
    FTls.store(&LoadedContext(certificateFile, keyFile));
  }

private:
  // HTTPS when a certificate is set: TLS 1.2 or later only.
  void LoadCertificate() {
    const auto& settings = FServing.Settings;
    if (settings.CertificateFile.empty() && settings.KeyFile.empty()) return;
    std::lock_guard lock(FTlsLock);
    FTls.store(&LoadedContext(settings.CertificateFile, settings.KeyFile));
  }

  // A context loaded from the files, kept as long as the listener runs (connections made
  // with it may still use it).
  asio::ssl::context& LoadedContext(const std::string& certificateFile, const std::string& keyFile) {
    if (certificateFile.empty() || keyFile.empty()) throw ERestServerError("HTTPS needs both a certificate and its key");
    asio::ssl::context context(asio::ssl::context::tls_server);
    try {
      context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                          asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
      context.use_certificate_chain_file(certificateFile);
      context.use_private_key_file(keyFile, asio::ssl::context::pem);
    } catch (const boost::system::system_error& error) {
      throw ERestServerError("Could not load the certificate " + certificateFile + " and key " + keyFile + ": " +
                             error.code().message());
    }
    FTlsContexts.push_back(std::move(context));
    return FTlsContexts.back();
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
        TSocket socket(asio::make_strand(FIo));
        beast::error_code assignError;
        socket.assign(FAcceptor.local_endpoint(assignError).protocol(), handle, assignError);
        if (assignError) {
          ::close(handle);
          continue;
        }
        if (asio::ssl::context* tls = FTls.load())
          std::make_shared<TConnection<TTlsStream>>(FServing, FPool, std::move(socket), *tls)->Start();
        else
          std::make_shared<TConnection<TPlainStream>>(FServing, FPool, std::move(socket))->Start();
      }
      Accept();
    });
  }

  const TServing FServing;
  std::mutex FTlsLock;
  std::list<asio::ssl::context> FTlsContexts;
  std::atomic<asio::ssl::context*> FTls{nullptr};
  asio::io_context FIo;
  TServePool FPool;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> FWork{FIo.get_executor()};
  tcp::acceptor FAcceptor;
  asio::steady_timer FRetry;
  int FPort = 0;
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

bool TRestServer::Drain(std::chrono::milliseconds timeout) {
  std::lock_guard lock(FLock);
  return !FListener || FListener->Drain(timeout);
}

std::size_t TRestServer::ConnectionCount() const {
  std::lock_guard lock(FLock);
  return FListener ? FListener->ConnectionCount() : 0;
}

void TRestServer::ReloadCertificate(const std::string& certificateFile, const std::string& keyFile) {
  std::lock_guard lock(FLock);
  if (!FListener) return;
  FListener->ReloadCertificate(certificateFile, keyFile);
  FSettings.CertificateFile = certificateFile;
  FSettings.KeyFile = keyFile;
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
