// Compact JSON text of a TJsonValue, in UTF-8 or in plain ASCII.

#include "platform/common/Utf8.h"
#include "platform/json/JsonMessages.h"
#include "platform/json/JsonText.h"
#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace korvane {

namespace {

// Utf8 writes a string's UTF-8 as it is, trusting it was checked when made; CheckedUtf8
// the same, checking each sequence as it passes; Ascii escapes everything above 0x7F.
enum class TEscape { Utf8, CheckedUtf8, Ascii };

constexpr char HexDigits[] = "0123456789abcdef";

using TOut = TJsonTextOut;

template <class TOutput>
void AppendUnicodeEscape(TOutput& out, std::uint32_t unit) {
  out += std::string_view("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out += HexDigits[(unit >> shift) & 0xF];
}

template <class TOutput>
void AppendCodePointEscape(TOutput& out, std::uint32_t codePoint) {
  if (codePoint < 0x10000) {
    AppendUnicodeEscape(out, codePoint);
    return;
  }
  const std::uint32_t offset = codePoint - 0x10000;
  AppendUnicodeEscape(out, 0xD800 + (offset >> 10));
  AppendUnicodeEscape(out, 0xDC00 + (offset & 0x3FF));
}

// The two-character escapes of the UTF-8 form, or 0 where a control character has none.
char ShortEscape(unsigned char c) {
  switch (c) {
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}

// Whether the scan stops at the byte: for an escape, or for a sequence to check.
bool NeedsEscape(unsigned char c, TEscape escape) {
  return c < 0x20 || c == '"' || c == '\\' || (escape != TEscape::Utf8 && c > 0x7F);
}

// Writes the escape for text[pos] and returns the number of bytes it stands for.
std::size_t AppendEscape(TOut& out, std::string_view text, std::size_t pos, TEscape escape) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
    return 1;
  }
  if (c < 0x20) {
    const char shortForm = ShortEscape(c);
    if (escape != TEscape::Ascii && shortForm != 0) {
      out += '\\';
      out += shortForm;
    } else {
      AppendUnicodeEscape(out, c);
    }
    return 1;
  }
  // Outside the checked form strings are checked for UTF-8 when they are made, so this only
  // guards against misuse there.
  const auto point = DecodeUtf8(text, pos);
  if (!point) throw EJsonError(json_messages::NotUtf8("String", pos));
  if (escape == TEscape::CheckedUtf8) out += text.substr(pos, point->Length);
  else AppendCodePointEscape(out, point->Value);
  return point->Length;
}

// Whether any of the eight bytes of `word` needs an escape: below 0x20, '"' or '\\', and
// outside the plain UTF-8 form anything above 0x7F. Each test is exact for a whole word (no false alarm
// from a neighbouring byte), so a clean word is copied as it is.
bool WordNeedsEscape(std::uint64_t word, TEscape escape) {
  constexpr std::uint64_t Ones = 0x0101010101010101ULL;
  constexpr std::uint64_t High = 0x8080808080808080ULL;
  const auto hasZero = [](std::uint64_t v) { return ((v - Ones) & ~v & High) != 0; };
  const bool below0x20 = ((word - Ones * 0x20) & ~word & High) != 0;
  const bool special = hasZero(word ^ (Ones * '"')) || hasZero(word ^ (Ones * '\\'));
  return below0x20 || special || (escape != TEscape::Utf8 && (word & High) != 0);
}

// The first byte from `pos` on that needs an escape, or the text's size.
std::size_t NextEscape(std::string_view text, std::size_t pos, TEscape escape) {
  for (; pos + sizeof(std::uint64_t) <= text.size(); pos += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    if (WordNeedsEscape(word, escape)) break;
  }
  while (pos < text.size() && !NeedsEscape(static_cast<unsigned char>(text[pos]), escape)) ++pos;
  return pos;
}

// A string that needs no escape and fits the room at the end of the text, copied there in
// words as they are checked; false, with nothing written, for any other.
bool AppendPlainString(TOut& out, std::string_view text, TEscape escape) {
  char* const room = out.RoomFor(text.size() + 2);
  if (room == nullptr) return false;
  std::size_t pos = 0;
  for (; pos + sizeof(std::uint64_t) <= text.size(); pos += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    if (WordNeedsEscape(word, escape)) return false;
    std::memcpy(room + 1 + pos, &word, sizeof word);
  }
  for (; pos < text.size(); ++pos) {
    if (NeedsEscape(static_cast<unsigned char>(text[pos]), escape)) return false;
    room[1 + pos] = text[pos];
  }
  room[0] = '"';
  room[1 + text.size()] = '"';
  out.Commit(text.size() + 2);
  return true;
}

void AppendString(TOut& out, std::string_view text, TEscape escape) {
  if (AppendPlainString(out, text, escape)) return;
  out += '"';
  std::size_t runStart = 0;
  while (true) {
    const std::size_t pos = NextEscape(text, runStart, escape);
    out += text.substr(runStart, pos - runStart);
    if (pos == text.size()) break;
    runStart = pos + AppendEscape(out, text, pos, escape);
  }
  out += '"';
}

// Writes without recursion: one frame per open array or object, walking its items or
// members from first to last.
class TJsonWriter {
public:
  TJsonWriter(TEscape escape, TOut& out) : FEscape(escape), FOut(out) {}

