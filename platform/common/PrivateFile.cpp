/*
 * Creates and writes files under a narrow mode, and hands paths over to a group or an account. On
 * POSIX systems both file writers open through OpenPrivate, which sets the mode on the open
 * descriptor before any content is written. ShareWithGroup and GiveToUser look the name up first,
 * so an unknown name throws before the path is touched. Failures surface as std::runtime_error,
 * except in ProcessAccountName, which returns an empty text. On Windows the modes are left out,
 * and the two functions that hand a path over throw.
 */
#include "platform/common/PrivateFile.h"

#include "platform/common/CommonMessages.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvane {

namespace fs = std::filesystem;

namespace {

std::runtime_error FileError(const fs::path& path, std::string_view what, const std::string& why) {
  return std::runtime_error(common_messages::FileNot(path.string(), what, why));
}

#ifndef _WIN32
std::string ErrnoText() { return std::strerror(errno); }

constexpr mode_t OwnerOnly = 0600;
constexpr mode_t OwnerOnlyFolder = 0700;

// Opens for writing with mode 0600 (the mode given to open is narrowed by the umask, so it
// is set again on the open file).
int OpenPrivate(const fs::path& file, int flags, std::string_view what) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; links among
  // its parent folders are still followed.
  const int fd = ::open(file.c_str(), flags | O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, OwnerOnly);
  if (fd < 0) throw FileError(file, what, ErrnoText());
  if (::fchmod(fd, OwnerOnly) != 0) {
    // Taken before close, which may overwrite errno.
    const std::string why = ErrnoText();
    ::close(fd);
    throw FileError(file, what, why);
  }
  return fd;
}

gid_t GroupId(std::string_view group) {
  const std::string name(group);
  long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size, hence the fallback. The texts of `entry` point
  // into this buffer, so it has to live as long as they are read.
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  struct group entry {};
  struct group* found = nullptr;
  // The error comes back as the result, not in errno. An unknown name is no error: the result is 0
  // and `found` stays null, so the two cases are told apart below.
  const int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) throw std::runtime_error(common_messages::GroupNotLookedUp(name, std::strerror(error)));
  if (!found) throw std::runtime_error(common_messages::NoSuchGroup(name));
  return found->gr_gid;
}
#endif

}  // namespace

