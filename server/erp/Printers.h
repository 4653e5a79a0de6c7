#pragma once
// The printers installed on the server machine: the one place that asks the operating
// system's print service (CUPS here).

#include <string>
#include <vector>

namespace korvane {

// The printers' names ("name/instance" for a CUPS instance); empty when there is none or
// no print service answers within a few seconds.
std::vector<std::string> InstalledPrinters();

}  // namespace korvane
