#pragma once
// Handing memory freed by a large piece of work back to the system. The C library keeps
// what a program frees for later use, and with many threads it keeps it per thread arena:
// a server that builds a payload of tens of megabytes now on one thread, now on another,
// would otherwise grow by about that much for every thread that ever built one.

#include <cstddef>
#include <string>

namespace korvane {

// Work that touched at least this many bytes at once is worth a return afterwards.
inline constexpr std::size_t LargeWorkBytes = 8 * 1024 * 1024;

// Makes the C library keep at most about `keptBytes` of freed memory per arena (glibc; the
// default lets each keep tens of megabytes, and lets that bound rise with the largest block
// freed), with blocks from `ownMappingBytes` up taken from the system one by one and given
// back whole. For a server process, at its start; elsewhere it does nothing.
void LimitFreedMemoryKept(std::size_t keptBytes, std::size_t ownMappingBytes);

// Returns the free memory of every arena to the system where the C library can (glibc);
// elsewhere it does nothing. Costs a walk over the free memory: call it after large work
// only.
void ReturnFreedMemory();

// Hands the whole pages of the text's memory past its end back to the system, for a text
// shortened where it lies (the rest of its first size stays resident otherwise). The
// memory stays the text's: growing again within its capacity finds those pages zeroed.
void ReturnUnusedCapacity(std::string& text);

}  // namespace korvane
