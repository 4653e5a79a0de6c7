#pragma once
// Who a client process is, for the claim it puts on a package: the machine's name and the
// process number. The one place of the client that asks the operating system for them.

#include <string>

namespace korvane {

// The machine's host name; "?" when the system does not say.
std::string HostName();
// The number of this process.
long ProcessId();

}  // namespace korvane
