#include "platform/common/FreedMemory.h"

#include <cstdlib>  // defines __GLIBC__ where it is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvane {

void LimitFreedMemoryKept(std::size_t keptBytes, std::size_t ownMappingBytes) {
#if defined(__GLIBC__)
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(keptBytes));
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(ownMappingBytes));
#else
  (void)keptBytes;
  (void)ownMappingBytes;
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace korvane