  void Write(const TJsonValue& root) {
    const TJsonValue* next = &root;
    while (next != nullptr) {
      Open(*next);
      next = NextChild();
    }
  }

private:
  struct TFrame {
    const TJsonValue* FItem = nullptr;  // of an array: the next item and the end
    const TJsonValue* FItemsEnd = nullptr;
    const TJsonValue::TMember* FMember = nullptr;  // of an object: the next member and the end
    const TJsonValue::TMember* FMembersEnd = nullptr;
    bool FFirst = true;
    bool FArray = true;
  };

  void Open(const TJsonValue& value) {
    switch (value.Kind()) {
      case TJsonValue::TKind::Null: FOut += std::string_view("null"); break;
      case TJsonValue::TKind::Boolean: FOut += std::string_view(value.AsBoolean() ? "true" : "false"); break;
      case TJsonValue::TKind::Number: FOut += value.NumberText(); break;
      case TJsonValue::TKind::String: AppendString(FOut, value.AsString(), FEscape); break;
      case TJsonValue::TKind::Array: {
        FOut += '[';
        const std::vector<TJsonValue>& items = value.Items();
        FStack.push_back({items.data(), items.data() + items.size(), nullptr, nullptr, true, true});
        break;
      }
      case TJsonValue::TKind::Object: {
        FOut += '{';
        const std::vector<TJsonValue::TMember>& members = value.Members();
        FStack.push_back({nullptr, nullptr, members.data(), members.data() + members.size(), true, false});
        break;
      }
    }
  }

  // Closes finished containers and returns the next value to write, or nullptr at the end.
  const TJsonValue* NextChild() {
    while (!FStack.empty()) {
      TFrame& top = FStack.back();
      if (top.FArray ? top.FItem == top.FItemsEnd : top.FMember == top.FMembersEnd) {
        FOut += top.FArray ? ']' : '}';
        FStack.pop_back();
        continue;
      }
      if (!top.FFirst) FOut += ',';
      top.FFirst = false;
      if (top.FArray) return top.FItem++;
      const TJsonValue::TMember& member = *top.FMember++;
      AppendString(FOut, member.first, FEscape);
      FOut += ':';
      return &member.second;
    }
    return nullptr;
  }

  TEscape FEscape;
  TOut& FOut;
  std::vector<TFrame> FStack;
};

}  // namespace

// ---- the text written ---------------------------------------------------------------------

// A new block's room, its pages made present at once: a block is about to be written whole,
// and one call for all its pages costs far less than a fault for each. Where the system
// cannot, the pages come one fault at a time as before.
void NewBlock(std::string& block) {
  block.reserve(TTextBlocks::BlockBytes);
#if defined(MADV_POPULATE_WRITE)
  const auto pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(block.data()) + pageBytes - 1) / pageBytes * pageBytes;
  const auto end = (reinterpret_cast<std::uintptr_t>(block.data()) + TTextBlocks::BlockBytes) / pageBytes * pageBytes;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

