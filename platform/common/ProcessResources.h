#pragma once
// What the process asks of the operating system for serving connections: the cores it may
// run on, the open-file limit, and sockets that a program it starts does not inherit. The
// one seam where these system calls are made, as PrivateFile is for file modes.

#include <optional>
#include <string>

namespace korvane {

// The cores this process may run on: its affinity mask (taskset, systemd's CPUAffinity=, a
// container's cpuset) may allow fewer than the machine has. At least 1; read once.
unsigned UsableCoreCount();

// Raises the soft limit of open files to the hard limit. Returns what went wrong when the
// limit could not be raised (the process keeps the lower one); std::nullopt when it was
// raised or already at the hard limit.
std::optional<std::string> RaiseOpenFileLimit();

// A new stream socket of the address family `family` (AF_INET, AF_INET6), close-on-exec from
// the start. Throws std::system_error with the system's reason.
int OpenStreamSocket(int family);

// One connection waiting on the listening socket `listening` (non-blocking), its socket
// close-on-exec from the start.
struct TAccepted {
  enum class TOutcome {
    Accepted,
    NoneWaiting,     // nothing to accept now (or the client gave up before it was accepted)
    OutOfResources,  // no descriptor or memory for it now: try again shortly
  };
  TOutcome Outcome = TOutcome::NoneWaiting;
  int Handle = -1;  // the new socket when Accepted
};
TAccepted AcceptConnection(int listening);

// Closes a descriptor this seam handed out and nothing took over.
void CloseHandle(int handle);

}  // namespace korvane
