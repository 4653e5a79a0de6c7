/*
 * Wraps the Linux calls for cores, descriptor limits and sockets, turning their errno values into
 * a result, an exception or a message.
 */
#include "platform/common/ProcessResources.h"

#include "platform/common/CommonMessages.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace korvane {

unsigned UsableCoreCount() {
  static const unsigned count = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
      return static_cast<unsigned>(CPU_COUNT(&allowed));
    // Used when the mask cannot be read; hardware_concurrency may return 0, hence the lower bound
    // of 1.
    return std::max(1u, std::thread::hardware_concurrency());
  }();
  return count;
}

std::optional<std::string> RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return common_messages::OpenFileLimitUnreadable(std::strerror(errno));
  if (limit.rlim_cur == limit.rlim_max) return std::nullopt;
  const rlim_t soft = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return std::nullopt;
  return common_messages::OpenFileLimitNotRaised(soft, limit.rlim_max, std::strerror(errno));
}

int OpenStreamSocket(int family) {
  // The flag is part of the call itself, so no other thread can start a program between making the
  // socket and marking it.
  const int handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) throw std::system_error(errno, std::system_category(), "socket");
  return handle;
}

TAccepted AcceptConnection(int listening) {
  const int handle = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  if (handle >= 0) return {TAccepted::TOutcome::Accepted, handle};
  // The default result means NoneWaiting with handle -1. Other errors, such as EMFILE when no
  // descriptor is left, come back as OutOfResources.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return {};
  return {TAccepted::TOutcome::OutOfResources};
}

void CloseHandle(int handle) {
  if (handle >= 0) ::close(handle);
}

}  // namespace korvane
