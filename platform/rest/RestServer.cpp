#include "platform/rest/RestServer.h"

#include "platform/rest/HttpText.h"
#include "platform/rest/ListenerSocket.h"
#include "platform/rest/ReasonPhrase.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace korvane {

namespace {

thread_local std::optional<std::chrono::steady_clock::time_point> RequestStart;

// An IPv4 peer reached through a dual-stack socket shows as ::ffff:a.b.c.d; the peer is
// the IPv4 address.
std::string NormalisedPeerAddress(const std::string& address) {
  constexpr std::string_view Mapped = "::ffff:";
  if (address.starts_with(Mapped) && address.find('.') != std::string::npos)
    return address.substr(Mapped.size());
  return address;
}

std::string ClientIpOf(const std::string& address) { return address.empty() ? "?" : address; }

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
      : FSettings(std::move(settings)),
        FDispatcher(registry, sessions, hooks),
        FPageHandler(std::move(pageHandler)),
        FLogger(std::move(logger)) {
    Configure();
    Bind();
    FThread = std::thread([this] {
      FHttp.listen_after_bind();
      FListenReturned = true;
    });
    WaitUntilAccepting();
  }

  ~TListener() {
    FHttp.stop();
    if (FThread.joinable()) FThread.join();
  }

  int Port() const { return FPort; }

private:
  // The library's stop() does nothing until the accept loop runs, so a Stop right after
  // Start would otherwise leave the loop blocked in accept for good.
  void WaitUntilAccepting() {
    while (!FHttp.is_running() && !FListenReturned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!FHttp.is_running()) {
      FThread.join();
      throw ERestServerError("The listener on port " + std::to_string(FPort) + " stopped at once");
    }
  }

  void Configure() {
    const std::size_t threads = FSettings.EffectiveThreadCount();
    FHttp.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    FHttp.set_tcp_nodelay(true);
    FHttp.set_socket_options(SetListenerSocketOptions);
    FHttp.set_payload_max_length(FSettings.MaxBodyBytes);
    FHttp.set_keep_alive_max_count(FSettings.KeepAliveMaxCount);
    FHttp.set_keep_alive_timeout(FSettings.KeepAliveTimeout.count());
    FHttp.set_read_timeout(FSettings.ReadTimeout.count(), 0);
    FHttp.set_write_timeout(FSettings.WriteTimeout.count(), 0);

    FHttp.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
      RequestStart = std::chrono::steady_clock::now();
      DisarmReasonPhrase();
      return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
    FHttp.Get(".*", handler);
    FHttp.Post(".*", handler);
    FHttp.Put(".*", handler);
    FHttp.Delete(".*", handler);
    FHttp.Patch(".*", handler);
    FHttp.Options(".*", handler);
    // The library answers some requests itself (malformed, too large): give them the
    // protocol's error body too.
    FHttp.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          const THttpReply reply =
              ProtocolErrorReply(res.status, std::string(StandardReasonPhrase(res.status)));
          res.set_content(reply.Body, reply.ContentType);
          return httplib::Server::HandlerResponse::Handled;
        }));
    FHttp.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
      std::string message = "Unexpected error";
      try {
        if (error) std::rethrow_exception(error);
      } catch (const std::exception& e) {
        message = e.what();
      } catch (...) {
      }
      const THttpReply reply = ProtocolErrorReply(500, message);
      res.status = 500;
      res.set_content(reply.Body, reply.ContentType);
    });
    FHttp.set_logger([this](const httplib::Request& req, const httplib::Response& res) { Log(req, res); });
  }

  void Bind() {
    std::vector<std::string> addresses;
    if (FSettings.BindAddress.empty())
      addresses = {"::", "0.0.0.0"};
    else
      addresses = {FSettings.BindAddress};
    std::string failure;
    for (const auto& address : addresses) {
      errno = 0;
      if (FSettings.Port == 0) {
        FPort = FHttp.bind_to_any_port(address);
      } else if (FHttp.bind_to_port(address, FSettings.Port)) {
        FPort = FSettings.Port;
      } else {
        FPort = -1;
      }
      if (FPort > 0) return;
      const int code = errno;
      failure = "Could not bind socket to " + address + " port " + std::to_string(FSettings.Port) +
                (code != 0 ? ": " + std::string(std::strerror(code)) : std::string());
    }
    throw ERestServerError(failure);
  }

  void Handle(const httplib::Request& req, httplib::Response& res) const {
    THttpRequest request;
    request.Method = req.method;
    request.Target = req.target;
    const std::string rawPath = req.target.substr(0, req.target.find('?'));
    const auto path = PercentDecode(rawPath);
    request.Path = path.value_or(rawPath);
    request.PeerAddress = NormalisedPeerAddress(req.remote_addr);
    request.ServerPort = req.local_port > 0 ? req.local_port : FPort;
    request.Host = req.get_header_value("Host");
    request.Authorization = req.get_header_value("Authorization");
    request.Pragma = req.get_header_value("Pragma");
    request.Body = req.body;

    THttpReply reply;
    if (!path)
      reply = ProtocolErrorReply(400, "Malformed percent-encoding in the request path");
    else if (TRestDispatcher::Handles(request.Path))
      reply = FDispatcher.Dispatch(request);
    else if (FPageHandler)
      reply = FPageHandler(request);
    else
      reply = ProtocolErrorReply(404, "Not found: " + request.Path);
    Apply(reply, res);
  }

  static void Apply(THttpReply& reply, httplib::Response& res) {
    res.status = reply.Status;
    for (auto& [name, value] : reply.Headers) res.set_header(name, value);
    res.set_content(std::move(reply.Body), reply.ContentType.empty() ? "text/plain" : reply.ContentType);
    if (!reply.Reason.empty() && reply.Reason != StandardReasonPhrase(reply.Status)) {
      res.reason = reply.Reason;
      ArmReasonPhrase(reply.Status, reply.Reason);
    }
  }

  void Log(const httplib::Request& req, const httplib::Response& res) const {
    TRequestLogEntry entry;
    if (RequestStart) {
      entry.Duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                             *RequestStart);
      RequestStart.reset();
    }
    if (!FLogger) return;
    entry.Method = req.method;
    entry.Path = TRestDispatcher::LoggablePath(req.target);
    entry.PeerAddress = ClientIpOf(NormalisedPeerAddress(req.remote_addr));
    entry.Status = res.status;
    FLogger(entry);
  }

  const TRestServerSettings FSettings;
  const TRestDispatcher FDispatcher;
  const TPageHandler FPageHandler;
  const TRequestLogger FLogger;
  httplib::Server FHttp;
  int FPort = 0;
  std::atomic<bool> FListenReturned{false};
  std::thread FThread;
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
  FSessions.SetIdleTimeout(FSettings.SessionIdleTimeout);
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
