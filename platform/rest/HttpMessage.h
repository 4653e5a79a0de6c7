#pragma once
// The parts of an HTTP request and reply that the protocol and page handlers work with,
// independent of the HTTP library underneath.

#include <string>
#include <utility>
#include <vector>

namespace korvane {

struct THttpRequest {
  std::string Method;        // "GET", "POST", …
  std::string Target;        // the raw request target: path and query as sent
  std::string Path;          // the percent-decoded path, without the query
  std::string PeerAddress;   // from the socket ("127.0.0.1", "::1"); never from a header
  // Who the caller is, for logs and the login throttle: the peer, or, when the peer is a
  // trusted proxy, the client its X-Forwarded-For names. Empty: the peer.
  std::string ClientAddress;
  int ServerPort = 0;
  std::string Host;          // the Host header
  std::string Authorization;
  std::string Pragma;
  std::string Body;
};

struct THttpReply {
  int Status = 200;
  std::string Reason;  // empty: the standard phrase of the status
  std::string ContentType;
  std::string Body;
  // More of the body, after Body: a large text made in blocks goes out in them, one after
  // the other, and is never joined into one string.
  std::vector<std::string> BodyBlocks;
  std::vector<std::pair<std::string, std::string>> Headers;

  std::size_t BodySize() const {
    std::size_t size = Body.size();
    for (const std::string& block : BodyBlocks) size += block.size();
    return size;
  }

  void SetHeader(std::string name, std::string value) {
    Headers.emplace_back(std::move(name), std::move(value));
  }
};

// A reply of the protocol's own errors: {"error":"message"} with that status.
THttpReply ProtocolErrorReply(int status, const std::string& message);

}  // namespace korvane
