// The INI reader: names in any letter case, comments, byte-order marks, and the errors
// that name the file or the setting.

#include "platform/common/IniFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane {
namespace {

struct TIniCase {
  const char* Text;
  const char* Section;
  const char* Key;
  std::optional<std::string> Expected;
};

TEST(IniFile, ReadsValuesByCaseInsensitiveNames) {
  const TIniCase cases[] = {
      {"[Server]\nDatabase=TALVOR\n", "Server", "Database", "TALVOR"},
      {"\xEF\xBB\xBF[Server]\nDatabase=TALVOR\n", "Server", "Database", "TALVOR"},  // byte-order mark
      {"[server]\r\ndatabase = TALVOR \r\n", "SERVER", "DATABASE", "TALVOR"},     // CRLF, blanks, case
      {"; comment\n# comment\n[Server]\nDatabase=TALVOR ; where the ERP is\n", "Server", "Database", "TALVOR"},
      {"[Role]\nPassword=AB;CD#EF\n", "Role", "Password", "AB;CD#EF"},  // no blank before ';': part of the value
      {"[Server]\nDatabase=\n", "Server", "Database", ""},
      {"[Server]\nDatabase=FIRST\nDatabase=SECOND\n", "Server", "Database", "FIRST"},
      {"[Server]\nPort=8080\n", "Server", "Database", std::nullopt},
      {"Database=ORPHAN\n[Server]\n", "Server", "Database", std::nullopt},  // before any section
      {"[Databases]\nTALVOR=postgresql:host=127.0.0.1 port=5432\n", "databases", "talvor",
       "postgresql:host=127.0.0.1 port=5432"},
      {"[Nomes]\nDescrição=Produção\n", "nomes", "Descrição", "Produção"},
  };
  for (const TIniCase& c : cases) {
    EXPECT_EQ(TIniFile::Parse(c.Text).Value(c.Section, c.Key), c.Expected) << c.Text;
  }
}

TEST(IniFile, RefusesANonNumericInteger) {
  const TIniFile ini = TIniFile::Parse("[Pool]\nMaxConnections=many\n");
  EXPECT_THROW(ini.ReadInteger("Pool", "MaxConnections", 16), EIniError);
  EXPECT_EQ(ini.ReadInteger("Pool", "Missing", 16), 16);
}

TEST(IniFile, LoadNamesAMissingFile) {
  try {
    TIniFile::Load("/nonexistent/korvane/config.ini");
    FAIL() << "no error";
  } catch (const EIniError& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/korvane/config.ini"), std::string::npos);
  }
}

}  // namespace
}  // namespace korvane
