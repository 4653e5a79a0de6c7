#pragma once
// A small INI reader: [sections] of key=value lines, section and key names compared
// without regard to letter case, ';' and '#' comments (whole lines, or after a value when
// preceded by a blank), UTF-8 with an optional byte-order mark, or UTF-16 of either byte
// order with its byte-order mark. Every section header, key line and line that is neither
// keeps its line number, so that a check of the names can say where a fault is.

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// A settings file that cannot be read, or a value that is not of the kind asked for;
// what() names the file or the setting.
class EIniError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
public:
  // A line of the file that is not blank and not a comment.
  struct TLine {
    enum class TKind { Section, Key, Other };
    TKind Kind = TKind::Other;
    int Number = 0;       // from 1
    std::string Section;  // the section as written (of a key line: the one it is in; empty before any)
    std::string Key;      // a key line's key as written
    std::string Text;     // an Other line as written
  };

  TIniFile() = default;
  // Throws EIniError naming the file and the system's reason when it cannot be read.
  static TIniFile Load(const std::filesystem::path& path);
  static TIniFile Parse(std::string_view text);

  bool HasSection(std::string_view section) const;
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback = {}) const;
  // Throws EIniError naming section, key and text when the value is not a whole number.
  long long ReadInteger(std::string_view section, std::string_view key, long long fallback) const;
  // The keys of a section in file order, spelled as written.
  std::vector<std::string> Keys(std::string_view section) const;
  // Every line that is not blank and not a comment, in file order.
  const std::vector<TLine>& Lines() const { return FLines; }
  // The file it was loaded from; empty when parsed from a text.
  const std::filesystem::path& Path() const { return FPath; }

private:
  struct TSection {
    std::vector<std::pair<std::string, std::string>> FEntries;  // key as written, value
  };
  const TSection* FindSection(std::string_view section) const;
  std::map<std::string, TSection> FSections;  // by upper-cased name
  std::vector<TLine> FLines;
  std::filesystem::path FPath;
};

}  // namespace korvane
