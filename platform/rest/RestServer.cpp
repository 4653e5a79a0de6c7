#include "platform/rest/RestServer.h"

#include "platform/common/ProcessResources.h"
#include "platform/rest/RestConnection.h"
#include "platform/rest/RestMessages.h"
#include "platform/rest/ServePool.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace korvane {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Requests that may wait for a worker, per worker, before the answer is 503.
constexpr std::size_t WaitingPerWorker = 4;

// Every connection is a descriptor, and idle connections cost no thread, so the
// descriptors are the bound: the soft limit is raised once, to the hard one. The server
// still serves up to the lower limit; the operator should know why it stops there.
void RaiseOpenFileLimitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (const auto problem = RaiseOpenFileLimit()) spdlog::warn(rest_messages::LogListenerLimit, *problem);
  });
}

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
      boost::system::error_code ignored;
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
    if (FTls.load() == nullptr) throw ERestServerError(std::string(rest_messages::PlainHttpOnly));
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
    if (certificateFile.empty() || keyFile.empty())
      throw ERestServerError(std::string(rest_messages::CertificateAndKey));
    asio::ssl::context context(asio::ssl::context::tls_server);
    try {
      context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                          asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
      context.use_certificate_chain_file(certificateFile);
      context.use_private_key_file(keyFile, asio::ssl::context::pem);
    } catch (const boost::system::system_error& error) {
      throw ERestServerError(rest_messages::CertificateNotLoaded(certificateFile, keyFile, error.code().message()));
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
        failure = BindFailure(address, error.code().message());
      } catch (const std::system_error& error) {
        failure = BindFailure(address, error.code().message());
      }
    }
    throw ERestServerError(failure);
  }

  // Closes the acceptor that could not bind and says why.
  std::string BindFailure(const std::string& address, const std::string& reason) {
    boost::system::error_code ignored;
    FAcceptor.close(ignored);
    return rest_messages::BindFailed(address, FServing.Settings.Port, reason);
  }

  // The listening socket and every accepted one are made close-on-exec as they are created:
  // a program the server starts must not inherit them, or the port would stay open (and
  // connections to it unanswered) after Stop for as long as that program runs.
  void OpenAcceptor(const tcp& protocol) {
    FAcceptor.assign(protocol, OpenStreamSocket(protocol.family()));
    FAcceptor.non_blocking(true);
  }

  void Accept() {
    FAcceptor.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code ec) {
      if (ec) return;  // closed
      for (;;) {
        const TAccepted accepted = AcceptConnection(FAcceptor.native_handle());
        if (accepted.Outcome == TAccepted::TOutcome::NoneWaiting) break;
        if (accepted.Outcome == TAccepted::TOutcome::OutOfResources) {
          // Out of descriptors or memory: try again shortly rather than spin.
          FRetry.expires_after(std::chrono::milliseconds(50));
          FRetry.async_wait([this](boost::system::error_code waitError) {
            if (!waitError) Accept();
          });
          return;
        }
        TSocket socket(asio::make_strand(FIo));
        boost::system::error_code assignError;
        socket.assign(FAcceptor.local_endpoint(assignError).protocol(), accepted.Handle, assignError);
        if (assignError) {
          CloseHandle(accepted.Handle);
          continue;
        }
        ServeConnection(FServing, FPool, std::move(socket), FTls.load());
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
  RaiseOpenFileLimitOnce();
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
