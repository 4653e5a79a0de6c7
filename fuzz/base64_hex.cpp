// Base64 (platform/data/Base64.h) and hexadecimal (platform/data/Hex.h) text, both ways:
// - decoding refuses what is not canonical, so decoded text encodes back to exactly the
//   same text (hex: the same text in lower case);
// - any bytes encoded decode back to themselves.

#include "fuzz/FuzzSupport.h"
#include "platform/common/Text.h"
#include "platform/data/Base64.h"
#include "platform/data/Hex.h"

using namespace korvane;
using korvane::fuzz::Mismatch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);

  if (const auto bytes = Base64Decode(text); bytes && Base64Encode(*bytes) != text)
    Mismatch("base64 text decodes, but encodes back otherwise", text, Base64Encode(*bytes));
  const std::string base64 = Base64Encode(text);
  if (Base64Decode(base64) != std::string(text)) Mismatch("encoded bytes do not decode back from base64", text, base64);

  if (const auto bytes = FromHex(text); bytes && ToHex(*bytes) != Lower(text))
    Mismatch("hex text decodes, but encodes back otherwise", text, ToHex(*bytes));
  const std::string hex = ToHex(text);
  if (FromHex(hex) != std::string(text)) Mismatch("encoded bytes do not decode back from hex", text, hex);
  if (FromHex(Upper(hex)) != std::string(text)) Mismatch("upper-case hex does not decode back", text, hex);
  return 0;
}
