/*
 * Keeps one object per thread, made on that thread's first call.
 */
#include "platform/rest/InvocationMetadata.h"

namespace korvane {

TInvocationMetadata& InvocationMetadata() {
  thread_local TInvocationMetadata metadata;
  return metadata;
}

}  // namespace korvane
