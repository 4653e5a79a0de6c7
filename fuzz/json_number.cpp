// The number text of the JSON layer: the grammar of json_text (NumberLength, IsNumber,
// IsIntegerText) against nlohmann's lexer, TJsonValue::Number, and the readers of a
// number's text (AsInt64, AsDouble):
// - IsNumber accepts exactly the texts nlohmann reads as one number, except those beyond
//   a double's range, which the JSON reader refuses; IsReadableNumber is what it takes;
// - a number read inside a document keeps exactly its text, wherever it stands;
// - AsInt64 gives the integer the text names, and refuses only texts that are no integer
//   or lie outside 64 bits; AsDouble gives strtod's value, or refuses a text strtod
//   cannot hold.

#include "fuzz/FuzzSupport.h"
#include "platform/common/Text.h"
#include "platform/json/JsonText.h"
#include "platform/json/JsonValue.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

// nlohmann takes a NUL byte for the end of its input; no JSON text holds one. It skips a
// byte-order mark before the text (as RFC 8259 lets a reader), which is no part of a number.
bool NlohmannReadsOneNumber(const std::string& text) {
  if (text.empty() || Trim(text).size() != text.size() || text.find('\0') != std::string::npos) return false;
  if (text.starts_with("\xEF\xBB\xBF")) return false;
  if (!nlohmann::json::accept(text)) return false;
  return nlohmann::json::parse(text).is_number();
}

// strtod's reading, and whether it stayed in a double's range (no overflow, no underflow).
struct TStrtod {
  double FValue;
  bool FInRange;
};

TStrtod Strtod(const std::string& text) {
  errno = 0;
  const double value = std::strtod(text.c_str(), nullptr);
  return {value, errno != ERANGE && std::isfinite(value)};
}

void CheckGrammar(const std::string& text) {
  const bool isNumber = json_text::IsNumber(text);
  const std::size_t length = json_text::NumberLength(text);
  if (length > text.size()) Mismatch("NumberLength runs past the text", text);
  if (length > 0 && !json_text::IsNumber(text.substr(0, length))) Mismatch("NumberLength's prefix is no number", text);
  if (isNumber != (length == text.size() && !text.empty())) Mismatch("IsNumber disagrees with NumberLength", text);
  const bool overflows = isNumber && !std::isfinite(std::strtod(text.c_str(), nullptr));
  if (!overflows && isNumber != NlohmannReadsOneNumber(text))
    Mismatch(isNumber ? "IsNumber accepts what nlohmann refuses" : "IsNumber refuses what nlohmann reads", text);
  const auto read = TJsonValue::TryParse(text);
  if (json_text::IsReadableNumber(text) != (read && read->IsNumber() && read->NumberText() == text))
    Mismatch("IsReadableNumber disagrees with the reader", text);
  bool made = true;
  try {
    (void)TJsonValue::Number(text);
  } catch (const EJsonError&) {
    made = false;
  }
  if (made != isNumber) Mismatch("TJsonValue::Number disagrees with IsNumber", text);
}

// The number in three places of a document; each must keep its text.
void CheckKeptInDocuments(const std::string& text) {
  const std::string documents[] = {
      text,
      "[\"-1\\\\\",2," + text + "]",
      "{\"1e5\":" + text + ",\"k\":[true,-0.5]}",
  };
  for (const std::string& document : documents) {
    const auto value = TJsonValue::TryParse(document);
    if (!value) Mismatch("a number the grammar accepts is refused inside a document", document);
    const TJsonValue& number = value->IsArray() ? value->Items()[2] : value->IsObject() ? value->Members()[0].second : *value;
    if (!number.IsNumber() || number.NumberText() != text)
      Mismatch("the number's text is not kept as written", document, number.ToString());
  }
}

void CheckReaders(const std::string& text) {
  const TJsonValue number = TJsonValue::Number(text);
  try {
    const std::int64_t integer = number.AsInt64();
    if (!json_text::IsIntegerText(text) || ParseInteger(text) != integer)
      Mismatch("AsInt64 reads another integer than the text", text, std::to_string(integer));
  } catch (const EJsonError&) {
    if (json_text::IsIntegerText(text) && ParseInteger(text)) Mismatch("AsInt64 refuses a 64-bit integer", text);
  }
  const TStrtod reference = Strtod(text);
  try {
    const double real = number.AsDouble();
    if (real != reference.FValue) Mismatch("AsDouble differs from strtod", text);
  } catch (const EJsonError&) {
    if (reference.FInRange) Mismatch("AsDouble refuses a number a double holds", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::Text(data, size));
  CheckGrammar(text);
  if (!json_text::IsNumber(text) || !std::isfinite(std::strtod(text.c_str(), nullptr))) return 0;
  CheckKeptInDocuments(text);
  CheckReaders(text);
  return 0;
}