TTextBlocks::TTextBlocks(std::string text) {
  if (!text.empty()) FBlocks.push_back(std::move(text));
}

std::size_t TTextBlocks::Size() const {
  std::size_t size = 0;
  for (const std::string& block : FBlocks) size += block.size();
  return size;
}

std::string TTextBlocks::Joined(std::string_view head, std::string_view tail) && {
  std::string text;
  text.reserve(head.size() + Size() + tail.size());
  text += head;
  for (std::string& block : FBlocks) {
    text += block;
    std::string().swap(block);
  }
  FBlocks.clear();
  text += tail;
  return text;
}

TJsonTextOut::TJsonTextOut(std::string& text) : FText(&text) { Point(text, text.size()); }

// A block the writer begins starts small and grows like a string up to its full size, so
// that a short text (a remote call's few arguments) costs no whole block; a block begun
// because the one before is full is made whole at once.
namespace {

constexpr std::size_t FirstBlockRoomBytes = 4096;

std::size_t GrownBlockRoom(std::size_t room, std::size_t needed) {
  return std::min(TTextBlocks::BlockBytes, std::max(room + room / 2, needed));
}

}  // namespace

TJsonTextOut::TJsonTextOut(TTextBlocks& blocks) : FBlocks(&blocks) {
  std::vector<std::string>& list = blocks.FBlocks;
  if (list.empty() || list.back().size() >= TTextBlocks::BlockBytes) list.emplace_back();
  FBefore = blocks.Size() - list.back().size();
  const std::size_t used = list.back().size();
  list.back().resize(GrownBlockRoom(used, used + FirstBlockRoomBytes));
  Point(list.back(), used);
}

TJsonTextOut::~TJsonTextOut() {
  const auto used = static_cast<std::size_t>(FAt - FBegin);
  if (FText) {
    FText->resize(used);
    return;
  }
  std::vector<std::string>& list = FBlocks->FBlocks;
  list.back().resize(used);
  if (used == 0) list.pop_back();
}

void TJsonTextOut::Point(std::string& room, std::size_t used) {
  FBegin = room.data();
  FAt = FBegin + used;
  FEnd = FBegin + room.size();
}

// Half again rather than double: while a string moves to its larger home both are held,
// and a large document should not need three times its size for that moment.
void TJsonTextOut::Grow(std::size_t count) {
  const auto used = static_cast<std::size_t>(FAt - FBegin);
  if (FText) {
    FText->resize(std::max(FText->size() + FText->size() / 2, used + count + 256));
    Point(*FText, used);
    return;
  }
  std::vector<std::string>& list = FBlocks->FBlocks;
  if (list.back().size() < TTextBlocks::BlockBytes) {
    list.back().resize(GrownBlockRoom(list.back().size(), used + count + 256));
    Point(list.back(), used);
    return;
  }
  FBefore += list.back().size();
  NewBlock(list.emplace_back());
  list.back().resize(TTextBlocks::BlockBytes);
  Point(list.back(), 0);
}

TJsonTextOut& TJsonTextOut::AppendAcross(std::string_view text) {
  if (FText) Grow(text.size());
  while (!text.empty()) {
    if (FAt == FEnd) Grow(text.size());
    const std::size_t part = std::min(text.size(), static_cast<std::size_t>(FEnd - FAt));
    std::memcpy(FAt, text.data(), part);
    FAt += part;
    text.remove_prefix(part);
  }
  return *this;
}

void TJsonTextOut::RewindTo(std::size_t written) {
  if (FBlocks) {
    std::vector<std::string>& list = FBlocks->FBlocks;
    while (written < FBefore) {
      list.pop_back();
      FBefore -= list.back().size();
      Point(list.back(), list.back().size());
    }
  }
  FAt = FBegin + (written - FBefore);
}

std::string TJsonValue::ToString() const {
  std::string out;
  AppendTo(out);
  return out;
}

void TJsonValue::AppendTo(std::string& out) const {
  TOut text(out);
  TJsonWriter(TEscape::Utf8, text).Write(*this);
}

std::string TJsonValue::ToAsciiString() const {
  std::string out;
  {
    TOut text(out);
    TJsonWriter(TEscape::Ascii, text).Write(*this);
  }
  return out;
}

