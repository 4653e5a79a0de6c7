#include "platform/rest/HttpText.h"

#include "platform/common/Text.h"
#include "platform/common/Utf8.h"
#include "platform/data/Hex.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

namespace korvane {

namespace {

// Explicit ranges keep the answer independent of the locale. Bytes above 127 fail, so
// PercentEncode escapes each byte of a multi-byte character.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  while (true) {
    const std::size_t percent = text.find('%');
    // Without a further '%', `percent` is npos and substr yields the whole rest, so the tail is in
    // place before the return below.
    decoded.append(text.substr(0, percent));
    if (percent == std::string_view::npos) return decoded;
    // The bounds tests turn an escape cut off by the end of the text, such as "%4", into -1 and so
    // into a failure.
    const int high = percent + 1 < text.size() ? HexDigitValue(text[percent + 1]) : -1;
    const int low = percent + 2 < text.size() ? HexDigitValue(text[percent + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    text.remove_prefix(percent + 3);
  }
}

std::string PercentEncode(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      // The shift needs the unsigned byte: a negative char would index before the table. 0xC3
      // becomes "%C3".
      encoded += Hex[byte >> 4];
      encoded += Hex[byte & 0x0F];
    }
  }
  return encoded;
}

// The segments are views into the caller's text, which must outlive them. "/a//b/" gives "a", "",
// "b", ""; both "/" and an empty target give one empty segment.
std::vector<std::string_view> SplitPath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::vector<std::string_view> segments;
  segments.reserve(8);
  if (!target.empty() && target.front() == '/') target.remove_prefix(1);
  while (true) {
    const auto slash = target.find('/');
    segments.push_back(target.substr(0, slash));
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return segments;
}

std::string ShortestDouble(double value) {
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

TJsonValue JsonNumberFromDouble(double value) {
  // to_chars would write "inf" or "nan" here, which is not JSON number text.
  if (!std::isfinite(value)) return TJsonValue::Null();
  return TJsonValue::Number(ShortestDouble(value));
}

std::optional<double> ParseDouble(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character it can't use, so "1.5x" is caught by comparing
  // `end`. It also accepts "inf" and "nan", hence the isfinite test; "1e999" comes back as a range
  // error.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// The first non-empty entry wins: "dssession=,dssession=A1" gives "A1". The name is compared
// case-sensitively, and only the first '=' splits an entry, so an id may contain more of them.
std::optional<std::string> SessionIdFromPragma(std::string_view pragma) {
  while (!pragma.empty()) {
    const auto comma = pragma.find(',');
    const std::string_view entry = Trim(pragma.substr(0, comma));
    const auto equals = entry.find('=');
    if (equals != std::string_view::npos && Trim(entry.substr(0, equals)) == "dssession") {
      const std::string_view id = Trim(entry.substr(equals + 1));
      if (!id.empty()) return std::string(id);
    }
    // Needed to end the loop: npos + 1 wraps to 0, and the same entry would be read forever.
    if (comma == std::string_view::npos) break;
    pragma.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

std::string SessionPragma(std::string_view sessionId, std::int64_t expiresMs) {
  return "dssession=" + std::string(sessionId) + ",dssessionexpires=" + std::to_string(expiresMs);
}

bool IsValidUtf8(std::string_view text) { return !FindInvalidUtf8(text).has_value(); }

std::string InertMessageText(std::string_view message) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string inert;
  inert.reserve(message.size());
  for (std::size_t pos = 0; pos < message.size();) {
    const auto c = static_cast<unsigned char>(message[pos]);
    const bool markup = c == '<' || c == '>' || c == '&';
    const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    if (markup || control) {
      inert += "\\u00";
      inert += Digits[c >> 4];
      inert += Digits[c & 0xF];
      ++pos;
    } else if (c < 0x80) {
      inert += static_cast<char>(c);
      ++pos;
    } else if (const auto point = DecodeUtf8(message, pos)) {
      inert.append(message.substr(pos, point->Length));
      pos += point->Length;
    } else {
      inert += "\xEF\xBF\xBD";  // U+FFFD
      // Moving on by a single byte lets decoding pick up again at the next valid character.
      ++pos;
    }
  }
  return inert;
}

std::string_view StandardReasonPhrase(int status) {
  static constexpr std::pair<int, std::string_view> Phrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {411, "Length Required"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {422, "Unprocessable Entity"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  for (const auto& [code, phrase] : Phrases)
    if (code == status) return phrase;
  // Codes not in the table get a general phrase by range: 418 gives "Bad Request", 599 "Internal
  // Server Error".
  return status < 500 ? "Bad Request" : "Internal Server Error";
}

}  // namespace korvane
