#pragma once
// Base64 (RFC 4648, standard alphabet, with padding): how blob values travel in JSON.

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

std::string Base64Encode(std::string_view bytes);
// The bytes, or std::nullopt for text that is not canonical padded base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace korvane
