#include "platform/common/Utf8.h"
#include "platform/json/JsonText.h"
#include "platform/json/JsonValue.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>

#include <ostream>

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

// A string literal's contents and the string they stand for; none where they are no JSON string.
struct TStringContents {
  std::string FContents;
  std::optional<std::string> FString;
};

class JsonStringContents : public ::testing::TestWithParam<TStringContents> {};

TEST_P(JsonStringContents, DecodeWhereTheyLieAsTheReaderReadsThem) {
  const TStringContents& literal = GetParam();
  const std::optional<std::size_t> length = json_text::DecodedStringLength(literal.FContents);
  std::string error;
  const std::optional<TJsonValue> read = TJsonValue::TryParse("\"" + literal.FContents + "\"", &error);
  ASSERT_EQ(read.has_value(), literal.FString.has_value()) << error;
  ASSERT_EQ(length.has_value(), literal.FString.has_value());
  if (!literal.FString) return;
  EXPECT_EQ(read->AsString(), *literal.FString);
  EXPECT_EQ(*length, literal.FString->size());
  std::string text = literal.FContents;
  text.resize(json_text::DecodeString(text, text.data()));
  EXPECT_EQ(text, *literal.FString);
}

INSTANTIATE_TEST_SUITE_P(
    Literals, JsonStringContents,
    ::testing::Values(
        TStringContents{"plain, \xC3\xA9 and \xF0\x9F\x98\x80", "plain, \xC3\xA9 and \xF0\x9F\x98\x80"},
        TStringContents{R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
        TStringContents{R"(a\u00e9b\u20AC\u0041)", "a\xC3\xA9" "b\xE2\x82\xAC" "A"},
        TStringContents{R"(\ud83d\ude00!)", "\xF0\x9F\x98\x80!"},
        TStringContents{R"(\u0000)", std::string(1, '\0')},
        TStringContents{R"(x\ud83d)", std::nullopt},
        TStringContents{R"(\ud83dx\ude00)", std::nullopt},
        TStringContents{R"(\ud83d\u0041)", std::nullopt},
        TStringContents{R"(\ude00)", std::nullopt},
        TStringContents{R"(\u12G4)", std::nullopt},
        TStringContents{R"(\u12)", std::nullopt},
        TStringContents{R"(\x41)", std::nullopt},
        TStringContents{"tab\there", std::nullopt},
        TStringContents{"\xC3(", std::nullopt},
        TStringContents{"\xED\xA0\x80", std::nullopt}));

TEST(JsonParser, FindsTheEndOfAStringLiteralPastEscapedQuotes) {
  struct TCase {
    std::string_view FText;
    std::size_t FAt;
    std::optional<std::size_t> FEnd;
  };
  const TCase cases[] = {
      {R"("abc" x)", 0, 5},    {R"("a\"b")", 0, 6},    {R"("a\\"b)", 0, 5},
      {R"("a\\\"b")", 0, 8},   {R"(x"a")", 1, 4},      {R"("abc)", 0, std::nullopt},
      {R"("a\")", 0, std::nullopt}};
  for (const TCase& c : cases) EXPECT_EQ(json_text::StringLiteralEnd(c.FText, c.FAt), c.FEnd) << c.FText;
}

// A long text with escapes of every kind, as a literal's contents, and the string it is.
const std::string LongContents = Repeat(R"(log \"line\"\\ \u00e9\ud83d\ude00\n)", 40000);
const std::string LongString = Repeat("log \"line\"\\ \xC3\xA9\xF0\x9F\x98\x80\n", 40000);

// A message without the bytes it quotes as read last, which show a long literal read in
// place as "".
std::string WithoutLastRead(const std::string& message) { return message.substr(0, message.find("last read: ")); }

struct TInPlaceCase {
  std::string FName;
  std::string FText;
};

// The documents are megabytes long: a failure names the case only. Their messages are not,
// however long the token they quote.
void PrintTo(const TInPlaceCase& c, std::ostream* out) { *out << c.FName; }

// The text read in place gives what the lexer alone gives: the same value, or the same
// message at the same position in the original text.
class JsonInPlace : public ::testing::TestWithParam<TInPlaceCase> {};

TEST_P(JsonInPlace, ReadsAsTheLexerAlone) {
  const std::string& text = GetParam().FText;
  std::string error;
  const std::optional<TJsonValue> expected = TJsonValue::TryParse(text, &error);
  std::string inPlaceError;
  const std::optional<TJsonValue> inPlace = TJsonValue::TryParseTaking(std::string(text), &inPlaceError);
  ASSERT_EQ(inPlace.has_value(), expected.has_value()) << inPlaceError.substr(0, 300);
  if (expected) EXPECT_TRUE(*inPlace == *expected);
  EXPECT_EQ(WithoutLastRead(inPlaceError), WithoutLastRead(error));
  EXPECT_LT(inPlaceError.size(), 1000U) << inPlaceError.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, JsonInPlace,
    ::testing::Values(
        TInPlaceCase{"request", "{\"_parameters\":[1.5,\"claim\",{\"log\":\"" + LongContents + "\"}]}"},
        TInPlaceCase{"member name", "{\"" + LongContents + "\":[1,2]}"},
        TInPlaceCase{"after a shorter one", "[\"short\",\"" + LongContents + "\",-0.50e1]"},
        TInPlaceCase{"alone", "\"" + LongContents + "\""},
        TInPlaceCase{"error after it", "[\"" + LongContents + "\" 1]"},
        TInPlaceCase{"error a line below", "[\"" + LongContents + "\",\n tru]"},
        TInPlaceCase{"error after its closing bracket", "[\"" + LongContents + "\",\n{\"a\":1} ]]"},
        TInPlaceCase{"NUL after it", "[\"" + LongContents + "\"," + std::string(1, '\0') + "]"},
        TInPlaceCase{"too deep after it", "[\"" + LongContents + "\"," + Repeat("[", 513) + Repeat("]", 514)},
        TInPlaceCase{"unknown escape", "[\"" + LongContents + "\\x\"]"},
        TInPlaceCase{"raw tab", "[\"" + LongContents + "\t\"]"},
        TInPlaceCase{"unclosed array", "[\"" + LongContents + "\""},
        TInPlaceCase{"unclosed literal", "[\"" + LongContents},
        TInPlaceCase{"old and new", "{\"old\":{\"LOG\":\"" + LongContents + "\"},\"new\":{\"LOG\":\"x" + LongContents + "\"}}"},
        TInPlaceCase{"error between two", "[\"" + LongContents + "\" \"" + LongContents + "\"]"},
        TInPlaceCase{"error after two", "[\"" + LongContents + "\",\"" + LongContents + "\",nul]"},
        TInPlaceCase{"error a line below two", "[\"" + LongContents + "\",\"" + LongContents + "\",\n nul]"},
        TInPlaceCase{"one of two invalid", "[\"" + LongContents + "\",\"" + LongContents + "\\u12\"]"}));

TEST(JsonParser, TheLongestTextReadKeepsTheMemoryItWasSentIn) {
  std::string text = "{\"old\":\"" + LongContents + "\",\"log\":\"" + LongContents + "+\",\"n\":7}";
  const char* memory = text.data();
  const TJsonValue value = *TJsonValue::TryParseTaking(std::move(text));
  EXPECT_EQ(value.Get("log").AsString(), LongString + "+");
  EXPECT_EQ(value.Get("log").AsString().data(), memory);
  EXPECT_EQ(value.Get("old").AsString(), LongString);
  EXPECT_EQ(value.Get("n").NumberText(), "7");
}

// The lexer alone quotes the whole literal among the bytes it read last.
TEST(JsonParser, AMessageAfterALongLiteralQuotesItShort) {
  std::string error;
  EXPECT_FALSE(TJsonValue::TryParseTaking("{\"a\":\"" + LongContents + "\"x}", &error));
  const std::string at = std::to_string(8 + LongContents.size());
  EXPECT_THAT(error, HasSubstr("Invalid JSON at byte " + at + " (line 1, column " + at + "): syntax error"));
  EXPECT_THAT(error, HasSubstr("last read: '\"\"x'"));
}

}  // namespace
}  // namespace korvane
