/*
 * Reads a whole settings file into memory and answers lookups from there. Load reads the bytes and
 * hands them to Parse, which walks them line by line and fills two records at once: entries
 * grouped by section, for the lookups, and a flat list of lines with their numbers. ReadString and
 * ReadInteger go through Value, which finds its section through FindSection. The lookups are const
 * and return copies.
 */
#include "platform/common/IniFile.h"

#include "platform/common/CommonMessages.h"
#include "platform/common/Text.h"
#include "platform/common/TextDecoding.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace korvane {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeBom = "\xFF\xFE";
constexpr std::string_view Utf16BeBom = "\xFE\xFF";

// A ';' or '#' preceded by a blank starts a comment after a value.
std::string_view StripTrailingComment(std::string_view value) {
  // Starts at 1 because the mark needs a blank before it: " 80 ; web" is cut to " 80 ", while
  // "a;b" and a value with ';' right after the '=' stay whole.
  for (std::size_t i = 1; i < value.size(); ++i) {
    if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
      return value.substr(0, i);
    }
  }
  return value;
}

bool IsCommentLine(std::string_view line) {
  return line.empty() || line.front() == ';' || line.front() == '#';
}

}  // namespace

TIniFile TIniFile::Load(const std::filesystem::path& path) {
  std::error_code status;
  // Checked first because on POSIX systems a folder can be opened for reading and fails only at
  // the read.
  if (std::filesystem::is_directory(path, status))
    throw EIniError(common_messages::SettingsFileIsFolder(path.string()));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EIniError(common_messages::SettingsFileUnreadable(path.string(), std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw EIniError(common_messages::SettingsFileUnreadable(path.string(), std::strerror(errno)));
  TIniFile ini = Parse(text.str());
  ini.FPath = path;
  return ini;
}

TIniFile TIniFile::Parse(std::string_view bytes) {
  // A UTF-8 byte-order mark is dropped, UTF-16 (which Windows' Notepad writes) decoded.
  const bool utf16 = bytes.starts_with(Utf16LeBom) || bytes.starts_with(Utf16BeBom);
  // Must outlive the loop below, since `text` is only a view into it.
  const std::string decoded = utf16 ? TextFileToUtf8(bytes) : std::string();
  std::string_view text = utf16 ? std::string_view(decoded) : bytes;
  if (text.starts_with(Utf8Bom)) text.remove_prefix(Utf8Bom.size());
  TIniFile ini;
  TSection* current = nullptr;
  std::string currentName;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    // Trim also takes off the '\r' of a Windows line end, as it counts control characters as
    // blanks.
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (IsCommentLine(line)) continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // For "[Main]" `close` is 5, so four characters are taken; without a ']' the rest of the
      // line is the name.
      currentName = std::string(Trim(line.substr(1, close == std::string_view::npos ? close : close - 1)));
      // A std::map does not move its elements, so the pointer stays valid while sections are
      // added. A header that comes again, in whatever letter case, finds the same element and its
      // keys join the earlier ones.
      current = &ini.FSections[Upper(currentName)];
      ini.FLines.push_back({TLine::TKind::Section, number, currentName, {}, {}});
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || current == nullptr) {  // not a key line
      ini.FLines.push_back({TLine::TKind::Other, number, currentName, {}, std::string(line)});
      continue;
    }
    std::string key(Trim(line.substr(0, equals)));
    std::string value(Trim(StripTrailingComment(line.substr(equals + 1))));
    ini.FLines.push_back({TLine::TKind::Key, number, currentName, key, {}});
    current->FEntries.emplace_back(std::move(key), std::move(value));
  }
  return ini;
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view section) const {
  const auto found = FSections.find(Upper(section));
  return found == FSections.end() ? nullptr : &found->second;
}

bool TIniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::optional<std::string> TIniFile::Value(std::string_view section, std::string_view key) const {
  const TSection* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  // The first entry of a key counts, as Windows' profile functions read it.
  for (const auto& [name, value] : found->FEntries) {
    if (EqualsNoCase(name, key)) return value;
  }
  return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
  return Value(section, key).value_or(std::string(fallback));
}

long long TIniFile::ReadInteger(std::string_view section, std::string_view key, long long fallback) const {
  const auto text = Value(section, key);
  // An empty value counts as missing here, whereas ReadString returns it as the empty text it is.
  if (!text || text->empty()) return fallback;
  if (const auto value = ParseInteger(*text)) return *value;
  throw EIniError(common_messages::SettingNotWhole(section, key, *text));
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const TSection* found = FindSection(section)) {
    for (const auto& entry : found->FEntries) keys.push_back(entry.first);
  }
  return keys;
}

}  // namespace korvane
