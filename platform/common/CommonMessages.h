#pragma once
// The plain helpers' own texts: why a settings file could not be read, and why a private
// file or folder could not be written, shared or given to an account.

#include <string>
#include <string_view>

namespace korvane::common_messages {

// Settings files.
std::string SettingsFileIsFolder(std::string_view file);
std::string SettingsFileUnreadable(std::string_view file, std::string_view reason);
std::string SettingNotWhole(std::string_view section, std::string_view key, std::string_view value);

// Private files and folders. what: "written", "shared", "given to the group G" …
std::string FileNot(std::string_view file, std::string_view what, std::string_view why);
inline constexpr std::string_view NotCreated = "it could not be created";
inline constexpr std::string_view WriteFailed = "the write failed";
inline constexpr std::string_view SymbolicLink = "it is a symbolic link";
inline constexpr std::string_view Written = "written";
inline constexpr std::string_view Created = "created";
inline constexpr std::string_view Shared = "shared";
inline constexpr std::string_view LeftReadableByGroup = "left readable by its group";
std::string GivenToGroup(std::string_view group);  // "given to the group G"
std::string GivenTo(std::string_view account);     // "given to A"
std::string FolderNotCreated(std::string_view folder, std::string_view reason);
std::string FolderNotPrivate(std::string_view folder, std::string_view reason);
std::string GroupNotLookedUp(std::string_view group, std::string_view reason);
std::string NoSuchGroup(std::string_view group);
std::string AccountNotLookedUp(std::string_view account, std::string_view reason);
std::string NoSuchAccount(std::string_view account);
std::string GroupSharingUnsupported(std::string_view group);
std::string GivingUnsupported(std::string_view account);

// The process's open-file limit.
std::string OpenFileLimitUnreadable(std::string_view reason);
std::string OpenFileLimitNotRaised(unsigned long long soft, unsigned long long hard, std::string_view reason);

}  // namespace korvane::common_messages
