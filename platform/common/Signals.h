#pragma once
// The signals every program of the system sets up as it starts.

namespace korvane {

// A write to a connection the peer has closed gives the writer an error (EPIPE), never
// SIGPIPE: a peer that goes away (a service closing an idle kept-alive connection, a server
// refusing a body as too large) must not end the process. The HTTP library and OpenSSL
// write to their sockets without MSG_NOSIGNAL, so the signal is ignored process-wide. Safe to
// call more than once and from any thread.
void IgnoreBrokenPipes();

}  // namespace korvane
