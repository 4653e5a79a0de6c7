/*
 * Draws bytes from OpenSSL's random generator and writes them as hexadecimal, plain or in UUID
 * form; a failed draw throws, so the zero-filled buffer never becomes an identifier.
 */
#include "tools/traceability-sandbox/lib/RandomId.h"
#include "platform/data/Hex.h"

#include <vector>

#include <openssl/rand.h>

#include "tools/traceability-sandbox/lib/Messages.h"
#include "tools/traceability-sandbox/lib/SandboxError.h"

namespace korvane::sandbox {
namespace {

std::vector<unsigned char> RandomBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw ESandboxError(std::string(MsgRandomSourceFailed));
  return bytes;
}

}  // namespace

std::string RandomHex(std::size_t bytes) {
  const auto random = RandomBytes(bytes);
  return ToHex(random.data(), random.size());
}

std::string RandomUuid() {
  auto bytes = RandomBytes(16);
  // Replaces the high half of the byte: 0xab becomes 0x4b, so the third group starts with 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  // Sets the top two bits to 10: 0xff becomes 0xbf.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  const std::string hex = ToHex(bytes.data(), bytes.size());
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20);
}

}  // namespace korvane::sandbox
