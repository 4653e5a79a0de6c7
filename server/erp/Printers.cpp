#include "server/erp/Printers.h"

#include <cups/cups.h>

#include <memory>
#include <sys/socket.h>

namespace korvane {

namespace {

constexpr int ConnectTimeoutMs = 3000;
constexpr double ReplyTimeoutSec = 5.0;

struct THttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};

}  // namespace

std::vector<std::string> InstalledPrinters() {
  // An explicit connection with short time-outs, so that a missing or silent print service
  // never holds the call; without a callback a reply time-out ends the request.
  std::unique_ptr<http_t, THttpClose> http(
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, ConnectTimeoutMs, nullptr));
  if (!http) return {};
  httpSetTimeout(http.get(), ReplyTimeoutSec, nullptr, nullptr);

  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http.get(), &dests);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = dests[i].name ? dests[i].name : "";
    if (dests[i].instance) name += "/" + std::string(dests[i].instance);
    if (!name.empty()) names.push_back(std::move(name));
  }
  cupsFreeDests(count, dests);
  return names;
}

}  // namespace korvane
