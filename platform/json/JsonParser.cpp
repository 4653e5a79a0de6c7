// Parsing JSON text into a TJsonValue: nlohmann's SAX parser checks the grammar and UTF-8,
// the builder below assembles the value without recursion and recovers number texts.

#include "platform/common/Utf8.h"
#include "platform/json/JsonText.h"
#include "platform/json/JsonValue.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace korvane {

namespace {

// Skips the string literal starting at text[pos] (its opening quote); returns the offset
// just past its closing quote.
std::size_t SkipString(std::string_view text, std::size_t pos) {
  ++pos;
  while (pos < text.size() && text[pos] != '"') pos += text[pos] == '\\' ? 2 : 1;
  return pos + 1;
}

// One-based offset of the bracket that opens a level deeper than maxDepth.
std::size_t OffsetBeyondDepth(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      pos = SkipString(text, pos);
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > maxDepth) return pos + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
    ++pos;
  }
  return text.size();
}

// The reason may quote the bytes read last, which need not be UTF-8; the message is.
std::string Located(std::string_view text, std::size_t byte, std::string_view reason) {
  const std::string_view before = text.substr(0, byte > 0 ? byte - 1 : 0);
  const std::size_t lastNewline = before.rfind('\n');
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t column = lastNewline == std::string_view::npos ? byte : byte - lastNewline - 1;
  return "Invalid JSON at byte " + std::to_string(byte) + " (line " + std::to_string(line) +
         ", column " + std::to_string(column) + "): " + EscapeInvalidUtf8(reason);
}

// nlohmann's message without its exception tag and its own position prefix.
std::string_view Reason(std::string_view what) {
  if (what.starts_with('[')) what.remove_prefix(std::min(what.find("] ") + 2, what.size()));
  if (what.starts_with("parse error")) what.remove_prefix(std::min(what.find(": ") + 2, what.size()));
  return what;
}

}  // namespace

// Receives nlohmann's SAX events and builds the value. Open containers wait on a stack
// until they close, then move into their parent.
class TJsonBuilder {
public:
  using TSaxJson = nlohmann::json;

  explicit TJsonBuilder(std::string_view text) : FText(text) {}

  TJsonValue TakeResult() { return std::move(FResult); }
  const std::string& Error() const { return FError; }

  // nlohmann's SAX interface.
  bool null() { return Place(TJsonValue()); }
  bool boolean(bool value) { return Place(TJsonValue::Boolean(value)); }
  // nlohmann keeps the text of floating-point numbers only, so every number's text is
  // taken from the document itself.
  bool number_integer(TSaxJson::number_integer_t) { return PlaceNumber(); }
  bool number_unsigned(TSaxJson::number_unsigned_t) { return PlaceNumber(); }
  bool number_float(TSaxJson::number_float_t, const TSaxJson::string_t&) { return PlaceNumber(); }
  bool string(TSaxJson::string_t& value) {
    return Place(TJsonValue(TJsonValue::TKind::String, std::move(value)));
  }
  bool binary(TSaxJson::binary_t&) {
    FError = "Invalid JSON: binary values are not JSON text";
    return false;
  }
  bool start_object(std::size_t) { return Open(TJsonValue::Object()); }
  bool key(TSaxJson::string_t& name) {
    FKeys.back() = std::move(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(TJsonValue::Array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    const bool atNul = position > 0 && position <= FText.size() && FText[position - 1] == '\0';
    FError = Located(FText, position, atNul ? NulReason : Reason(error.what()));
    return false;
  }

  // nlohmann's lexer takes a NUL byte for the end of the input, so "1\0 2" would pass
  // as 1. No NUL byte is valid anywhere in JSON text; refuse the first one.
  bool RefuseNulByte() {
    const std::size_t nul = FText.find('\0');
    if (nul == std::string_view::npos) return true;
    FError = Located(FText, nul + 1, NulReason);
    return false;
  }

private:
  static constexpr std::string_view NulReason = "unexpected NUL byte";

  bool Open(TJsonValue container) {
    if (FOpen.size() == TJsonValue::MaxDepth) {
      FError = Located(FText, OffsetBeyondDepth(FText, TJsonValue::MaxDepth),
                       "nesting deeper than " + std::to_string(TJsonValue::MaxDepth) + " levels");
      return false;
    }
    FOpen.push_back(std::move(container));
    FKeys.emplace_back();
    return true;
  }

  bool Close() {
    TJsonValue done = std::move(FOpen.back());
    FOpen.pop_back();
    FKeys.pop_back();
    return Place(std::move(done));
  }

  bool Place(TJsonValue value) {
    if (FOpen.empty()) {
      FResult = std::move(value);
    } else if (FOpen.back().FKind == TJsonValue::TKind::Array) {
      FOpen.back().ItemsOf().push_back(std::move(value));
    } else {
      FOpen.back().MembersOf().emplace_back(std::move(FKeys.back()), std::move(value));
    }
    return true;
  }

  bool PlaceNumber() { return Place(TJsonValue(TJsonValue::TKind::Number, std::string(NextNumberText()))); }

  // The number token after the cursor. Events come in document order and only for text
  // the parser has already accepted, so the next token outside a string is this number.
  std::string_view NextNumberText() {
    while (FCursor < FText.size()) {
      const char c = FText[FCursor];
      if (c == '"') {
        FCursor = SkipString(FText, FCursor);
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        const std::size_t length = json_text::NumberLength(FText.substr(FCursor));
        const std::string_view number = FText.substr(FCursor, length);
        FCursor += length;
        return number;
      } else {
        ++FCursor;
      }
    }
    return {};  // unreachable for text the parser accepted
  }

  std::string_view FText;
  std::size_t FCursor = 0;
  std::vector<TJsonValue> FOpen;
  std::vector<std::string> FKeys;  // the pending member name of each open object
  TJsonValue FResult;
  std::string FError;
};

std::optional<TJsonValue> TJsonValue::TryParse(std::string_view text, std::string* error) {
  TJsonBuilder builder(text);
  const bool parsed = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder) &&
                      builder.RefuseNulByte();
  if (!parsed) {
    if (error != nullptr) *error = builder.Error();
    return std::nullopt;
  }
  return builder.TakeResult();
}

TJsonValue TJsonValue::Parse(std::string_view text) {
  std::string error;
  std::optional<TJsonValue> value = TryParse(text, &error);
  if (!value) throw EJsonError(error);
  return std::move(*value);
}

}  // namespace korvane