void WritePrivateFile(const fs::path& file, std::string_view bytes, TFileSync sync) {
#ifdef _WIN32
  (void)sync;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw FileError(file, common_messages::Written, std::string(common_messages::NotCreated));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw FileError(file, common_messages::Written, std::string(common_messages::WriteFailed));
#else
  const int fd = OpenPrivate(file, O_TRUNC, common_messages::Written);
  bool ok = true;
  // write may take only part of the bytes, so the loop drops what was written and goes on with the
  // rest. A call interrupted by a signal is repeated; empty input skips the loop and leaves an
  // empty file.
  while (ok && !bytes.empty()) {
    const ::ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  ok = ok && (sync == TFileSync::None || ::fsync(fd) == 0);
  const std::string why = ok ? std::string() : ErrnoText();
  // The descriptor is closed in every case, but a failing close is reported only when nothing
  // failed earlier, so that the first error is the one named.
  if (::close(fd) != 0 && ok) throw FileError(file, common_messages::Written, ErrnoText());
  if (!ok) throw FileError(file, common_messages::Written, why);
#endif
}

void CreatePrivateFile(const fs::path& file) {
#ifdef _WIN32
  // WritePrivateFile truncates, so it may run only when the file is missing.
  if (!fs::exists(file)) WritePrivateFile(file, {});
#else
  ::close(OpenPrivate(file, 0, common_messages::Created));
#endif
}

void CreatePrivateFolder(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code error;
  if (fs::is_directory(folder, error)) return;
  // Parents come first, since mkdir makes one level only. The recursion ends at a folder that
  // exists, whose mode is left alone, or at the empty parent of a relative path such as "logs".
  CreatePrivateFolder(folder.parent_path());
#ifdef _WIN32
  fs::create_directory(folder, error);
  if (error) throw std::runtime_error(common_messages::FolderNotCreated(folder.string(), error.message()));
#else
  // EEXIST is accepted because the folder may have appeared since the check above. A path with a
  // trailing slash also ends up here: the parent of "a/b/" is "a/b", which the recursion has just
  // made.
  if (::mkdir(folder.c_str(), OwnerOnlyFolder) != 0 && errno != EEXIST) {
    throw std::runtime_error(common_messages::FolderNotCreated(folder.string(), ErrnoText()));
  }
  // The mode given to mkdir is narrowed by the umask; it must end up 0700 whatever it is.
  if (::chmod(folder.c_str(), OwnerOnlyFolder) != 0 && fs::is_directory(folder, error)) {
    throw std::runtime_error(common_messages::FolderNotPrivate(folder.string(), ErrnoText()));
  }
#endif
}

void ShareWithGroup(const fs::path& path, std::string_view group) {
#ifdef _WIN32
  (void)path;
  throw std::runtime_error(common_messages::GroupSharingUnsupported(group));
#else
  const gid_t gid = GroupId(group);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw FileError(path, common_messages::Shared, ErrnoText());
  if (S_ISLNK(status.st_mode))
    throw FileError(path, common_messages::Shared, std::string(common_messages::SymbolicLink));
  // The group changes before the mode widens; the other way round, the old group would have write
  // access for a moment. The uid of -1 leaves the owner as it is.
  if (::chown(path.c_str(), static_cast<uid_t>(-1), gid) != 0) {
    throw FileError(path, common_messages::GivenToGroup(group), ErrnoText());
  }
  const mode_t mode = S_ISDIR(status.st_mode) ? 02770 : 0660;
  if (::chmod(path.c_str(), mode) != 0) throw FileError(path, common_messages::Shared, ErrnoText());
#endif
}

void ReplacePrivateFileKeepingGroup(const fs::path& file, std::string_view bytes) {
#ifdef _WIN32
  WritePrivateFile(file, bytes);
#else
  struct stat before {};
  // Has to be read before the write, which narrows the file to 0600 and so erases the group's read
  // bit. A missing file makes stat fail and ends up 0600; one that had 0660 comes back as 0640.
  const bool groupReads = ::stat(file.c_str(), &before) == 0 && S_ISREG(before.st_mode) && (before.st_mode & S_IRGRP);
  WritePrivateFile(file, bytes);
  if (!groupReads) return;
  if (::chown(file.c_str(), static_cast<uid_t>(-1), before.st_gid) != 0 || ::chmod(file.c_str(), 0640) != 0)
    throw FileError(file, common_messages::LeftReadableByGroup, ErrnoText());
#endif
}

void GiveToUser(const fs::path& path, std::string_view user) {
#ifdef _WIN32
  (void)path;
  throw std::runtime_error(common_messages::GivingUnsupported(user));
#else
  const std::string name(user);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  struct passwd entry {};
  struct passwd* found = nullptr;
  const int error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) throw std::runtime_error(common_messages::AccountNotLookedUp(name, std::strerror(error)));
  if (!found) throw std::runtime_error(common_messages::NoSuchAccount(name));
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw FileError(path, common_messages::GivenTo(name), ErrnoText());
  if (S_ISLNK(status.st_mode))
    throw FileError(path, common_messages::GivenTo(name), std::string(common_messages::SymbolicLink));
  if (::chown(path.c_str(), found->pw_uid, found->pw_gid) != 0)
    throw FileError(path, common_messages::GivenTo(name), ErrnoText());
#endif
}

std::string ProcessAccountName() {
#ifdef _WIN32
  return {};
#else
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  struct passwd entry {};
  struct passwd* found = nullptr;
  // The effective user id counts, since it decides what the process may access. The name is copied
  // into the result before the buffer it lies in goes away.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  return found->pw_name;
#endif
}

}  // namespace korvane
