#pragma once
// Helpers for tests that talk to a real listener on loopback.

#include "platform/rest/RestServer.h"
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

// A listener on a free loopback port with a small body limit (4 KiB).
TRestServerSettings LoopbackSettings();

}  // namespace korvane::test
