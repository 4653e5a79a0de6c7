/*
 * Makes a P-256 key and a certificate signed with it, and keeps both as PEM files in the data
 * folder. EnsureSelfSignedCertificate returns the existing pair while it is usable and otherwise
 * has WriteSelfSignedCertificate make and write a new one. Both objects are complete in memory
 * before the first file is touched. A failing OpenSSL step empties the library's error queue into
 * the text of an ESandboxError.
 */
#include "tools/traceability-sandbox/lib/Certificate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tools/traceability-sandbox/lib/Messages.h"
#include "tools/traceability-sandbox/lib/SandboxError.h"

namespace korvane::sandbox {
namespace {

constexpr long ValidDays = 825;
constexpr const char* SubjectAltNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

// The free function is part of the type, so the pointers carry no deleter state, and the result
// that BIO_free returns is dropped.
template <auto Free>
struct TOpenSslDeleter {
  template <class T>
  void operator()(T* pointer) const { Free(pointer); }
};
using TKeyPtr = std::unique_ptr<EVP_PKEY, TOpenSslDeleter<EVP_PKEY_free>>;
using TCertPtr = std::unique_ptr<X509, TOpenSslDeleter<X509_free>>;
using TBioPtr = std::unique_ptr<BIO, TOpenSslDeleter<BIO_free>>;
using TBigNumPtr = std::unique_ptr<BIGNUM, TOpenSslDeleter<BN_free>>;
using TExtensionPtr = std::unique_ptr<X509_EXTENSION, TOpenSslDeleter<X509_EXTENSION_free>>;

[[noreturn]] void FailOpenSsl(std::string_view what) {
  throw ESandboxError(MsgCertificateNotMade(what, TakeOpenSslErrors()));
}

// For OpenSSL calls that return exactly 1 on success; 0 and negative results both throw.
void Check(int result, std::string_view what) {
  if (result != 1) FailOpenSsl(what);
}

TKeyPtr MakeKey() {
  TKeyPtr key(EVP_EC_gen("P-256"));
  if (!key) FailOpenSsl("key");
  return key;
}

void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is passed as issuer and as subject, because it signs itself; the key
  // identifiers are worked out from it, so its public key must already be set.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  TExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  if (!extension) FailOpenSsl(OBJ_nid2sn(nid));
  // X509_add_ext stores a copy, so the local extension is still freed here; -1 appends it.
  Check(X509_add_ext(cert, extension.get(), -1), "extension");
}

void SetRandomSerial(X509* cert) {
  TBigNumPtr serial(BN_new());
  // At most 127 random bits keep the serial positive and within 16 bytes, under the 20 that X.509
  // allows.
  if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) FailOpenSsl("serial");
  if (!BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert))) FailOpenSsl("serial");
}

TCertPtr MakeCertificate(EVP_PKEY* key) {
  TCertPtr cert(X509_new());
  if (!cert) FailOpenSsl("certificate");
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  Check(X509_set_version(cert.get(), 2), "version");
  SetRandomSerial(cert.get());
  // Both times count from now: a certificate made at 12:00 is valid from 11:00, so a client whose
  // clock runs a little behind still accepts it.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), ValidDays * 24 * 3600))
    FailOpenSsl("validity");
  Check(X509_set_pubkey(cert.get(), key), "public key");
  // The name belongs to the certificate, so the entries below change it in place. The issuer is
  // set from a copy and must therefore follow them.
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto text = [](const char* value) { return reinterpret_cast<const unsigned char*>(value); };
  Check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, text("Korvane traceability sandbox"), -1, -1, 0), "name");
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, text("localhost"), -1, -1, 0), "name");
  Check(X509_set_issuer_name(cert.get(), name), "issuer");
  // The certificate is its own trust anchor, so it is marked as a CA as "openssl req -x509" does.
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  // Takes its value from the subject key identifier, which must therefore be added first.
  AddExtension(cert.get(), NID_authority_key_identifier, "keyid:always");
  AddExtension(cert.get(), NID_subject_alt_name, SubjectAltNames);
  // Signing comes last because the signature covers everything set above. It returns the
  // signature's size, not 1, so Check does not fit.
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) FailOpenSsl("signature");
  return cert;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The data stays in the BIO and has no terminating zero, so it is copied by size before the
  // caller frees the BIO.
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string KeyPem(EVP_PKEY* key) {
  TBioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted and the file mode alone restricts who
  // can read it.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    FailOpenSsl("key file");
  return BioText(bio.get());
}

std::string CertificatePem(X509* cert) {
  TBioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) FailOpenSsl("certificate file");
  return BioText(bio.get());
}

// Writes through a temporary file and a rename, so a reader never sees half a file; the
// file gets the given mode from its creation on.
void WriteFileAtomically(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw ESandboxError(MsgCannotWrite(temporary.string(), std::strerror(errno)));
  // The mode given to open applies only to a new file and is cut by the umask; fchmod sets it
  // exactly, also on a leftover temporary file. A short write counts as failure.
  bool written = ::fchmod(fd, mode) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int writeError = errno;
  // close stands first in the condition so that the descriptor is closed even when writing failed.
  written = ::close(fd) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = written ? errno : writeError;
    std::remove(temporary.c_str());
    throw ESandboxError(MsgCannotWrite(path.string(), std::strerror(error)));
  }
}

bool IsUsableCertificate(const std::filesystem::path& file) {
  TBioPtr bio(BIO_new_file(file.c_str(), "r"));
  if (!bio) return false;
  TCertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  // A failed parse leaves errors queued, which would otherwise turn up in the message of a later
  // failure.
  ERR_clear_error();
  // The comparison gives 0 when the date cannot be read, so such a certificate counts as unusable,
  // like an expired one.
  return cert && X509_cmp_current_time(X509_get0_notAfter(cert.get())) > 0;
}

}  // namespace

std::string TakeOpenSslErrors() {
  std::string text;
  // ERR_get_error removes the oldest error and returns 0 once the queue is empty, so the texts
  // come in the order they arose.
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? std::string(MsgUnknownOpenSslError) : text;
}

void WriteSelfSignedCertificate(const TCertificateFiles& files) {
  const TKeyPtr key = MakeKey();
  const TCertPtr cert = MakeCertificate(key.get());
  // The key goes first: if the first run stops between the two writes, no certificate exists and
  // the next call to EnsureSelfSignedCertificate makes both again.
  WriteFileAtomically(files.Key, KeyPem(key.get()), 0600);
  WriteFileAtomically(files.Certificate, CertificatePem(cert.get()), 0644);
}

TCertificateFiles EnsureSelfSignedCertificate(const std::filesystem::path& dataDir) {
  TCertificateFiles files{dataDir / "certificate.pem", dataDir / "key.pem"};
  std::error_code error;
  // With the error code, a path that cannot be examined counts as absent instead of throwing. The
  // folder is not created here, so a missing one shows up as a write error.
  if (std::filesystem::exists(files.Key, error) && IsUsableCertificate(files.Certificate)) return files;
  WriteSelfSignedCertificate(files);
  return files;
}

}  // namespace korvane::sandbox
