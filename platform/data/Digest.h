#pragma once
// SHA-256 digests as lower-case hexadecimal text, and the wiping of secrets from memory.

#include <string>
#include <string_view>

namespace korvane {

// The SHA-256 of the bytes, 64 hexadecimal digits. Throws std::runtime_error when the
// crypto library fails.
std::string Sha256Hex(std::string_view bytes);
// The SHA-256 of the two texts one after the other (a salt and a secret, say).
std::string Sha256Hex(std::string_view first, std::string_view second);

// Overwrites the text's bytes (in a way the compiler does not optimise away) and empties it.
void WipeSecret(std::string& secret);

}  // namespace korvane
