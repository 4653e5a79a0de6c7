#pragma once
// Bytes from outside (a configuration file, an HTTP answer) turned into UTF-8 text, the
// form every string of the program is kept in.

#include <string>
#include <string_view>

namespace korvane {

// Each byte as its Windows-1252 character.
std::string Windows1252ToUtf8(std::string_view bytes);
enum class TByteOrder { LittleEndian, BigEndian };
// UTF-16 code units in that byte order as UTF-8; a lone surrogate or a trailing odd byte
// becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, TByteOrder order);
// The bytes as they are when they are valid UTF-8, else read as Windows-1252.
std::string Utf8OrWindows1252(std::string_view bytes);
// A text file's bytes: a byte-order mark (UTF-8, UTF-16 LE or BE) selects the encoding and
// is dropped; without one, UTF-8, or Windows-1252 when the bytes are not valid UTF-8.
std::string TextFileToUtf8(std::string_view bytes);

}  // namespace korvane
