/*
 * Turns bytes of several encodings into UTF-8 by taking out code points one at a time and writing
 * each through AppendUtf8. TextFileToUtf8 picks the decoder from the byte-order mark and passes on
 * the bytes after it; text without a UTF-16 mark goes through Utf8OrWindows1252.
 */
#include "platform/common/TextDecoding.h"

#include "platform/common/Utf8.h"

#include <array>
#include <cstdint>

namespace korvane {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// 0x80 to 0x9F; the five bytes Windows-1252 leaves undefined keep their own code points.
constexpr std::array<char32_t, 32> Windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Expects a code point up to 0x10FFFF that is no surrogate, and does not check; Utf16ToUtf8
// replaces lone surrogates before calling. U+20AC takes the three-byte branch and becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool StartsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

}  // namespace

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  // A first estimate only: a byte from 0x80 up becomes two or three bytes, and the string then
  // grows.
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(out, byte >= 0x80 && byte <= 0x9F ? Windows1252High[byte - 0x80] : char32_t{byte});
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, TByteOrder order) {
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return order == TByteOrder::BigEndian ? char32_t(first << 8 | second) : char32_t(second << 8 | first);
  };
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    // A pair needs four bytes, hence the test of i + 3.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
        // U+1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Only the lone surrogate is replaced; the unit after it is read on its own in the next round.
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? Replacement : u);
  }
  if (i < bytes.size()) AppendUtf8(out, Replacement);
  return out;
}

std::string Utf8OrWindows1252(std::string_view bytes) {
  // One invalid sequence switches the whole text to Windows-1252, so a valid "é" (C3 A9) elsewhere
  // in it then comes out as "Ã©".
  if (!FindInvalidUtf8(bytes)) return std::string(bytes);
  return Windows1252ToUtf8(bytes);
}

std::string TextFileToUtf8(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return Utf8OrWindows1252(bytes.substr(3));
  if (StartsWith(bytes, "\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), TByteOrder::LittleEndian);
  if (StartsWith(bytes, "\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), TByteOrder::BigEndian);
  return Utf8OrWindows1252(bytes);
}

}  // namespace korvane
