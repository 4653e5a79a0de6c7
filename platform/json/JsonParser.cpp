// Parsing JSON text into a TJsonValue: nlohmann's SAX parser checks the grammar and UTF-8,
// the builder below assembles the value without recursion and recovers number texts.
//
// A text handed over whole (TryParseTaking) whose long string literals are most of it, a
// send log of a hundred megabytes, say, is read differently: the lexer would hold each such
// string twice beside the text (its decoded value and its own copy of the token). The
// longest is decoded over the text's own memory, which then becomes that string, the others
// into strings of their own, and the lexer reads the rest of the text with an empty literal
// in the place of each.

#include "platform/common/Utf8.h"
#include "platform/json/JsonMessages.h"
#include "platform/json/JsonText.h"
#include "platform/json/JsonValue.h"

#include <nlohmann/json.hpp>

#include "platform/common/FreedMemory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// The long literals the text the lexer reads has as "" instead, in their order: from the
// closing quote of each on, a byte lies its `Shift` bytes further in the original text. A
// literal holds no line break, so lines are the same in both.
struct TSplice {
  std::size_t At;     // offset of the "" in the text read
  std::size_t Shift;  // the literal's length less 2
  std::size_t Index;  // the literal's place among the text's string literals, names counted
  std::string* Text;  // its string
};
using TSplices = std::vector<TSplice>;

// The one-based byte position in the original text of that in the text read.
std::size_t Original(const TSplices& splices, std::size_t byte) {
  std::size_t original = byte;
  for (const TSplice& splice : splices) {
    if (byte < splice.At + 2) break;
    original += splice.Shift;
  }
  return original;
}

// The reason may quote the bytes read last, which need not be UTF-8; the message is.
std::string Located(std::string_view text, std::size_t byte, std::string_view reason, const TSplices& splices) {
  const std::string_view before = text.substr(0, byte > 0 ? byte - 1 : 0);
  const std::size_t lastNewline = before.rfind('\n');
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t originalByte = Original(splices, byte);
  const std::size_t column =
      lastNewline == std::string_view::npos ? originalByte : originalByte - Original(splices, lastNewline + 1);
  return json_messages::InvalidJsonAt(originalByte, line, column, EscapeInvalidUtf8(reason));
}

// The bytes of a token a message quotes as read last, at most this many: the token may be a
// string of megabytes, and where it went wrong is at its end.
constexpr std::size_t QuotedTokenBytes = 80;

// nlohmann's message without its exception tag and its own position prefix, the token it
// quotes as read last ("…; last read: '<token>'[; expected …]") cut to its end.
std::string Reason(std::string_view what) {
  if (what.starts_with('[')) what.remove_prefix(std::min(what.find("] ") + 2, what.size()));
  if (what.starts_with("parse error")) what.remove_prefix(std::min(what.find(": ") + 2, what.size()));
  constexpr std::string_view LastRead = "last read: '";
  const std::size_t quoted = what.find(LastRead);
  if (quoted == std::string_view::npos) return std::string(what);
  const std::size_t begin = quoted + LastRead.size();
  std::size_t end = what.rfind("'; expected ");
  if (end == std::string_view::npos || end < begin) end = what.ends_with('\'') ? what.size() - 1 : what.size();
  if (end - begin <= QuotedTokenBytes) return std::string(what);
  return std::string(what.substr(0, begin)) + "..." + std::string(what.substr(end - QuotedTokenBytes));
}

}  // namespace

// Receives nlohmann's SAX events and builds the value. Open containers wait on a stack
// until they close, then move into their parent.
class TJsonBuilder {
public:
  using TSaxJson = nlohmann::json;

