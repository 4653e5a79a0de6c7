/*
 * Asks the operating system who this process is and whether a given process number is still in
 * use, with a Windows and a POSIX branch for each.
 */
#include "client/sending/HostIdentity.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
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

bool ProcessRuns(long process) {
  // To kill, zero and negative numbers mean process groups, so they are answered here and never
  // reach it.
  if (process <= 0) return true;
#ifdef _WIN32
  HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
  // Only an invalid-parameter error is read as no such process; a denied access, for instance,
  // counts as running.
  if (!handle) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
  CloseHandle(handle);
  return running;
#else
  // Signal 0 checks that the process exists without touching it; EPERM: it exists.
  return ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
#endif
}

}  // namespace korvane
