// The JSON reader (TJsonValue::TryParse) on any bytes, and the writer against it:
// - a refused document gets a message that is valid UTF-8 (callers put it into JSON);
// - an accepted one agrees with nlohmann's own reading of the same text: kinds, strings,
//   the value of every number, member names in order;
// - written again (ToString and ToAsciiString) it reads back equal, and writing that
//   gives the same bytes; the ASCII form is plain ASCII;
// - read in place (its longest string decoded where it lies) it gives the same value, or
//   a message naming the same position;
// - a text taken for the writer's own form (WrittenFormArrayItems) is an array the writer
//   writes as those very bytes, and its ASCII form is the value's; the writer's text of every
//   array is taken so.

#include "fuzz/FuzzSupport.h"
#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <set>

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

using TReference = nlohmann::ordered_json;

bool HasRepeatedName(const TJsonValue& object) {
  std::set<std::string_view> names;
  for (const auto& member : object.Members())
    if (!names.insert(member.first).second) return true;
  return false;
}

// The number's value as strtod reads its text, which is how nlohmann reads it too.
double ValueOfText(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

double ReferenceNumber(const TReference& reference) {
  if (reference.is_number_integer() && !reference.is_number_unsigned())
    return static_cast<double>(reference.get<std::int64_t>());
  if (reference.is_number_unsigned()) return static_cast<double>(reference.get<std::uint64_t>());
  return reference.get<double>();
}

// Walks both readings side by side (depth is bounded by TJsonValue::MaxDepth).
void CompareWithReference(const TJsonValue& value, const TReference& reference, std::string_view text) {
  switch (value.Kind()) {
    case TJsonValue::TKind::Null:
      if (!reference.is_null()) Mismatch("null read where nlohmann reads another kind", text);
      return;
    case TJsonValue::TKind::Boolean:
      if (!reference.is_boolean() || reference.get<bool>() != value.AsBoolean())
        Mismatch("a boolean differs from nlohmann's", text);
      return;
    case TJsonValue::TKind::Number:
      if (!reference.is_number()) Mismatch("a number read where nlohmann reads another kind", text);
      if (ValueOfText(value.NumberText()) != ReferenceNumber(reference))
        Mismatch("a number's kept text is not the number nlohmann read", value.NumberText(), reference.dump());
      return;
    case TJsonValue::TKind::String:
      if (!reference.is_string() || reference.get<std::string>() != value.AsString())
        Mismatch("a string differs from nlohmann's", value.AsString(), reference.dump());
      return;
    case TJsonValue::TKind::Array:
      if (!reference.is_array() || reference.size() != value.Size())
        Mismatch("an array differs from nlohmann's", text);
      for (std::size_t i = 0; i < value.Size(); ++i) CompareWithReference(value.Items()[i], reference[i], text);
      return;
    case TJsonValue::TKind::Object:
      if (!reference.is_object()) Mismatch("an object read where nlohmann reads another kind", text);
      // nlohmann keeps one member per name; the members of such an object are not compared.
      if (HasRepeatedName(value)) return;
      if (reference.size() != value.Size()) Mismatch("an object's member count differs from nlohmann's", text);
      std::size_t i = 0;
      for (const auto& [name, member] : reference.items()) {
        const TJsonValue::TMember& own = value.Members()[i++];
        if (own.first != name) Mismatch("member names differ from nlohmann's (or their order)", own.first, name);
        CompareWithReference(own.second, member, text);
      }
      return;
  }
}

// The writer's two forms: UTF-8 as it is (ToString), or every character above 127 escaped
// (ToAsciiString).
enum class TWrittenForm { Utf8, Ascii };

void CheckWrittenForm(const TJsonValue& value, const std::string& written, TWrittenForm form) {
  std::string error;
  const auto again = TJsonValue::TryParse(written, &error);
  if (!again) Mismatch("the writer's text is refused by the reader: " + error, written);
  if (!(*again == value)) Mismatch("the writer's text reads back as another value", written, again->ToString());
  const std::string rewritten = form == TWrittenForm::Ascii ? again->ToAsciiString() : again->ToString();
  if (rewritten != written) Mismatch("writing the value read back gives other bytes", written, rewritten);
}

// "Invalid JSON at byte N (line L, column C)" of a message.
std::string_view PositionOf(std::string_view message) { return message.substr(0, message.find("): ")); }

void CompareInPlace(std::string_view text, const std::optional<TJsonValue>& value, const std::string& error) {
  std::string inPlaceError;
  const auto inPlace = TJsonValue::TryParseTaking(std::string(text), &inPlaceError, 0);
  if (inPlace.has_value() != value.has_value())
    Mismatch("read in place, the text is judged otherwise: " + inPlaceError, text, error);
  if (value && !(*inPlace == *value)) Mismatch("read in place, the text gives another value", text, inPlace->ToString());
  if (PositionOf(inPlaceError) != PositionOf(error))
    Mismatch("read in place, the text's error has another position", inPlaceError, error);
}

void CheckTakenForWritten(std::string_view text, const std::optional<TJsonValue>& value) {
  if (const std::optional<std::size_t> items = WrittenFormArrayItems(text)) {
    if (!value || !value->IsArray()) Mismatch("a text taken for the writer's own form is no array", text);
    if (*items != value->Size()) Mismatch("the writer's form counts other items than the array has", text);
    if (value->ToString() != text) Mismatch("a text taken for the writer's own form is written otherwise", text);
    if (AsciiOfWrittenForm(text) != value->ToAsciiString())
      Mismatch("the ASCII form of a text in the writer's form differs from the value's", text);
  }
  if (value && value->IsArray() && WrittenFormArrayItems(value->ToString()) != value->Size())
    Mismatch("the writer's own text of an array is not taken for its form", value->ToString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  std::string error;
  const auto value = TJsonValue::TryParse(text, &error);
  CompareInPlace(text, value, error);
  CheckTakenForWritten(text, value);
  if (!value) {
    if (error.empty()) Mismatch("a refused document has no message", text);
    if (!fuzz::IsUtf8(error)) Mismatch("the reader's message is not valid UTF-8", error, text);
    return 0;
  }
  CompareWithReference(*value, TReference::parse(text.begin(), text.end()), text);

  const std::string compact = value->ToString();
  CheckWrittenForm(*value, compact, TWrittenForm::Utf8);
  const std::string ascii = value->ToAsciiString();
  for (const char c : ascii)
    if (static_cast<unsigned char>(c) > 0x7F) Mismatch("ToAsciiString wrote a byte above 127", ascii);
  CheckWrittenForm(*value, ascii, TWrittenForm::Ascii);
  if (TJsonValue::Parse(ascii).ToString() != compact) Mismatch("the two written forms differ in value", compact, ascii);
  return 0;
}
