// The INI reader (TIniFile::Parse) on any bytes. Its promises, checked against a second,
// line-by-line reading of the same text made here:
// - every key line of a section is found again (the first one of a name, in any letter
//   case), with its value trimmed and cut at a comment that follows a blank;
// - Keys lists a section's key lines in file order; ReadInteger reads what ParseInteger
//   reads and otherwise says which setting is wrong.
// Text that begins with a UTF-16 byte-order mark is read as the reader reads it: decoded first.

#include "fuzz/FuzzSupport.h"
#include "platform/common/IniFile.h"
#include "platform/common/Text.h"
#include "platform/common/TextDecoding.h"

#include <map>

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

struct TExpected {
  std::vector<std::pair<std::string, std::string>> Entries;  // key as written, value
};

std::string ValueOfLine(std::string_view rest) {
  for (std::size_t i = 1; i < rest.size(); ++i)
    if ((rest[i] == ';' || rest[i] == '#') && (rest[i - 1] == ' ' || rest[i - 1] == '\t')) {
      rest = rest.substr(0, i);
      break;
    }
  return std::string(Trim(rest));
}

// The sections by upper-cased name, read line by line.
std::map<std::string, TExpected> ReadLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::map<std::string, TExpected> sections;
  TExpected* current = nullptr;
  while (!text.empty()) {
    const std::string_view line = Trim(fuzz::TakeUntil(text, '\n'));
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::string_view inside = line.substr(1);
      current = &sections[Upper(Trim(inside.substr(0, inside.find(']'))))];
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !current) continue;
    current->Entries.emplace_back(std::string(Trim(line.substr(0, equals))), ValueOfLine(line.substr(equals + 1)));
  }
  return sections;
}

void CheckSection(const TIniFile& ini, const std::string& name, const TExpected& expected) {
  if (!ini.HasSection(name) || !ini.HasSection(Lower(name))) Mismatch("a section is not found", name);
  std::vector<std::string> keys;
  for (const auto& entry : expected.Entries) keys.push_back(entry.first);
  if (ini.Keys(name) != keys) Mismatch("Keys does not list the section's key lines in order", name);
  for (const auto& [key, value] : expected.Entries) {
    std::string first;
    for (const auto& entry : expected.Entries)
      if (EqualsNoCase(entry.first, key)) {
        first = entry.second;
        break;
      }
    if (ini.Value(name, Lower(key)) != first) Mismatch("a key's value is not its first line's", key, first);
    try {
      const long long number = ini.ReadInteger(name, key, -7);
      if (first.empty() ? number != -7 : ParseInteger(first) != number) Mismatch("ReadInteger read another number", first);
    } catch (const EIniError& error) {
      if (first.empty() || ParseInteger(first)) Mismatch("ReadInteger refused a whole number", first);
      // The message is a C string: a NUL byte in the section or key ends it early.
      const bool nul = name.find('\0') != std::string::npos || key.find('\0') != std::string::npos;
      if (!nul && std::string_view(error.what()).find(key) == std::string_view::npos)
        Mismatch("ReadInteger's message does not name the key", error.what());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const TIniFile ini = TIniFile::Parse(text);
  const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
  const std::string decoded = utf16 ? TextFileToUtf8(text) : std::string(text);
  for (const auto& [name, expected] : ReadLines(decoded)) CheckSection(ini, name, expected);
  return 0;
}
