#pragma once
// For the host tests: a demo ERP on the engine under test, requests to the server program
// over loopback from a chosen address, and the transport error of a client request.

#include "support/server/ServerFixture.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace korvane::test {

// A demo ERP of two days on `engine` into `erp`; without a test PostgreSQL server the test
// is skipped (or fails, where PostgreSQL is required) and `erp` stays empty.
inline void MakeDemoErp(TEngine engine, std::unique_ptr<TServerErp>& erp) {
  std::string pgAdmin;
  if (engine == TEngine::Postgres) {
    KORVANE_REQUIRE_POSTGRES(conninfo);
    pgAdmin = conninfo;
  }
  erp::TSeedOptions seed;
  seed.Kind = erp::TSeedKind::Demo;
  seed.Days = 2;
  erp = std::make_unique<TServerErp>(engine, seed, pgAdmin);
}

// One request from a chosen loopback address ("127.0.0.2"); the whole reply text.
inline std::string RawGet(const std::string& from, int port, const std::string& target) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: h<b>\r\nConnection: close\r\n\r\n";
  std::string reply;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(sock, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
      ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(sock, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(n));
  }
  ::close(sock);
  return reply;
}

inline std::string TransportError(const httplib::Result& result) {
  return result ? std::string("no transport error") : httplib::to_string(result.error());
}

}  // namespace korvane::test
