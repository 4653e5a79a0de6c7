#pragma once
// The sandbox's own TLS certificate: a self-signed certificate for localhost, 127.0.0.1 and
// ::1, made once in the data folder so that a client can trust exactly that file.

#include <filesystem>
#include <string>

namespace korvane::sandbox {

struct TCertificateFiles {
  std::filesystem::path Certificate;
  std::filesystem::path Key;
};

// The data folder's certificate.pem and key.pem, made on first use (the key readable by its
// owner only) and reused while both exist and the certificate has not expired.
// Throws ESandboxError.
TCertificateFiles EnsureSelfSignedCertificate(const std::filesystem::path& dataDir);

// Makes a new key and self-signed certificate and writes them to those files.
void WriteSelfSignedCertificate(const TCertificateFiles& files);

// The text of OpenSSL's pending errors (emptied), or "unknown error".
std::string TakeOpenSslErrors();

}  // namespace korvane::sandbox
