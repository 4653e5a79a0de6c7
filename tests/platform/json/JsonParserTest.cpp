#include "platform/common/Utf8.h"
#include "platform/json/JsonText.h"
#include "platform/json/JsonValue.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>

namespace korvane {
namespace {

using ::testing::HasSubstr;

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Number texts come back exactly as written, alone and inside containers.
class JsonNumberText : public ::testing::TestWithParam<std::string> {};

TEST_P(JsonNumberText, SurvivesParseAndWrite) {
  const std::string& number = GetParam();
  EXPECT_EQ(TJsonValue::Parse(number).NumberText(), number);
  const std::string document = "{\"n\":[" + number + "," + number + "],\"m\":" + number + "}";
  const TJsonValue value = TJsonValue::Parse(document);
  EXPECT_EQ(value.Get("m").NumberText(), number);
  EXPECT_EQ(value.ToString(), document);
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonNumberText,
                         ::testing::Values("245.50", "12.0", "-47.929200000000002", "1.5E-5", "-0", "0",
                                           "1E+2", "0.0e-0", "9223372036854775807", "-9223372036854775808",
                                           "18446744073709551616", "123456789012345678901234567890",
                                           "-123456789012345678901234567890", "1e-400"));

// Digits, minus signs and escaped quotes inside strings must not be taken for numbers.
TEST(JsonParser, TakesNumberTextsPastDigitsAndQuotesInsideStrings) {
  const std::string document = R"({"k\"-1":"x\\","s":"-5 7 \"8\"","n":-0,"a":["1e2",3,"[4]",5.50e1],"z":10})";
  const TJsonValue value = TJsonValue::Parse(document);
  EXPECT_EQ(value.Get("n").NumberText(), "-0");
  EXPECT_EQ(value.Get("a").Items()[1].NumberText(), "3");
  EXPECT_EQ(value.Get("a").Items()[3].NumberText(), "5.50e1");
  EXPECT_EQ(value.Get("z").NumberText(), "10");
  EXPECT_EQ(value.ToString(), document);
}

// A reader may skip a byte-order mark before a text (RFC 8259, 8.1); a number's own text
// has none (found by fuzzing, where the number grammar and the reader seemed to disagree).
TEST(JsonParser, SkipsAByteOrderMarkBeforeTheTextButNotInsideANumber) {
  const std::string mark = "\xEF\xBB\xBF";
  EXPECT_EQ(TJsonValue::Parse(mark + "[1]").ToString(), "[1]");
  EXPECT_EQ(TJsonValue::Parse(mark + "444").NumberText(), "444");
  EXPECT_FALSE(json_text::IsNumber(mark + "444"));
  EXPECT_FALSE(TJsonValue::TryParse("[" + mark + "444]"));
}

TEST(JsonParser, KeepsMemberOrderAndDuplicates) {
  const std::string document = R"({"z":1,"a":2,"m":{"b":true,"a":null},"a":3})";
  const TJsonValue value = TJsonValue::Parse(document);
  ASSERT_EQ(value.Size(), 4U);
  EXPECT_EQ(value.Members()[0].first, "z");
  EXPECT_EQ(value.Get("a").NumberText(), "2");  // the first of the duplicates
  EXPECT_EQ(value.ToString(), document);
}

struct TBadDocument {
  std::string FText;
  std::string FExpected;  // part of the error message
};

class JsonParserError : public ::testing::TestWithParam<TBadDocument> {};

TEST_P(JsonParserError, NamesThePosition) {
  const TBadDocument& bad = GetParam();
  std::string error;
  EXPECT_FALSE(TJsonValue::TryParse(bad.FText, &error));
  EXPECT_THAT(error, HasSubstr(bad.FExpected));
  // Callers put the message into JSON replies: it is UTF-8 whatever bytes it quotes.
  EXPECT_EQ(FindInvalidUtf8(error), std::nullopt) << error;
  try {
    TJsonValue::Parse(bad.FText);
    ADD_FAILURE() << "Parse accepted " << bad.FText;
  } catch (const EJsonError& e) {
    EXPECT_EQ(e.what(), error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, JsonParserError,
    ::testing::Values(
        TBadDocument{"", "Invalid JSON at byte 1 (line 1, column 1): "},
        TBadDocument{"[1, tru]", "Invalid JSON at byte 8 (line 1, column 8): syntax error"},
        TBadDocument{"{\"a\":1,\n \"b\" x}", "at byte 14 (line 2, column 6)"},
        TBadDocument{"[1] 2", "at byte 5"},
        // Beyond a double's range a number is refused rather than kept as text.
        TBadDocument{"[1e400]", "at byte 6 (line 1, column 6): number overflow parsing '1e400'"},
        TBadDocument{"[\"\\ud800\"]", "surrogate"},
        // A NUL byte must not end the document early.
        TBadDocument{std::string("[1]\0[2]", 7), "at byte 4 (line 1, column 4): unexpected NUL byte"},
        TBadDocument{std::string("[1,\0 2]", 7), "at byte 4 (line 1, column 4): unexpected NUL byte"},
        TBadDocument{std::string("[\"a\0\"]", 6), "at byte 4 (line 1, column 4): unexpected NUL byte"},
        TBadDocument{"[\"\xC3\"]", "invalid string"},
        TBadDocument{"[\xE9]", "at byte 2 (line 1, column 2): syntax error while parsing value - invalid literal; last read: '[\\xE9'"},
        TBadDocument{"{\"a\":tr\xFF\xC3}", "tr\\xFF'"},
        TBadDocument{Repeat("[", 513) + Repeat("]", 513), "at byte 513 (line 1, column 513): nesting deeper than 512 levels"},
        TBadDocument{"{\"[\":" + Repeat("{\"a\":", 512) + "1" + Repeat("}", 513), "at byte 2561"},
        TBadDocument{Repeat("[", 100000), "nesting deeper than 512 levels"}));

TEST(JsonParser, AcceptsNestingUpToTheLimit) {
  const std::size_t depth = TJsonValue::MaxDepth;
  const std::string document = Repeat("[", depth) + Repeat("]", depth);
  EXPECT_EQ(TJsonValue::Parse(document).ToString(), document);
}

}  // namespace
}  // namespace korvane
