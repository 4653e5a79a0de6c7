#pragma once
// The options of the listener's socket: the one place of the platform layer that calls the
// operating system's socket interface directly (internal).

#include <httplib.h>

namespace korvane {

// Lets a restarted server bind its port again at once, but not share a port that another
// listener holds: only SO_REUSEADDR, where the library's default on Linux sets SO_REUSEPORT,
// which would let a second listener bind a port already in use.
void SetListenerSocketOptions(socket_t socket);

}  // namespace korvane
