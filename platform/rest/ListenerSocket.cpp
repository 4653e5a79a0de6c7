#include "platform/rest/ListenerSocket.h"

#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace korvane {

void SetListenerSocketOptions(socket_t socket) {
#ifdef _WIN32
  // The library's Windows default already claims the port exclusively.
  httplib::default_socket_options(socket);
#else
  // A failure costs only the quick rebinding; a bind that then fails reports the reason.
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

}  // namespace korvane
