/*
 * Relays loopback TCP connections to a target port and can hold back the answers while requests
 * still pass. The accept thread starts two pump threads per connection, one for each direction.
 * FLock guards the stall flag and the lists of sockets and threads that the destructor winds down.
 */
#include "support/StallingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace korvane::test {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::runtime_error SocketError(const std::string& what) {
  return std::runtime_error("stalling relay: " + what + ": " + std::strerror(errno));
}

}  // namespace

TStallingRelay::TStallingRelay(int targetPort) : FTargetPort(targetPort) {
  FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListener < 0) throw SocketError("socket");
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  sockaddr_in address = Loopback(0);
  if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(FListener, 16) != 0) {
    ::close(FListener);
    throw SocketError("bind");
  }
  socklen_t length = sizeof address;
  ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
  FPort = ntohs(address.sin_port);
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

TStallingRelay::~TStallingRelay() {
  // Set before Release, so a pump woken from a stall sees it and drops its held bytes instead of
  // sending them.
  FStopping = true;
  Release();
  // Once the acceptor has ended, no more sockets or pumps are added.
  FAcceptor.join();
  {
    std::lock_guard lock(FLock);
    // Shutdown wakes pumps blocked in recv or send but keeps the descriptors valid until the pumps
    // are joined.
    for (int socket : FSockets) ::shutdown(socket, SHUT_RDWR);
  }
  for (std::thread& pump : FThreads) pump.join();
  for (int socket : FSockets) ::close(socket);
  ::close(FListener);
}

void TStallingRelay::Stall() {
  std::lock_guard lock(FLock);
  FStalled = true;
}

void TStallingRelay::Release() {
  {
    std::lock_guard lock(FLock);
    FStalled = false;
  }
  FReleased.notify_all();
}

void TStallingRelay::AcceptLoop() {
  while (!FStopping) {
    pollfd waiting{FListener, POLLIN, 0};
    // The 50 ms timeout bounds how long a stop goes unnoticed when nobody connects.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = Loopback(FTargetPort);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      continue;
    }
    std::lock_guard lock(FLock);
    FSockets.push_back(client);
    FSockets.push_back(server);
    FThreads.emplace_back([this, client, server] { Pump(client, server, TDirection::Request); });
    FThreads.emplace_back([this, client, server] { Pump(server, client, TDirection::Answer); });
  }
}

bool TStallingRelay::WaitWhileStalled() {
  std::unique_lock lock(FLock);
  if (!FStalled) return !FStopping;
  ++FHeld;
  FReleased.wait(lock, [this] { return !FStalled || FStopping.load(); });
  --FHeld;
  return !FStopping;
}

void TStallingRelay::Pump(int from, int to, TDirection direction) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    // Checked after recv, so an answer is held even if its pump was already waiting for it when
    // the stall began.
    if (direction == TDirection::Answer && !WaitWhileStalled()) break;
    for (ssize_t sent = 0; sent < got;) {
      // send may take only part: of 10000 bytes with 4000 sent, the next round sends 6000 from
      // offset 4000. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
      const ssize_t now = ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
      if (now <= 0) {
        ::shutdown(from, SHUT_RD);
        return;
      }
      sent += now;
    }
  }
  ::shutdown(to, SHUT_WR);
}

}  // namespace korvane::test
