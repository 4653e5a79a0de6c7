/*
 * Builds the wording of errors about settings files, private files and folders, accounts and the
 * open-file limit. Each function joins fixed words with its arguments and returns a new string,
 * keeping no state. Names and reasons go in exactly as given, without escaping. GivenToGroup and
 * GivenTo return fragments that fit FileNot's second argument.
 */
#include "platform/common/CommonMessages.h"

namespace korvane::common_messages {

namespace {

// The copy is needed because joining a std::string and a std::string_view with + is not available
// before C++26.
std::string Str(std::string_view text) { return std::string(text); }

}  // namespace

std::string SettingsFileIsFolder(std::string_view file) {
  return "Cannot read the settings file '" + Str(file) + "': it is a folder";
}
std::string SettingsFileUnreadable(std::string_view file, std::string_view reason) {
  return "Cannot read the settings file '" + Str(file) + "': " + Str(reason);
}
// The quotes keep an empty value visible, as ''. Section "Net", key "Port" and value "12x" give:
// Setting [Net] Port is not a whole number: '12x'.
std::string SettingNotWhole(std::string_view section, std::string_view key, std::string_view value) {
  return "Setting [" + Str(section) + "] " + Str(key) + " is not a whole number: '" + Str(value) + "'";
}

// The second argument must read on from "could not be": GivenToGroup("ops") with SymbolicLink
// gives "could not be given to the group ops: it is a symbolic link".
std::string FileNot(std::string_view file, std::string_view what, std::string_view why) {
  return "The file " + Str(file) + " could not be " + Str(what) + ": " + Str(why);
}
std::string GivenToGroup(std::string_view group) { return "given to the group " + Str(group); }
std::string GivenTo(std::string_view account) { return "given to " + Str(account); }
std::string FolderNotCreated(std::string_view folder, std::string_view reason) {
  return "The folder " + Str(folder) + " could not be created: " + Str(reason);
}
std::string FolderNotPrivate(std::string_view folder, std::string_view reason) {
  return "The folder " + Str(folder) + " could not be made private: " + Str(reason);
}
std::string GroupNotLookedUp(std::string_view group, std::string_view reason) {
  return "The group " + Str(group) + " could not be looked up: " + Str(reason);
}
std::string NoSuchGroup(std::string_view group) { return "There is no group named " + Str(group) + " on this system"; }
std::string AccountNotLookedUp(std::string_view account, std::string_view reason) {
  return "The account " + Str(account) + " could not be looked up: " + Str(reason);
}
std::string NoSuchAccount(std::string_view account) {
  return "There is no account named " + Str(account) + " on this system";
}
std::string GroupSharingUnsupported(std::string_view group) {
  return "Sharing a file with the group " + Str(group) + " is not supported on Windows";
}
std::string GivingUnsupported(std::string_view account) {
  return "Giving a file to the account " + Str(account) + " is not supported on Windows";
}

std::string OpenFileLimitUnreadable(std::string_view reason) {
  return "could not read the open-file limit: " + Str(reason);
}
// Both limits have the same type, so swapped arguments still compile and reverse the message; soft
// is the "from" number.
std::string OpenFileLimitNotRaised(unsigned long long soft, unsigned long long hard, std::string_view reason) {
  return "could not raise the open-file limit from " + std::to_string(soft) + " to " + std::to_string(hard) + ": " +
         Str(reason);
}

}  // namespace korvane::common_messages
