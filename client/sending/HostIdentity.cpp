/*
 * Asks the operating system for the machine's name and the process number, with one branch for
 * Windows and one for POSIX.
 */
#include "client/sending/HostIdentity.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace korvane {

std::string HostName() {
#ifdef _WIN32
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return "?";
  return std::string(name, size);
#else
  char name[256] = {};
  // The zeroed last byte stays outside the size passed, so even a truncated name is terminated.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "?";
  return name;
#endif
}

long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

}  // namespace korvane
