/*
 * Checks the port, then posts the job in one blocking HTTP request; returning normally means a 2xx
 * reply, and every failure it detects becomes a std::runtime_error.
 */
#include "server/erp/PrintRelay.h"

#include "platform/common/Text.h"

#include <httplib.h>

#include <optional>
#include <stdexcept>

namespace korvane {

namespace {

// Set separately for connecting, reading and writing, so one call can block for longer than this
// in total.
constexpr int PrintServerTimeoutSec = 30;
constexpr std::string_view PrintResource = "/datasnap/rest/TPrintServer/DoPrint";

// The range is checked on the 64-bit value before narrowing to int, so 65536 gives nullopt, as
// does text that is no number.
std::optional<int> ParsePort(std::string_view text) {
  const std::optional<std::int64_t> port = ParseInteger(text);
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return static_cast<int>(*port);
}

}  // namespace

void PostPrintJob(std::string_view host, std::string_view port, const std::string& jobJson) {
  const std::optional<int> portNumber = ParsePort(port);
  if (!portNumber) throw std::runtime_error("Invalid print server port '" + std::string(port) + "'");
  httplib::Client client{std::string(host), *portNumber};
  client.set_connection_timeout(PrintServerTimeoutSec, 0);
  client.set_read_timeout(PrintServerTimeoutSec, 0);
  client.set_write_timeout(PrintServerTimeoutSec, 0);
  const httplib::Headers headers = {{"Accept", "application/json"}, {"Accept-Charset", "UTF-8"}};
  const httplib::Result result = client.Post(std::string(PrintResource), headers, jobJson, "application/json");
  // Without a reply there is no response to look at, so this test must precede any use of
  // result->status.
  if (!result) throw std::runtime_error(httplib::to_string(result.error()));
  // A job the print server refused (4xx) or failed on (5xx) was not printed.
  if (result->status < 200 || result->status >= 300) {
    // The reason phrase is optional: the text ends in "answered 503" or "answered 503 Service
    // Unavailable".
    throw std::runtime_error("The print server answered " + std::to_string(result->status) +
                             (result->reason.empty() ? "" : " " + result->reason));
  }
}

}  // namespace korvane
