// The decoding of outside text into UTF-8 (platform/common/TextDecoding.h): a
// configuration file's bytes with or without a byte-order mark, UTF-16 of either order,
// Windows-1252. Whatever the bytes, the result is valid UTF-8; valid UTF-8 passes
// unchanged; UTF-16 written here from valid UTF-8 reads back as that text; Windows-1252
// turns each byte into one character.

#include "platform/common/TextDecoding.h"
#include "fuzz/FuzzSupport.h"
#include "platform/common/Utf8.h"

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

std::string Utf16Of(std::string_view utf8, bool bigEndian) {
  std::string out;
  const auto unit = [&](std::uint32_t u) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto point = DecodeUtf8(utf8, pos);
    pos += point->Length;
    if (point->Value < 0x10000) {
      unit(point->Value);
    } else {
      unit(0xD800 + ((point->Value - 0x10000) >> 10));
      unit(0xDC00 + ((point->Value - 0x10000) & 0x3FF));
    }
  }
  return out;
}

void RequireUtf8(const std::string& decoded, std::string_view from, std::string_view how) {
  if (!fuzz::IsUtf8(decoded)) Mismatch(std::string(how) + " wrote text that is not UTF-8", from, decoded);
}

std::size_t Characters(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::Text(data, size);
  RequireUtf8(TextFileToUtf8(bytes), bytes, "TextFileToUtf8");
  RequireUtf8(Utf16ToUtf8(bytes, TByteOrder::LittleEndian), bytes, "Utf16ToUtf8 (little-endian)");
  RequireUtf8(Utf16ToUtf8(bytes, TByteOrder::BigEndian), bytes, "Utf16ToUtf8 (big-endian)");
  const std::string latin = Windows1252ToUtf8(bytes);
  RequireUtf8(latin, bytes, "Windows1252ToUtf8");
  if (Characters(latin) != bytes.size()) Mismatch("Windows-1252 did not give one character per byte", bytes, latin);
  RequireUtf8(Utf8OrWindows1252(bytes), bytes, "Utf8OrWindows1252");

  if (!fuzz::IsUtf8(bytes)) return 0;
  if (Utf8OrWindows1252(bytes) != bytes) Mismatch("valid UTF-8 was changed", bytes);
  if (TextFileToUtf8("\xEF\xBB\xBF" + std::string(bytes)) != bytes) Mismatch("the UTF-8 mark was not dropped", bytes);
  for (const bool bigEndian : {false, true}) {
    const std::string utf16 = Utf16Of(bytes, bigEndian);
    if (Utf16ToUtf8(utf16, bigEndian ? TByteOrder::BigEndian : TByteOrder::LittleEndian) != bytes)
      Mismatch("UTF-16 does not read back", bytes, utf16);
    const std::string marked = (bigEndian ? "\xFE\xFF" : "\xFF\xFE") + utf16;
    if (TextFileToUtf8(marked) != bytes) Mismatch("UTF-16 with its mark does not read back", bytes, marked);
  }
  return 0;
}
