#pragma once
// Files and folders that hold secrets or evidence (password hashes, passwords, journals,
// payload dumps): created readable by their owner only, whatever the process's umask, or
// shared with one named group. The one seam where file modes and owners are set; on
// Windows the files keep the folder's access list.

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

// Whether a write waits until the bytes are on the disk.
enum class TFileSync { ToDisk, None };

// Writes the whole of `bytes` to `file` (created, or truncated) with mode 0600, also when
// the file existed with a wider mode. A symbolic link in place of the file is refused.
// Throws std::runtime_error naming the file.
void WritePrivateFile(const std::filesystem::path& file, std::string_view bytes, TFileSync sync = TFileSync::ToDisk);

// Creates `file` empty with mode 0600 when it is missing; an existing one keeps its content
// and is narrowed to 0600. Throws std::runtime_error naming the file.
void CreatePrivateFile(const std::filesystem::path& file);

// Creates `folder` and its missing parents; the folders it creates get mode 0700. Throws
// std::runtime_error naming the folder.
void CreatePrivateFolder(const std::filesystem::path& folder);

// Gives `path` to the system group `group` with read and write for it and nothing for
// others: a file gets 0660, a folder 02770 (files made inside it later, such as a
// database's journal, belong to the group too). Throws std::runtime_error for an unknown
// group or when the owner cannot be changed.
void ShareWithGroup(const std::filesystem::path& path, std::string_view group);

// Writes `file` as WritePrivateFile does, but when it existed readable by its group (as a
// packaged settings file is, mode 0640 with the service's group) it stays so: same group,
// mode 0640. Throws std::runtime_error naming the file.
void ReplacePrivateFileKeepingGroup(const std::filesystem::path& file, std::string_view bytes);

// Gives `path` to the system account `user` (and to its primary group). Throws
// std::runtime_error for an unknown account or when the owner cannot be changed.
void GiveToUser(const std::filesystem::path& path, std::string_view user);

// The name of the account the process runs as; empty when it cannot be told.
std::string ProcessAccountName();

}  // namespace korvane
