#pragma once
// Helpers for tests that talk to a real listener on loopback.

#include "support/TestSupport.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace korvane::test {

// One raw HTTP/1.1 exchange from a chosen local address ("127.0.0.2"): the whole reply as
// received until the server closes, or "" when the connection failed.
std::string RawExchange(const std::string& fromAddress, const std::string& toAddress, int port,
                        const std::string& requestText);

// The status line of a raw reply ("HTTP/1.1 500 Server App Error (X)").
std::string StatusLine(const std::string& reply);

// A client with short time-outs and no rewriting of the path.
httplib::Client LoopbackClient(int port, const std::string& host = "127.0.0.1");

std::string TransportError(const httplib::Result& result);

// A steady clock that stands still until the test moves it; safe to read from any thread.
class TManualClock {
public:
  std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(FMs.load()));
  }
  void Advance(std::chrono::milliseconds by) { FMs += by.count(); }
  // The clock as a session manager takes it; the clock must outlive that user.
  std::function<std::chrono::steady_clock::time_point()> Function() const {
    return [this] { return Now(); };
  }

private:
  std::atomic<std::int64_t> FMs{3'600'000};
};

}  // namespace korvane::test
