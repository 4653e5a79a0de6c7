#pragma once
// A small INI reader: [sections] of key=value lines, section and key names compared
// without regard to letter case, ';' and '#' comments (whole lines, or after a value when
// preceded by a blank), UTF-8 with an optional byte-order mark.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TIniFile {
public:
  TIniFile() = default;
  // Throws EDbConfigError naming the file when it cannot be read.
  static TIniFile Load(const std::filesystem::path& path);
  static TIniFile Parse(std::string_view text);

  bool HasSection(std::string_view section) const;
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback = {}) const;
  // Throws EDbConfigError naming section, key and text when the value is not a whole number.
  long long ReadInteger(std::string_view section, std::string_view key, long long fallback) const;
  // The keys of a section in file order, spelled as written.
  std::vector<std::string> Keys(std::string_view section) const;

private:
  struct TSection {
    std::vector<std::pair<std::string, std::string>> FEntries;  // key as written, value
  };
  const TSection* FindSection(std::string_view section) const;
  std::map<std::string, TSection> FSections;  // by upper-cased name
};

}  // namespace korvane
