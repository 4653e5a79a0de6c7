#pragma once
// What every fuzz target shares: the input as text, and the one way a target reports a
// broken promise of the reader it drives. Mismatch prints what differed and aborts, which
// libFuzzer reports as a crash and keeps the input of.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text with every byte outside printable ASCII as \xNN, cut after a few hundred bytes.
std::string Shown(std::string_view text);

// Prints the broken promise and both sides (each Shown), then aborts.
[[noreturn]] void Mismatch(std::string_view what, std::string_view first, std::string_view second = {});

// The text before the first separator; text keeps what follows it (nothing when there is
// no separator).
std::string_view TakeUntil(std::string_view& text, char separator);

// Takes one byte off the front of text (0 when it is empty).
std::uint8_t TakeByte(std::string_view& text);

// Whether the text is entirely valid UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace korvane::fuzz
