// The small text forms of the request path and headers (platform/rest/HttpText.h):
// - PercentDecode and PercentEncode: encoding any bytes decodes back to them, and what
//   decodes, encoded again, decodes to the same bytes;
// - SplitPath: the segments joined with '/' give the path back (without the query);
// - SessionIdFromPragma: an id found is trimmed, non-empty, without ',', and reads back
//   from the Pragma that SessionPragma writes with it;
// - ParseDouble: a double read is finite and reads back from its ShortestDouble text;
// - InertMessageText: always valid UTF-8 without markup or control characters (tab and
//   line breaks aside), and plain messages pass unchanged.
// The first byte chooses the reader; the rest is its input.

#include "fuzz/FuzzSupport.h"
#include "platform/common/Text.h"
#include "platform/rest/HttpText.h"

#include <cmath>

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

void CheckPercentForms(std::string_view text) {
  const std::string encoded = PercentEncode(text);
  if (PercentDecode(encoded) != std::string(text)) Mismatch("PercentEncode does not decode back", text, encoded);
  const auto decoded = PercentDecode(text);
  if (!decoded) return;
  const std::string reencoded = PercentEncode(*decoded);
  if (PercentDecode(reencoded) != *decoded) Mismatch("decoded text, encoded again, decodes otherwise", text, reencoded);
  if (text.find('%') == std::string_view::npos && *decoded != text) Mismatch("text without escapes changed", text, *decoded);
}

void CheckSplitPath(std::string_view target) {
  std::string joined;
  for (const std::string_view segment : SplitPath(target)) {
    joined += '/';
    joined += segment;
  }
  std::string_view path = target.substr(0, target.find('?'));
  if (path.starts_with('/')) path.remove_prefix(1);
  if (std::string_view(joined).substr(1) != path) Mismatch("SplitPath's segments do not join back into the path", target, joined);
}

void CheckPragma(std::string_view pragma) {
  const auto id = SessionIdFromPragma(pragma);
  if (!id) return;
  if (id->empty() || Trim(*id) != *id || id->find(',') != std::string::npos)
    Mismatch("SessionIdFromPragma gave an id that is empty, untrimmed or holds a comma", pragma, *id);
  const std::string written = SessionPragma(*id, 1200000);
  if (SessionIdFromPragma(written) != *id) Mismatch("the id does not read back from SessionPragma", *id, written);
}

void CheckDouble(std::string_view text) {
  const auto value = ParseDouble(text);
  if (!value) return;
  if (!std::isfinite(*value)) Mismatch("ParseDouble gave a number that is not finite", text);
  const std::string shortest = ShortestDouble(*value);
  const auto again = ParseDouble(shortest);
  if (!again || *again != *value || std::signbit(*again) != std::signbit(*value))
    Mismatch("ShortestDouble's text does not read back as the same double", text, shortest);
  if (!JsonNumberFromDouble(*value).IsNumber()) Mismatch("a finite double has no JSON number", text);
}

bool IsInertByte(unsigned char c) {
  const bool markup = c == '<' || c == '>' || c == '&';
  const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
  return !markup && !control;
}

void CheckInert(std::string_view message) {
  const std::string inert = InertMessageText(message);
  if (!IsValidUtf8(inert)) Mismatch("InertMessageText wrote text that is not UTF-8", message, inert);
  for (const char c : inert)
    if (!IsInertByte(static_cast<unsigned char>(c))) Mismatch("InertMessageText let markup or a control through", message, inert);
  bool plain = IsValidUtf8(message);
  for (const char c : message) plain = plain && IsInertByte(static_cast<unsigned char>(c));
  if (plain && inert != message) Mismatch("a plain message was changed", message, inert);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::Text(data, size);
  switch (fuzz::TakeByte(text) % 5) {
    case 0: CheckPercentForms(text); break;
    case 1: CheckSplitPath(text); break;
    case 2: CheckPragma(text); break;
    case 3: CheckDouble(text); break;
    default: CheckInert(text); break;
  }
  return 0;
}
