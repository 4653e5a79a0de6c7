#pragma once
// The HTTP listener: remote calls under /datasnap go to the dispatcher, every other path to
// the page handler. Connections are served asynchronously by a pool of threads, so an idle or
// slow client costs memory and a descriptor, never a thread. A bounded number of handlers
// run at once, each on the thread that read its request; the pool keeps threads beyond
// that bound for I/O. Every wait has a time-out and every part of a request a size limit.
// Its parts: the threads (ServePool.h), the connections (RestConnection.h) and, here, the
// acceptor and its settings; what it asks of the system itself, in ProcessResources.h.

#include "platform/rest/AddressRanges.h"
#include "platform/rest/HttpMessage.h"
#include "platform/rest/RestDispatcher.h"
#include "platform/rest/RestSession.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace korvane {

class ERestServerError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TRestServerSettings {
  static constexpr std::chrono::milliseconds DefaultSessionIdleTimeout{1200000};  // 20 minutes

  // Empty: every local address, IPv6 and IPv4 ("::" as dual stack, or "0.0.0.0" where the
  // system has no IPv6). "127.0.0.1", "::1" and the like bind one address.
  std::string BindAddress;
  int Port = 8080;  // 0: a free port, reported by TRestServer::Port()
  // Remote methods and pages that may run at once (workers); 0: the larger of 32 and four
  // per processor core. Four requests per worker may wait for one; beyond that the answer
  // is 503.
  std::size_t ThreadCount = 0;
  // The largest request body, as received (after chunked decoding): MaxBodyBytes for
  // anyone, MaxBodyBytesLoggedIn (never less) for a caller the server has let in
  // (TRestDispatcher::KnowsCaller). The package row's write-back of a 100,000-animal day,
  // its send log holding every body posted, is about 185 MB.
  std::size_t MaxBodyBytes = 64 * 1024 * 1024;
  std::size_t MaxBodyBytesLoggedIn = 256 * 1024 * 1024;
  // The request bodies held at once across every connection: a request whose declared body
  // (or a chunked body as it grows) would pass it is answered 503 with Retry-After, before
  // more of it is read; room for two bodies of a caller let in. A request that its head
  // alone refuses (no credentials) is answered and closed without its body being read.
  std::size_t MaxBufferedBodyBytes = 512 * 1024 * 1024;
  // The proxies (addresses and networks) whose X-Forwarded-For is believed: for a request
  // from one of them, the caller the logs and the login throttle see is the client the
  // header names. Empty: the header is never believed.
  TAddressRanges TrustedProxies;
  std::size_t KeepAliveMaxCount = 100;  // requests per connection
  std::chrono::seconds KeepAliveTimeout{5};
  std::chrono::seconds ReadTimeout{5};   // for the whole header; in the body, without a byte
  std::chrono::seconds WriteTimeout{5};  // writing the reply, without progress
  std::chrono::milliseconds SessionIdleTimeout = DefaultSessionIdleTimeout;
  // How long a session lives that never completed a successful call, and how many live.
  TSessionLimits SessionLimits;
  // HTTPS (TLS 1.2 or later) when both are set: PEM files of the certificate, followed by
  // its chain, and of its private key. Empty: plain HTTP.
  std::string CertificateFile;
  std::string KeyFile;
  TSessionManager::TNow SessionClock;  // empty: the steady clock

  std::size_t EffectiveThreadCount() const;
};

struct TRequestLogEntry {
  std::string Method;
  std::string Path;  // TRestDispatcher::LoggablePath: remote arguments are not shown
  std::string PeerAddress;
  int Status = 0;
  std::chrono::microseconds Duration{0};
};

class TRestServer {
public:
  using TPageHandler = std::function<THttpReply(const THttpRequest& request)>;
  using TRequestLogger = std::function<void(const TRequestLogEntry& entry)>;

  explicit TRestServer(const TRemoteClassRegistry& registry, TRestSecurityHooks hooks = {},
                       TRestServerSettings settings = {});
  ~TRestServer();
  TRestServer(const TRestServer&) = delete;
  TRestServer& operator=(const TRestServer&) = delete;

  // Take effect at the next Start.
  void SetSettings(TRestServerSettings settings);
  TRestServerSettings Settings() const;
  // Serves every path outside /datasnap; unset, such paths get 404.
  void SetPageHandler(TPageHandler handler);
  // Called once per request, on the thread that served or refused it.
  void SetLogger(TRequestLogger logger);

  // Binds and starts serving; does nothing when already active. Throws ERestServerError
  // when the address or port cannot be bound (the server stays inactive).
  void Start();
  // Stops accepting connections; every reply from now on closes its connection (Connection:
  // close) and idle connections close at once. Waits until no connection is left or the
  // time is up; true when none is left. Stop then ends the rest.
  bool Drain(std::chrono::milliseconds timeout);
  // The connections open now.
  std::size_t ConnectionCount() const;
  // New connections get the certificate and key of these files, those already open keep
  // theirs; nothing while inactive. Throws ERestServerError when they cannot be loaded
  // (the certificate in use stays) or the listener speaks plain HTTP.
  void ReloadCertificate(const std::string& certificateFile, const std::string& keyFile);
  // Stops serving and ends every session. Does nothing when inactive.
  void Stop();
  bool Active() const;
  int Port() const;  // the bound port while active, else 0

  TSessionManager& Sessions() { return FSessions; }

private:
  class TListener;
  const TRemoteClassRegistry& FRegistry;
  const TRestSecurityHooks FHooks;
  mutable std::mutex FLock;
  TRestServerSettings FSettings;
  TPageHandler FPageHandler;
  TRequestLogger FLogger;
  TSessionManager FSessions;
  std::unique_ptr<TListener> FListener;
};

}  // namespace korvane
