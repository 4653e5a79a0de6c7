// Runs every file of JSONTestSuite's test_parsing folder: y_ must parse, n_ must be
// refused, i_ may go either way. Whatever parses must survive both writers unchanged, and
// the text read in place (its longest string decoded where it lies) must read the same. A
// text taken to be in the writer's own form must be exactly what the writer writes for it,
// and the writer's text of every array must be taken so.

#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace korvane {
namespace {

// Each file of the folder becomes one test, named after the file, and the prefix of its name
// decides what the parser must do. A text that parses is written by both writers and read again,
// and the values are compared rather than the texts, since spacing and escapes may differ.
std::filesystem::path SuiteDir() { return test::TestDataDir() / "JSONTestSuite" / "test_parsing"; }

std::vector<std::string> SuiteFiles() {
  std::vector<std::string> names;
  // This runs while tests are being registered, so a missing folder throws before any test starts.
  for (const auto& entry : std::filesystem::directory_iterator(SuiteDir())) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting keeps the test order stable.
  std::sort(names.begin(), names.end());
  return names;
}

using test::ReadFile;

// "Invalid JSON at byte N (line L, column C)" of a message.
std::string PositionOf(const std::string& message) { return message.substr(0, message.find("): ")); }

bool IsPlainAscii(const std::string& text) {
  // Where char is signed, a byte such as 0xC3 is negative and would pass the comparison without
  // the cast.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

class JsonTestSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(JsonTestSuite, AcceptsOrRefusesAsTheFileNameSays) {
  const std::string& name = GetParam();
  const std::string text = ReadFile(SuiteDir() / name);
  std::string error;
  const std::optional<TJsonValue> value = TJsonValue::TryParse(text, &error);

  if (name.starts_with("y_")) {
    ASSERT_TRUE(value) << error;
  }
  if (name.starts_with("n_")) {
    ASSERT_FALSE(value) << "accepted: " << value->ToString();
    EXPECT_NE(error.find("Invalid JSON at byte "), std::string::npos) << error;
  }
  if (const std::optional<std::size_t> items = WrittenFormArrayItems(text)) {
    ASSERT_TRUE(value && value->IsArray());
    EXPECT_EQ(*items, value->Size());
    EXPECT_EQ(value->ToString(), text);
    EXPECT_EQ(AsciiOfWrittenForm(text), value->ToAsciiString());
  }
  if (value && value->IsArray()) {
    const std::string written = value->ToString();
    EXPECT_EQ(WrittenFormArrayItems(written), value->Size()) << written;
    EXPECT_EQ(AsciiOfWrittenForm(written), value->ToAsciiString());
  }
  std::string inPlaceError;
  const std::optional<TJsonValue> inPlace = TJsonValue::TryParseTaking(std::string(text), &inPlaceError, 0);
  ASSERT_EQ(inPlace.has_value(), value.has_value()) << inPlaceError;
  if (value) {
    EXPECT_EQ(*inPlace, *value);
  }
  EXPECT_EQ(PositionOf(inPlaceError), PositionOf(error));
  if (!value) return;

  EXPECT_EQ(TJsonValue::Parse(value->ToString()), *value);
  const std::string ascii = value->ToAsciiString();
  EXPECT_TRUE(IsPlainAscii(ascii)) << ascii;
  EXPECT_EQ(TJsonValue::Parse(ascii), *value);
}

std::string TestNameOf(const ::testing::TestParamInfo<std::string>& info) {
  // Other characters become _ and their hex code, so "1.0e+" and "1.0e-" stay apart.
  const std::string stem = info.param.substr(0, info.param.size() - std::string(".json").size());
  std::string name;
  // Test names may hold only letters, digits and underscores and must be unique: "1.0e+" becomes
  // "1_2e0e_2b".
  for (const char c : stem) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '_') {
      name += c;
    } else {
      name += '_';
      name += "0123456789abcdef"[byte >> 4];
      name += "0123456789abcdef"[byte & 0xF];
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Parsing, JsonTestSuite, ::testing::ValuesIn(SuiteFiles()), TestNameOf);

}  // namespace
}  // namespace korvane
