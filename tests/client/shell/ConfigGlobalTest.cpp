// The configuration file of the unattended run: every key rule, the encodings a file may
// come in, and the faults that stop a load.

#include "client/shell/ConfigGlobal.h"
#include "platform/common/TextDecoding.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace korvane {
namespace {

// The defaults are what a load of Base gives with porta 8080, intervalodias 1, ssl 0 and dev 1. A
// case states only its differences, so changing a default here changes what the other cases
// expect.
struct TExpected {
  std::int32_t Porta = 8080;
  std::string Usuario = "ana@example.com";
  std::string Senha = "s3cr3t";
  std::string Servidor = "erp.local";
  std::int32_t IntervaloDias = 1;
  bool SSL = false;
  bool DevMode = true;
  bool WriteJson = false;
  bool NotSend = false;
  std::string SummaryFile;
};

// ErrorPart decides which half of the test runs; when it is set, Expected is not looked at.
struct TConfigCase {
  std::string Name;
  std::string Bytes;
  TExpected Expected = {};
  std::string ErrorPart = {};  // non-empty: the load throws with this in its message
};

// Puts the byte-order mark first, then two bytes for each UTF-16 unit. For 'ã', U+00E3, that is 00
// E3 in big-endian order and E3 00 in little-endian order.
std::string Utf16Bytes(const std::u16string& text, TByteOrder order) {
  const bool bigEndian = order == TByteOrder::BigEndian;
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // The braces build a string of exactly two bytes, which keeps the zero high byte that a C
    // string would end at.
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// The three text members without outer braces or commas at the ends, so that a case can put its
// own members on both sides.
const std::string Base = R"("usuario":"ana@example.com","senha":"s3cr3t","servidor":"erp.local")";

std::vector<TConfigCase> Cases() {
  // Shared by the five encoding cases, which must all give the same text. In the Windows-1252 one,
  // E3 and E7 are single bytes followed by plain letters, which is not valid UTF-8.
  TExpected accented;
  accented.Usuario = "joão";
  accented.Servidor = "açougue";
  TExpected flags;
  // The file says -2: the sign is dropped. That is why -2147483648 is refused further down, as
  // 2147483648 does not fit in 32 bits.
  flags.IntervaloDias = 2;
  flags.SSL = true;
  flags.DevMode = false;
  flags.WriteJson = true;
  flags.NotSend = true;
  // Integers written as strings must give the same result as numbers. Port 8146 differs from the
  // default, so the quoted value is seen to be read.
  TExpected quoted = flags;
  quoted.Porta = 8146;
  // Only 1 switches a flag on: ssl 2, writejson "sim" and notsend true all stay off without an
  // error. A JSON true for ssl, however, fails the load.
  TExpected notOne;
  notOne.IntervaloDias = 3;
  notOne.DevMode = false;
  TExpected summary;
  summary.SummaryFile = "/var/lib/ekorvane/last-send.json";
  // The first case leaves out writejson, notsend and summaryfile and still loads, while a missing
  // porta or dev is an error.
  return {
      {"NumbersAsNumbers", "{\"porta\":8080," + Base + ",\"intervalodias\":1,\"ssl\":0,\"dev\":1}"},
      {"FlagsAndNegativeDays",
       "{\"porta\":8080," + Base + ",\"intervalodias\":-2,\"ssl\":1,\"dev\":0,\"writejson\":1,\"notsend\":1}", flags},
      {"IntegersAsStrings",
       "{\"porta\":\"8146\"," + Base +
           ",\"intervalodias\":\"-2\",\"ssl\":\"1\",\"dev\":\"0\",\"writejson\":\"1\",\"notsend\":\"1\"}",
       quoted},
      {"FlagsTrueOnlyForOne",
       "{\"porta\":8080," + Base + ",\"intervalodias\":\"3\",\"ssl\":2,\"dev\":0,\"writejson\":\"sim\",\"notsend\":true}",
       notOne},
      {"OtherMembersIgnoredKeysCaseSensitive",
       "{\"Porta\":1,\"porta\":8080," + Base + ",\"intervalodias\":1,\"ssl\":0,\"dev\":1,\"extra\":[1,2]}"},
      {"Utf8Bom", "\xEF\xBB\xBF{\"porta\":8080,\"usuario\":\"joão\",\"senha\":\"s3cr3t\",\"servidor\":\"açougue\","
                  "\"intervalodias\":1,\"ssl\":0,\"dev\":1}",
       accented},
      {"Utf16LittleEndianBom",
       Utf16Bytes(u"{\"porta\":8080,\"usuario\":\"joão\",\"senha\":\"s3cr3t\",\"servidor\":\"açougue\","
                  u"\"intervalodias\":1,\"ssl\":0,\"dev\":1}",
                  TByteOrder::LittleEndian),
       accented},
      {"Utf16BigEndianBom",
       Utf16Bytes(u"{\"porta\":8080,\"usuario\":\"joão\",\"senha\":\"s3cr3t\",\"servidor\":\"açougue\","
                  u"\"intervalodias\":1,\"ssl\":0,\"dev\":1}",
                  TByteOrder::BigEndian),
       accented},
      {"Utf8WithoutBom", "{\"porta\":8080,\"usuario\":\"joão\",\"senha\":\"s3cr3t\",\"servidor\":\"açougue\","
                         "\"intervalodias\":1,\"ssl\":0,\"dev\":1}",
       accented},
      {"Windows1252WithoutBom", "{\"porta\":8080,\"usuario\":\"jo\xE3o\",\"senha\":\"s3cr3t\",\"servidor\":\"a\xE7ougue\","
                                "\"intervalodias\":1,\"ssl\":0,\"dev\":1}",
       accented},
      {"PortaMissing", "{" + Base + ",\"intervalodias\":1,\"ssl\":0,\"dev\":1}", {}, "\"porta\": valor não encontrado"},
      {"DevMissing", "{\"porta\":8080," + Base + ",\"intervalodias\":1,\"ssl\":0}", {}, "\"dev\": valor não encontrado"},
      {"PortaNotInteger", "{\"porta\":\"80a\"," + Base + ",\"intervalodias\":1,\"ssl\":0,\"dev\":1}", {},
       "\"porta\": '80a' não é um número inteiro"},
      {"PortaWithFraction", "{\"porta\":8080.5," + Base + ",\"intervalodias\":1,\"ssl\":0,\"dev\":1}", {},
       "'8080.5' não é um número inteiro"},
      {"DaysNotDecimal", "{\"porta\":8080," + Base + ",\"intervalodias\":\"dois\",\"ssl\":0,\"dev\":1}", {},
       "\"intervalodias\": 'dois' não é um número inteiro"},
      {"DaysWithoutAbsoluteValue", "{\"porta\":8080," + Base + ",\"intervalodias\":-2147483648,\"ssl\":0,\"dev\":1}",
       {}, "\"intervalodias\": -2147483648 está fora da faixa"},
      {"SslAsBoolean", "{\"porta\":8080," + Base + ",\"intervalodias\":1,\"ssl\":true,\"dev\":1}", {},
       "\"ssl\": true não é um número inteiro"},
      {"UsuarioNotText", "{\"porta\":8080,\"usuario\":null,\"senha\":\"x\",\"servidor\":\"y\",\"intervalodias\":1,"
                         "\"ssl\":0,\"dev\":1}",
       {}, "\"usuario\": null não é um texto"},
      {"TopLevelArray", "[1,2]", {}, "o conteúdo não é um objeto JSON"},
      {"SummaryFile",
       "{\"porta\":8080," + Base + ",\"intervalodias\":1,\"ssl\":0,\"dev\":1,\"summaryfile\":\"" +
           summary.SummaryFile + "\"}",
       summary},
      {"SummaryFileNotText", "{\"porta\":8080," + Base + ",\"intervalodias\":1,\"ssl\":0,\"dev\":1,\"summaryfile\":1}",
       {}, "\"summaryfile\": 1 não é um texto"},
  };
}

class ConfigFileTest : public ::testing::TestWithParam<TConfigCase> {
protected:
  std::filesystem::path Write(const std::string& bytes) {
    const auto file = FDir.Path() / "ekorvane.json";
    // Binary mode keeps line-end translation away from the bytes, and inserting a std::string
    // writes its full length, including the zero bytes of UTF-16.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // GoogleTest makes a new fixture object for each case, so no case finds the file of another.
  test::TTempDir FDir{"korvane-config"};
};

TEST_P(ConfigFileTest, Loads) {
  const TConfigCase& c = GetParam();
  TParamGlobal params;
  const auto file = Write(c.Bytes);
  if (!c.ErrorPart.empty()) {
    try {
      params.LoadFromJSONFile(file);
      FAIL() << "the load should fail with " << c.ErrorPart;
    } catch (const EConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.ErrorPart), std::string::npos) << e.what();
      // The message must also name the file, not just the key at fault.
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    // A failed load must leave the object as it was. In DevMissing, porta is a valid 8080 and yet
    // Porta() stays 0, so values may be stored only after every check has passed.
    EXPECT_FALSE(params.AutoMode());
    EXPECT_EQ(params.Porta(), 0);
    EXPECT_EQ(params.Usuario(), "");
    return;
  }
  ASSERT_EQ(params.LoadFromJSONFile(file), TConfigLoad::Loaded);
  const TExpected& e = c.Expected;
  EXPECT_EQ(params.Porta(), e.Porta);
  EXPECT_EQ(params.Usuario(), e.Usuario);
  EXPECT_EQ(params.Senha(), e.Senha);
  EXPECT_EQ(params.Servidor(), e.Servidor);
  EXPECT_EQ(params.IntervaloDias(), e.IntervaloDias);
  EXPECT_EQ(params.SSL(), e.SSL);
  EXPECT_EQ(params.DevMode(), e.DevMode);
  EXPECT_EQ(params.WriteJson(), e.WriteJson);
  EXPECT_EQ(params.NotSend(), e.NotSend);
  EXPECT_EQ(params.SummaryFile(), e.SummaryFile);
  // A successful load is what turns AutoMode on; no key in the file asks for it.
  EXPECT_TRUE(params.AutoMode());
  EXPECT_FALSE(params.Enviando());
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rules, ConfigFileTest, ::testing::ValuesIn(Cases()),
                         [](const auto& testInfo) { return testInfo.param.Name; });

// These two outcomes come back as return values, whereas JSON with wrong content throws
// EConfigError, as the cases above show.
TEST(ConfigGlobalTest, MissingFileOrTextThatIsNotJsonChangesNothing) {
  test::TTempDir dir("korvane-config");
  TParamGlobal params;
  // Set beforehand so that a load which cleared the fields before reading would be noticed.
  params.SetUsuario("kept");
  EXPECT_EQ(params.LoadFromJSONFile(dir.Path() / "absent.json"), TConfigLoad::FileMissing);
  const auto file = dir.Path() / "broken.json";
  // The object is cut off after its first member. The porta already read must not reach the
  // parameters.
  std::ofstream(file) << "{\"porta\":8080,";
  EXPECT_EQ(params.LoadFromJSONFile(file), TConfigLoad::NotJson);
  EXPECT_FALSE(params.AutoMode());
  EXPECT_EQ(params.Usuario(), "kept");
  EXPECT_EQ(params.Porta(), 0);
}

TEST(ConfigGlobalTest, NewObjectStartsEmpty) {
  TParamGlobal params;
  EXPECT_EQ(params.Usuario(), "");
  EXPECT_EQ(params.EmpresaID(), 0);
  EXPECT_EQ(params.Porta(), 0);
  // One expression covers all the flags, so a failure does not tell which of them was on.
  EXPECT_FALSE(params.SSL() || params.DevMode() || params.AutoMode() || params.Enviando() || params.WriteJson() ||
               params.NotSend());
}

}  // namespace
}  // namespace korvane
