/*
 * Gives listener tests raw-socket and httplib helpers plus loopback settings. RawExchange bypasses
 * the HTTP client so that a test can choose its source address and send exact bytes; StatusLine
 * cuts the reply it returns, and TransportError turns an httplib result into text for an assertion
 * message.
 */
#include "RestTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace korvane::test {

std::string RawExchange(const std::string& fromAddress, const std::string& toAddress, int port,
                        const std::string& requestText) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return {};
  sockaddr_in local{};
  // The local port stays zero, so bind fixes only the address and the system picks the port.
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, fromAddress.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, toAddress.c_str(), &remote.sin_addr);
  timeval timeout{5, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string reply;
  // bind must come before connect, which would otherwise choose the source address itself.
  if (::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(sock, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
      ::send(sock, requestText.data(), requestText.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(requestText.size())) {
    // Reading ends when the peer closes, on an error or after five silent seconds; text received
    // by then is still returned.
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(sock, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(n));
  }
  ::close(sock);
  return reply;
}

// Without a CRLF, find gives npos and the whole reply comes back.
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

httplib::Client LoopbackClient(int port, const std::string& host) {
  httplib::Client client(host, port);
  client.set_url_encode(false);
  client.set_connection_timeout(2, 0);
  client.set_read_timeout(5, 0);
  client.set_write_timeout(5, 0);
  return client;
}

std::string TransportError(const httplib::Result& result) {
  return result ? std::string("no transport error") : httplib::to_string(result.error());
}

TRestServerSettings LoopbackSettings() {
  TRestServerSettings settings;
  settings.BindAddress = "127.0.0.1";
  settings.Port = 0;
  settings.MaxBodyBytes = 4096;
  settings.MaxBodyBytesLoggedIn = 16384;
  return settings;
}

}  // namespace korvane::test