// ---- texts in the writer's form -----------------------------------------------------------

namespace {

bool IsWrittenControlEscape(std::string_view hex) {
  const auto digit = [](char c) -> int {
    for (int i = 0; i < 16; ++i)
      if (HexDigits[i] == c) return i;
    return -1;
  };
  if (hex.size() < 4 || hex[0] != '0' || hex[1] != '0') return false;
  const int high = digit(hex[2]);
  const int low = digit(hex[3]);
  if (high < 0 || high > 1 || low < 0) return false;
  return ShortEscape(static_cast<unsigned char>(high * 16 + low)) == 0;
}

// The offset just past the closing quote of the string literal in the writer's form whose
// opening quote is at text[pos], or std::nullopt. The text is known to be UTF-8.
std::optional<std::size_t> WrittenStringEnd(std::string_view text, std::size_t pos) {
  ++pos;
  while (pos < text.size()) {
    pos = NextEscape(text, pos, TEscape::Utf8);
    if (pos == text.size()) break;
    const char c = text[pos];
    if (c == '"') return pos + 1;
    if (c != '\\' || pos + 1 == text.size()) return std::nullopt;  // a raw control character
    const char letter = text[pos + 1];
    if (letter == 'u') {
      if (!IsWrittenControlEscape(text.substr(pos + 2, 4))) return std::nullopt;
      pos += 6;
    } else if (letter == '"' || letter == '\\' || letter == 'b' || letter == 'f' || letter == 'n' ||
               letter == 'r' || letter == 't') {
      pos += 2;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The offset past the scalar at text[pos] in the writer's form, or std::nullopt.
std::optional<std::size_t> WrittenScalarEnd(std::string_view text, std::size_t pos) {
  const char c = text[pos];
  if (c == '"') return WrittenStringEnd(text, pos);
  for (const std::string_view word : {std::string_view("null"), std::string_view("true"), std::string_view("false")})
    if (text.substr(pos, word.size()) == word) return pos + word.size();
  const std::size_t length = json_text::NumberLength(text.substr(pos));
  if (length == 0 || !json_text::IsReadableNumber(text.substr(pos, length))) return std::nullopt;
  return pos + length;
}

}  // namespace

std::optional<std::size_t> WrittenFormArrayItems(std::string_view text) {
  if (!text.starts_with('[') || FindInvalidUtf8(text)) return std::nullopt;
  std::vector<char> open;  // the closing bracket of each open container
  std::size_t items = 0;
  std::size_t pos = 0;
  const auto at = [&](char c) { return pos < text.size() && text[pos] == c; };
  for (;;) {
    // A value at pos, in an object after its member's name and colon.
    if (!open.empty() && open.back() == '}') {
      const std::optional<std::size_t> nameEnd = at('"') ? WrittenStringEnd(text, pos) : std::nullopt;
      if (!nameEnd) return std::nullopt;
      pos = *nameEnd;
      if (!at(':')) return std::nullopt;
      ++pos;
    }
    if (pos >= text.size()) return std::nullopt;
    if (open.size() == 1) ++items;
    if (at('[') || at('{')) {
      if (open.size() >= TJsonValue::MaxDepth) return std::nullopt;
      open.push_back(at('[') ? ']' : '}');
      ++pos;
      if (!at(open.back())) continue;  // its first value
    } else {
      const std::optional<std::size_t> end = WrittenScalarEnd(text, pos);
      if (!end) return std::nullopt;
      pos = *end;
    }
    // After a value, or an empty container's opening: the closings, then a comma before the
    // next value.
    for (;;) {
      if (open.empty()) return pos == text.size() ? std::optional(items) : std::nullopt;
      if (at(open.back())) {
        ++pos;
        open.pop_back();
      } else if (at(',')) {
        ++pos;
        break;
      } else {
        return std::nullopt;
      }
    }
  }
}

namespace {

// The first byte from `pos` on that the ASCII form writes otherwise: a backslash (an escape
// that may have another form) or a byte above 0x7F.
std::size_t NextToTranslate(std::string_view text, std::size_t pos) {
  constexpr std::uint64_t Ones = 0x0101010101010101ULL;
  constexpr std::uint64_t High = 0x8080808080808080ULL;
  for (; pos + sizeof(std::uint64_t) <= text.size(); pos += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    const std::uint64_t backslashes = word ^ (Ones * '\\');
    if (((backslashes - Ones) & ~backslashes & High) != 0 || (word & High) != 0) break;
  }
  while (pos < text.size() && text[pos] != '\\' && static_cast<unsigned char>(text[pos]) <= 0x7F) ++pos;
  return pos;
}

// The control character of a short escape's letter ('n' for a line feed), or 0.
char ControlOfShortEscape(char letter) {
  for (const char control : {'\b', '\f', '\n', '\r', '\t'})
    if (ShortEscape(static_cast<unsigned char>(control)) == letter) return control;
  return 0;
}

// What the ASCII form makes of the escape or the character at text[pos] (a backslash or a
// byte above 0x7F): the bytes read there and those written for them.
struct TTranslation {
  std::size_t Read;
  std::size_t Written;
};

TTranslation TranslationAt(std::string_view text, std::size_t pos) {
  if (text[pos] == '\\') {
    const char letter = pos + 1 < text.size() ? text[pos + 1] : '\0';
    if (ControlOfShortEscape(letter) != 0) return {2, 6};
    return letter == 'u' ? TTranslation{6, 6} : TTranslation{2, 2};
  }
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead >= 0xF0) return {4, 12};  // a surrogate pair
  return {lead >= 0xE0 ? std::size_t{3} : std::size_t{2}, 6};
}

// Writes at a place known to have the room.
struct TPlaceOut {
  char* At;
  TPlaceOut& operator+=(char c) {
    *At++ = c;
    return *this;
  }
  TPlaceOut& operator+=(std::string_view text) {
    std::memcpy(At, text.data(), text.size());
    At += text.size();
    return *this;
  }
};

}  // namespace

// Two passes: the length first, so the form is written once into its own room (it is as large
// as a stage payload, and a string growing to it would move it several times).
std::string AsciiOfWrittenForm(std::string_view text) {
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t next = NextToTranslate(text, pos);
    length += next - pos;
    if (next == text.size()) break;
    const TTranslation translation = TranslationAt(text, next);
    length += translation.Written;
    pos = next + translation.Read;
  }
  std::string ascii(length, '\0');
  TPlaceOut out{ascii.data()};
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t next = NextToTranslate(text, pos);
    out += text.substr(pos, next - pos);
    if (next == text.size()) break;
    const TTranslation translation = TranslationAt(text, next);
    if (text[next] == '\\') {
      if (const char control = ControlOfShortEscape(text[next + 1]))
        AppendUnicodeEscape(out, static_cast<unsigned char>(control));
      else
        out += text.substr(next, translation.Read);
    } else {
      const std::optional<TCodePoint> point = DecodeUtf8(text, next);
      if (!point || point->Length != translation.Read) throw EJsonError(json_messages::NotUtf8("String", next));
      AppendCodePointEscape(out, point->Value);
    }
    pos = next + translation.Read;
  }
  return ascii;
}

std::string TJsonStreamWriter::KeyText(std::string_view name) {
  TJsonValue::RequireUtf8(name, "Member name");
  std::string text;
  {
    TOut out(text);
    AppendString(out, name, TEscape::Utf8);
    out += ':';
  }
  return text;
}

// Checked while it is written, in one pass; text that is not UTF-8 leaves nothing written.
void TJsonStreamWriter::String(std::string_view utf8) {
  const std::size_t written = FOut.Written();
  const bool afterKey = FAfterKey;
  const bool first = !FFirst.empty() && FFirst.back();
  Separate();
  try {
    AppendString(FOut, utf8, TEscape::CheckedUtf8);
  } catch (const EJsonError&) {
    FOut.RewindTo(written);
    FAfterKey = afterKey;
    if (!FFirst.empty()) FFirst.back() = first;
    throw;
  }
}

void TJsonStreamWriter::Value(const TJsonValue& value) {
  Separate();
  TJsonWriter(TEscape::Utf8, FOut).Write(value);
}

}  // namespace korvane
