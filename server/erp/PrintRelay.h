#pragma once
// The relay of a print job to the print server, an outside DataSnap REST service:
// POST http://<host>:<port>/datasnap/rest/TPrintServer/DoPrint with the job as JSON body.

#include <string>
#include <string_view>

namespace korvane {

// Sends the job and waits for the reply (30-second connect, write and read time-outs).
// Throws std::runtime_error with the reason when the print server cannot be reached or
// does not accept the job (a reply status outside 2xx).
void PostPrintJob(std::string_view host, std::string_view port, const std::string& jobJson);

}  // namespace korvane
