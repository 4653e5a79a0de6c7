#include "platform/data/Digest.h"

#include "platform/data/Hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace korvane {

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("The SHA-256 digest could not be computed");
  return ToHex(digest, size);
}

void WipeSecret(std::string& secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace korvane
