// The shared plain-text helpers: ASCII letter case that leaves every other byte alone,
// blanks, and whole numbers read from the whole text only.

#include "platform/common/Text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace korvane {
namespace {

// "Ação" shows the rule within one word: lowering changes only the A and raising only the final o,
// while ç and ã pass through in both directions.
TEST(Text, LetterCaseChangesAsciiLettersOnly) {
  const struct {
    const char* Text;
    const char* Lower;
    const char* Upper;
  } cases[] = {
      {"", "", ""},
      {"Talvor_PEC.sq$1#", "talvor_pec.sq$1#", "TALVOR_PEC.SQ$1#"},
      {"Ação Çà", "ação Çà", "AçãO Çà"},  // UTF-8 letters stay as they are
      {"\xC7\xE7", "\xC7\xE7", "\xC7\xE7"},  // and so do Latin-1 bytes, whatever the locale
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lower(c.Text), c.Lower) << c.Text;
    EXPECT_EQ(Upper(c.Text), c.Upper) << c.Text;
  }
}

// Equality and prefix are judged apart: "Basic dXNlcg==" starts with "basic " without equalling
// it, and "Basi" is shorter than the prefix, so it must fail without reading past its end.
TEST(Text, ComparesWithoutRegardToAsciiLetterCase) {
  const struct {
    const char* A;
    const char* B;
    bool Equal;
    bool StartsWith;  // A starts with B
  } cases[] = {
      {"id_tb_apuracao", "ID_TB_APURACAO", true, true},
      {"", "", true, true},
      {"Basic dXNlcg==", "basic ", false, true},
      {"Basi", "basic ", false, false},
      {"ção", "ÇÃO", false, false},
      {"ab", "abc", false, false},
      {"abc", "ab", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsNoCase(c.A, c.B), c.Equal) << c.A << " = " << c.B;
    EXPECT_EQ(StartsWithNoCase(c.A, c.B), c.StartsWith) << c.A << " starts with " << c.B;
  }
}

TEST(Text, TrimRemovesSpacesAndControlCharactersAtBothEnds) {
  // The texts are std::string because one holds NUL bytes: its explicit length of 3 keeps both
  // NULs, where a plain literal would end at the first.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {" 127.0.0.1 ", "127.0.0.1"},
      {"\tana@example.com\x7F", "ana@example.com"},
      {std::string("\0x\0", 3), "x"},
      {"a b", "a b"},
      {"\xC2\xA0x", "\xC2\xA0x"},  // a UTF-8 no-break space is text
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(Trim(text), trimmed) << text;
}

TEST(Text, ParseIntegerTakesTheWholeTextOrNothing) {
  constexpr auto Max = std::numeric_limits<std::int64_t>::max();
  constexpr auto Min = std::numeric_limits<std::int64_t>::min();
  // The optional keeps a real 0 apart from unreadable text. One past Max gives nullopt instead of
  // wrapping or stopping at the limit.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", Max},
      {"-9223372036854775808", Min},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseInteger(text), value) << text;
}

TEST(Text, IsDigitsWantsAtLeastOneDigitAndNothingElse) {
  // The last text is a digit outside ASCII, whose UTF-8 bytes must not count as digits.
  const std::pair<const char*, bool> cases[] = {
      {"0123456789", true}, {"", false}, {"-1", false}, {"12a", false}, {"١", false},
  };
  for (const auto& [text, digits] : cases) EXPECT_EQ(IsDigits(text), digits) << text;
}

TEST(Text, ByteSizesReadAsAPersonWould) {
  // Units step by 1000, not 1024, so 4096 gives 4.1 kB. 999949 rounds to 999.9 kB, but 999950
  // would round to 1000.0 kB and moves on to 1.0 MB. MB is the largest unit here, hence 2500.0 MB.
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "0 bytes"},          {999, "999 bytes"},   {1000, "1.0 kB"},         {4096, "4.1 kB"},
      {999949, "999.9 kB"},    {999950, "1.0 MB"},   {73'614'000, "73.6 MB"},  {2'500'000'000, "2500.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ByteSizeText(bytes), text) << bytes;
}

}  // namespace
}  // namespace korvane
