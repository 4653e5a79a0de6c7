#pragma once
// Unguessable identifiers from the system's cryptographic random source.

#include <cstddef>
#include <string>

namespace korvane::sandbox {

// 2 × bytes lower-case hexadecimal digits.
std::string RandomHex(std::size_t bytes);
// A random (version 4) UUID in its 36-character text form.
std::string RandomUuid();

}  // namespace korvane::sandbox
