#include "platform/data/Digest.h"

#include "platform/data/DataMessages.h"
#include "platform/data/Hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace korvane {

namespace {

// Fetched once: OpenSSL looks the algorithm up on every use of EVP_sha256(), which costs
// more than hashing a short text.
const EVP_MD* Sha256() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (algorithm == nullptr) throw std::runtime_error(std::string(data_messages::NoSha256));
  return algorithm;
}

// One context per thread, made once: making and freeing one for every digest costs more
// than hashing a short text (a call hashes a few: its pool key, its credentials).
EVP_MD_CTX* ThreadContext() {
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                     &EVP_MD_CTX_free);
  return context.get();
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) { return Sha256Hex(bytes, {}); }

std::string Sha256Hex(std::string_view first, std::string_view second) {
  EVP_MD_CTX* context = ThreadContext();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool ok = context && EVP_DigestInit_ex(context, Sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(context, first.data(), first.size()) == 1 &&
                  EVP_DigestUpdate(context, second.data(), second.size()) == 1 &&
                  EVP_DigestFinal_ex(context, digest, &size) == 1;
  // Started again at once, which clears its state: what was hashed (a password, among
  // others) does not stay in the thread's context until the next digest.
  if (context) EVP_DigestInit_ex(context, Sha256(), nullptr);
  if (!ok) throw std::runtime_error(std::string(data_messages::DigestFailed));
  return ToHex(digest, size);
}

void WipeSecret(std::string& secret) {
  // Must precede clear(), after which the size is 0 and nothing would be overwritten.
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace korvane
