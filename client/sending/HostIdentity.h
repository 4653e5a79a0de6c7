#pragma once
// Who a client process is, for the claim it puts on a package: the machine's name and the
// process number, and whether a process of this machine still runs. The one place of the
// client that asks the operating system for them.

#include <string>

namespace korvane {

// The machine's host name; "?" when the system does not say.
std::string HostName();
// The number of this process.
long ProcessId();
// Whether a process of that number runs on this machine now (true when the system cannot
// tell: a claim is only taken over from a process known to be gone).
bool ProcessRuns(long process);

}  // namespace korvane
