#pragma once
// Small text forms of the HTTP protocol: percent-encoding of path segments, numbers as
// remote arguments and results, the Pragma session header and standard reason phrases.

#include "platform/json/JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Strict percent-decoding of one path segment: every '%' must be followed by two hex
// digits; '+' stays '+'. std::nullopt for a malformed escape.
std::optional<std::string> PercentDecode(std::string_view text);
// Encodes everything except the unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string PercentEncode(std::string_view text);

// The raw path of a request target split at '/', without the query; empty segments kept.
std::vector<std::string_view> SplitPath(std::string_view target);

// A double in its shortest round-trip form with '.', e.g. "0.1", "1e+21", "-3".
std::string ShortestDouble(double value);
// The JSON number of a double; null for NaN and infinities, which JSON cannot carry.
TJsonValue JsonNumberFromDouble(double value);
// The whole text as a finite double, or std::nullopt. (Whole numbers: ParseInteger of
// platform/common/Text.h.)
std::optional<double> ParseDouble(std::string_view text);

// The value of the "dssession" entry of a Pragma header ("dssession=ID,dssessionexpires=N").
std::optional<std::string> SessionIdFromPragma(std::string_view pragma);
std::string SessionPragma(std::string_view sessionId, std::int64_t expiresMs);

// A message made inert for a body whose content type says JSON but which holds plain text
// (the error-reply convention): '<', '>', '&' and control characters other than tab and
// line breaks become JSON's \u escapes, and bytes that are not UTF-8 become U+FFFD, so
// that no text a caller sent can be read as markup or script. Plain messages pass as
// they are.
std::string InertMessageText(std::string_view message);
// Whether the text is entirely valid UTF-8.
bool IsValidUtf8(std::string_view text);

// The standard reason phrase of a status code ("Not Found").
std::string_view StandardReasonPhrase(int status);

}  // namespace korvane
