/*
 * Wraps glibc's mallopt and malloc_trim and Linux's madvise so that callers need no platform
 * checks; elsewhere the functions do nothing.
 */
#include "platform/common/FreedMemory.h"

#include <cstdlib>  // defines __GLIBC__ where it is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>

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

void ReturnUnusedCapacity(std::string& text) {
#if defined(__linux__)
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  // The terminating NUL stays; only pages wholly past it go.
  const std::uintptr_t from = (start + text.size() + 1 + page - 1) / page * page;
  // Rounded down, as `from` is rounded up, so that a page shared with other memory is left alone.
  // With 4096-byte pages, start 10000, size 5000 and capacity 20000, `from` is 16384 and `to` is
  // 28672: three pages go.
  const std::uintptr_t to = (start + text.capacity() + 1) / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
  (void)text;
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace korvane
