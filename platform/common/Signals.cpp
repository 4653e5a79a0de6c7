/*
 * Sets SIGPIPE to SIG_IGN, which programs started by exec inherit.
 */
#include "platform/common/Signals.h"

#include <csignal>

namespace korvane {

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace korvane