  explicit TJsonBuilder(std::string_view text) : FText(text) {}
  // The text read has an empty literal where the original had each of `splices`.
  TJsonBuilder(std::string_view text, TSplices splices) : FText(text), FSplices(std::move(splices)) {}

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
    return Place(TJsonValue(TJsonValue::TKind::String, TakeLiteral(value)));
  }
  bool binary(TSaxJson::binary_t&) {
    FError = json_messages::BinaryValues;
    return false;
  }
  bool start_object(std::size_t) { return Open(TJsonValue::Object()); }
  bool key(TSaxJson::string_t& name) {
    FKeys.back() = TakeLiteral(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(TJsonValue::Array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    const bool atNul = position > 0 && position <= FText.size() && FText[position - 1] == '\0';
    FError = Located(FText, position, atNul ? std::string(NulReason) : Reason(error.what()), FSplices);
    return false;
  }

  // nlohmann's lexer takes a NUL byte for the end of the input, so "1\0 2" would pass
  // as 1. No NUL byte is valid anywhere in JSON text; refuse the first one.
  bool RefuseNulByte() {
    const std::size_t nul = FText.find('\0');
    if (nul == std::string_view::npos) return true;
    FError = Located(FText, nul + 1, NulReason, FSplices);
    return false;
  }

private:
  static constexpr std::string_view NulReason = json_messages::UnexpectedNul;

  bool Open(TJsonValue container) {
    if (FOpen.size() == TJsonValue::MaxDepth) {
      FError = Located(FText, OffsetBeyondDepth(FText, TJsonValue::MaxDepth),
                       json_messages::NestedTooDeep(TJsonValue::MaxDepth), FSplices);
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

  // The literal's string, the long one taken out of the text in its place.
  std::string TakeLiteral(std::string& read) {
    const bool spliced = FNextSplice < FSplices.size() && FSplices[FNextSplice].Index == FLiterals;
    ++FLiterals;
    if (spliced) return std::move(*FSplices[FNextSplice++].Text);
    return std::move(read);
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
  TSplices FSplices;
  std::size_t FNextSplice = 0;
  std::size_t FLiterals = 0;  // string literals read so far
  std::size_t FCursor = 0;
  std::vector<TJsonValue> FOpen;
  std::vector<std::string> FKeys;  // the pending member name of each open object
  TJsonValue FResult;
  std::string FError;
};

namespace {

std::optional<TJsonValue> ParseWith(TJsonBuilder& builder, std::string_view text, std::string* error) {
  const bool parsed = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder) &&
                      builder.RefuseNulByte();
  if (!parsed) {
    if (error != nullptr) *error = builder.Error();
    return std::nullopt;
  }
  return builder.TakeResult();
}

// A string literal of a text: [Begin, End) with its quotes, and how many come before it.
struct TLiteral {
  std::size_t Begin = 0;
  std::size_t End = 0;
  std::size_t Index = 0;
  std::size_t Decoded = 0;  // the length of its string
  std::size_t Size() const { return End - Begin; }
  std::string_view Contents(std::string_view text) const { return text.substr(Begin + 1, Size() - 2); }
};

// The valid string literals of the text at least `minBytes` long, in order, as far as the
// literals are closed.
std::vector<TLiteral> LongLiterals(std::string_view text, std::size_t minBytes) {
  std::vector<TLiteral> literals;
  std::size_t index = 0;
  std::size_t pos = 0;
  while (const void* quote = std::memchr(text.data() + pos, '"', text.size() - pos)) {
    const auto begin = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
    const std::optional<std::size_t> end = json_text::StringLiteralEnd(text, begin);
    if (!end) break;
    TLiteral literal{begin, *end, index++};
    // An invalid literal stays for the lexer to name.
    if (literal.Size() >= minBytes) {
      if (const auto decoded = json_text::DecodedStringLength(literal.Contents(text))) {
        literal.Decoded = *decoded;
        literals.push_back(literal);
      }
    }
    pos = *end;
  }
  return literals;
}

std::size_t TotalSize(const std::vector<TLiteral>& literals) {
  std::size_t total = 0;
  for (const TLiteral& literal : literals) total += literal.Size();
  return total;
}

}  // namespace

std::optional<TJsonValue> TJsonValue::TryParse(std::string_view text, std::string* error) {
  TJsonBuilder builder(text);
  return ParseWith(builder, text, error);
}

std::optional<TJsonValue> TJsonValue::TryParseTaking(std::string&& text, std::string* error,
                                                     std::size_t inPlaceBytes) {
  std::string owned = std::move(text);
  const std::vector<TLiteral> literals =
      owned.size() < inPlaceBytes ? std::vector<TLiteral>() : LongLiterals(owned, inPlaceBytes);
  // Taken out only where they are most of the text: the rest is copied for the lexer.
  const std::size_t spliced = TotalSize(literals);
  if (literals.empty() || spliced < owned.size() - spliced) return TryParse(owned, error);

  const auto longest = std::max_element(literals.begin(), literals.end(),
                                        [](const TLiteral& a, const TLiteral& b) { return a.Size() < b.Size(); });
  std::vector<std::string> others(literals.size());
  TSplices splices;
  std::string rest;
  rest.reserve(owned.size() - spliced + 2 * literals.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i < literals.size(); ++i) {
    const TLiteral& literal = literals[i];
    std::string& string = &literal == &*longest ? owned : others[i];
    if (&string != &owned) {
      string.resize(literal.Decoded);
      json_text::DecodeString(literal.Contents(owned), string.data());
    }
    rest.append(owned, from, literal.Begin - from);
    splices.push_back({rest.size(), literal.Size() - 2, literal.Index, &string});
    rest.append("\"\"");
    from = literal.End;
  }
  rest.append(owned, from);
  // Last, over the text's beginning, which the rest no longer needs.
  owned.resize(json_text::DecodeString(longest->Contents(owned), owned.data()));
  ReturnUnusedCapacity(owned);

  TJsonBuilder builder(rest, std::move(splices));
  return ParseWith(builder, rest, error);
}

TJsonValue TJsonValue::Parse(std::string_view text) {
  std::string error;
  std::optional<TJsonValue> value = TryParse(text, &error);
  if (!value) throw EJsonError(error);
  return std::move(*value);
}

}  // namespace korvane
