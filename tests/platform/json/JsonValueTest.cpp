/*
 * Checks the JSON value type through parsing, member lookup, edits, text rules, conversions and
 * equality. Most tests build a value with Parse or a factory and compare a reader's result, or the
 * ToString text, with a literal. Refusals go through ExpectJsonError, which compares the whole
 * message, so rewording an error breaks these tests. Numbers are checked as text first and
 * converted later, so a number that was accepted can still fail in AsInt64 or AsDouble.
 */
#include "platform/json/JsonValue.h"
#include "support/TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

namespace korvane {
namespace {

// Passes only if the call throws EJsonError with exactly this text. A call that returns is
// recorded as a failure without ending the test; an exception of another type is not caught here.
void ExpectJsonError(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no EJsonError, expected: " << message;
  } catch (const EJsonError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(JsonValue, GetNamesTheMissingMember) {
  const TJsonValue reply = TJsonValue::Parse(R"({"request_id":"7f","message":[]})");
  EXPECT_EQ(reply.Get("request_id").AsString(), "7f");
  // Find reports absence with a null pointer, where Get throws.
  EXPECT_EQ(reply.Find("status"), nullptr);
  ExpectJsonError([&] { reply.Get("status"); }, "Missing member \"status\"");
}

TEST(JsonValue, ReadersRefuseAnotherKind) {
  // Both values hold the character 1, so the kind alone decides which reader accepts them.
  const TJsonValue number = TJsonValue::Number("1");
  const TJsonValue text = TJsonValue::String("1");
  ExpectJsonError([&] { text.NumberText(); }, "Expected a number, found a string");
  ExpectJsonError([&] { number.AsString(); }, "Expected a string, found a number");
  ExpectJsonError([&] { text.Get("a"); }, "Expected an object, found a string");
  ExpectJsonError([&] { TJsonValue().Items(); }, "Expected an array, found a null");
  ExpectJsonError([&] { TJsonValue::Array().Append("a", {}); }, "Expected an object, found an array");
  ExpectJsonError([&] { TJsonValue::Object().Add({}); }, "Expected an array, found an object");
  ExpectJsonError([&] { number.AsBoolean(); }, "Expected a boolean, found a number");
  // Size does not refuse a string as the readers above do; it gives 0.
  EXPECT_EQ(text.Size(), 0U);
}

TEST(JsonValue, SetReplacesTheFirstMemberAndKeepsItsPlace) {
  // Parse keeps both members named "a". Set turns the first from 1 into "x" and leaves the 3
  // alone, while the unknown name "c" goes to the end.
  TJsonValue value = TJsonValue::Parse(R"({"a":1,"b":2,"a":3})");
  value.Set("a", TJsonValue::String("x"));
  value.Set("c", TJsonValue::Null());
  EXPECT_EQ(value.ToString(), R"({"a":"x","b":2,"a":3,"c":null})");
}

TEST(JsonValue, RefusesTextThatIsNotUtf8) {
  // The position counts bytes from zero: E9 opens a three-byte sequence that never continues, and
  // it stands after a and b, at byte 2.
  ExpectJsonError([] { TJsonValue::String("ab\xE9"); }, "String is not valid UTF-8 (byte 2)");
  // These bytes have the three-byte pattern but encode the surrogate U+D800, which UTF-8 forbids.
  ExpectJsonError([] { TJsonValue::String("\xED\xA0\x80"); }, "String is not valid UTF-8 (byte 0)");
  // C0 AF is an overlong form of the slash, refused in names as in strings.
  ExpectJsonError([] { TJsonValue::Object().Append("\xC0\xAF", {}); }, "Member name is not valid UTF-8 (byte 0)");
}

// Assigning a value from inside itself must not read what the assignment frees.
TEST(JsonValue, AssignsFromItsOwnChild) {
  TJsonValue value = TJsonValue::Parse(R"({"result":[{"a":[1,2]}]})");
  value = value.Get("result").Items()[0];
  EXPECT_EQ(value.ToString(), R"({"a":[1,2]})");
  // The source is now the array inside value's own first member, so the move must take it out
  // before the old object is destroyed.
  value = std::move(value.Members()[0].second);
  EXPECT_EQ(value.ToString(), "[1,2]");
}

TEST(JsonValue, NumberAcceptsOnlyJsonNumberTexts) {
  // The text comes back unchanged: 245.50 keeps its last zero, and thirty digits pass because no
  // range is checked at this point.
  for (const std::string text : {"0", "-0", "245.50", "1.5E-5", "1e+2", "123456789012345678901234567890"}) {
    EXPECT_EQ(TJsonValue::Number(text).NumberText(), text);
  }
  for (const std::string text : {"", "-", "01", "1.", ".5", "+1", "1e", "1e+", "NaN", "0x10", " 1", "1 ", "1,5"}) {
    ExpectJsonError([&] { TJsonValue::Number(text); }, "Invalid JSON number \"" + text + "\"");
  }
}

TEST(JsonValue, IntegerWritesItsDecimalText) {
  // The minimum has no positive counterpart in 64 bits, so negating it before writing the digits
  // would overflow.
  EXPECT_EQ(TJsonValue::Integer(std::numeric_limits<std::int64_t>::min()).NumberText(), "-9223372036854775808");
  EXPECT_EQ(TJsonValue::Integer(42).AsInt64(), 42);
}

// FValue is read only in succeeding rows; the failing ones carry 0 as a filler.
struct TInt64Case {
  std::string FText;
  std::int64_t FValue;
  std::string FError;  // empty when the conversion succeeds
};

class JsonAsInt64 : public ::testing::TestWithParam<TInt64Case> {};

TEST_P(JsonAsInt64, ConvertsOrNamesTheProblem) {
  const TInt64Case& c = GetParam();
  // Built outside the error check, so each text must be a valid JSON number and the refusal has to
  // come from AsInt64.
  const TJsonValue number = TJsonValue::Number(c.FText);
  if (c.FError.empty()) {
    EXPECT_EQ(number.AsInt64(), c.FValue);
  } else {
    ExpectJsonError([&] { number.AsInt64(); }, c.FError);
  }
}

// The rows take both ends of the range and one step past each. 12.0 and 1e2 are whole in value but
// refused for their written form.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonAsInt64,
    ::testing::Values(TInt64Case{"-0", 0, ""}, TInt64Case{"9223372036854775807", INT64_MAX, ""},
                      TInt64Case{"-9223372036854775808", INT64_MIN, ""},
                      TInt64Case{"9223372036854775808", 0, "Number 9223372036854775808 is out of the 64-bit integer range"},
                      TInt64Case{"-9223372036854775809", 0, "Number -9223372036854775809 is out of the 64-bit integer range"},
                      TInt64Case{"12.0", 0, "Number 12.0 is not an integer"},
                      TInt64Case{"1e2", 0, "Number 1e2 is not an integer"}));

TEST(JsonValue, AsDoubleConvertsWithinTheRangeOfADouble) {
  EXPECT_EQ(TJsonValue::Number("245.50").AsDouble(), 245.5);
  EXPECT_EQ(TJsonValue::Number("-47.929200000000002").AsDouble(), -47.929200000000002);
  EXPECT_EQ(TJsonValue::Number("1.5E-5").AsDouble(), 1.5e-5);
  // Minus zero compares equal to zero, so only the sign bit shows that it survived.
  EXPECT_TRUE(std::signbit(TJsonValue::Number("-0").AsDouble()));
  EXPECT_EQ(TJsonValue::Number("123456789012345678901234567890").AsDouble(), 1.2345678901234568e29);
  // The largest double is near 1.8e308; beyond it an error is expected, not infinity.
  ExpectJsonError([] { TJsonValue::Number("1e400").AsDouble(); }, "Number 1e400 is out of the range of a double");
}

TEST(JsonValue, EqualityIsStructuralWithNumbersByText) {
  const auto parse = [](const char* text) { return TJsonValue::Parse(text); };
  EXPECT_EQ(parse(R"({"a":[1,"x",null],"b":{}})"), parse(R"( { "a" : [ 1 , "x" , null ] , "b" : { } } )"));
  EXPECT_FALSE(parse("1.0") == parse("1"));
  // Member order counts, and so do repeated members in the check two lines below.
  EXPECT_FALSE(parse(R"({"a":1,"b":2})") == parse(R"({"b":2,"a":1})"));
  EXPECT_FALSE(parse(R"([1,[2]])") == parse(R"([1,[3]])"));
  EXPECT_FALSE(parse(R"({"a":1})") == parse(R"({"a":1,"a":1})"));
  EXPECT_FALSE(parse("\"1\"") == parse("1"));
  EXPECT_FALSE(parse("true") == parse("false"));
}

}  // namespace
}  // namespace korvane
