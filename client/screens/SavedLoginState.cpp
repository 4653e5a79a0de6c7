/*
 * Turns the login page's state into a small byte record and back, moves such bytes to and from
 * disk, and keeps passwords under an account name in a separate store. The codec works on memory
 * alone and the file functions never look inside the bytes, so a caller chains them: read then
 * decode, or encode then write. A missing file or password comes back as an empty optional, while
 * damage after the format number is only flagged. Both stores share one interface: one waits for
 * desktop jobs in an event loop, the other is a map.
 */
#include "client/screens/SavedLoginState.h"

#include "client/screens/QtText.h"
#include "client/shell/Messages.h"
#include "platform/common/PrivateFile.h"
#include "platform/common/Text.h"
#include "platform/common/Utf8.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QString>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace korvane {

namespace {

// --- The record --------------------------------------------------------------------------

constexpr std::string_view PasswordPlaceholder = " ";
// A 32-bit count takes at most five 7-bit groups.
constexpr int MaxLengthBytes = 5;

// Lowest byte first, whatever the machine's own byte order: the value 2 becomes 02 00 00 00.
void AppendInt32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

void AppendBool(std::string& out, bool value) { out += value ? '\x01' : '\x00'; }

// The byte count goes out in groups of seven bits, lowest first, with the high bit set on each
// byte that has another after it. A text of 300 bytes gets the prefix AC 02: 300 & 0x7F is 0x2C,
// with 0x80 it is 0xAC, and 300 >> 7 is 2. An empty text is the single byte 00.
void AppendString(std::string& out, std::string_view text) {
  auto length = static_cast<std::uint32_t>(text.size());
  while (length >= 0x80) {
    out += static_cast<char>((length & 0x7F) | 0x80);
    length >>= 7;
  }
  out += static_cast<char>(length);
  out += text;
}

// A fault in the record after its format number.
struct TDamage {};

// Reads the record's items in order; throws TDamage on a fault.
class TRecordReader {
public:
  explicit TRecordReader(std::string_view bytes) : FBytes(bytes) {}

  bool AtEnd() const { return FPos >= FBytes.size(); }

  bool Bool() { return Byte() != 0; }

  std::string String() {
    std::uint64_t length = 0;
    for (int i = 0;; ++i) {
      // A fifth byte that still announces another ends here, which also keeps the shift below at
      // 28 or less.
      if (i == MaxLengthBytes) throw TDamage{};
      const std::uint8_t byte = Byte();
      // Held in 64 bits because the fifth group can reach bit 34; in 32 bits those bits would be
      // lost and an oversized count could pass as a small one.
      length |= std::uint64_t{byte & 0x7Fu} << (7 * i);
      if ((byte & 0x80) == 0) break;
    }
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) throw TDamage{};
    // Compared with the bytes left instead of adding to FPos, so no sum can overflow. FPos never
    // passes the end, so the subtraction cannot wrap either.
    if (length > FBytes.size() - FPos) throw TDamage{};
    const std::string_view text = FBytes.substr(FPos, static_cast<std::size_t>(length));
    if (FindInvalidUtf8(text)) throw TDamage{};
    FPos += text.size();
    return std::string(text);
  }

private:
  // A record that ends early becomes TDamage here instead of a read past the view.
  std::uint8_t Byte() {
    if (AtEnd()) throw TDamage{};
    return static_cast<std::uint8_t>(FBytes[FPos++]);
  }

  // Only a view: the bytes given to the constructor must outlive the reader. The strings it
  // returns are copies.
  std::string_view FBytes;
  std::size_t FPos = 0;
};

// --- The file ----------------------------------------------------------------------------

// A name in the file's folder that no other writer uses at the same time.
std::filesystem::path TemporaryName(const std::filesystem::path& file) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  const long pid = _getpid();
#else
  const long pid = ::getpid();
#endif
  std::filesystem::path name = file;
  // The process number separates programs running at once, the counter separates calls within one,
  // on any thread. Process 4711 appends .new-4711-0 first, then .new-4711-1.
  name += ".new-" + std::to_string(pid) + "-" + std::to_string(counter++);
  return name;
}

// --- The desktop's credential store ------------------------------------------------------

const QString KeychainService = QStringLiteral("Korvane");

// Each call makes one job, runs it to its end and then reads its error, so callers see a
// synchronous store. Run spins an event loop meanwhile, so other events of the thread may be
// handled before a call returns.
class TKeychainCredentialStore : public TCredentialStore {
public:
  std::optional<std::string> ReadPassword(const std::string& account) override {
    auto job = NewJob<QKeychain::ReadPasswordJob>(account);
    Run(job, MsgCofreNaoLido);
    // Tested before ThrowOnError, which would turn the ordinary answer "nothing stored" into an
    // exception.
    if (job->error() == QKeychain::EntryNotFound) return std::nullopt;
    ThrowOnError(*job, MsgCofreNaoLido);
    return job->textData().toStdString();
  }

  void WritePassword(const std::string& account, const std::string& password) override {
    auto job = NewJob<QKeychain::WritePasswordJob>(account);
    job->setTextData(Q(password));
    Run(job, MsgCofreNaoGravado);
    ThrowOnError(*job, MsgCofreNaoGravado);
  }

  void DeletePassword(const std::string& account) override {
    auto job = NewJob<QKeychain::DeletePasswordJob>(account);
    Run(job, MsgCofreNaoApagou);
    if (job->error() == QKeychain::EntryNotFound) return;
    ThrowOnError(*job, MsgCofreNaoApagou);
  }

private:
  template <class TJob>
  static std::unique_ptr<TJob> NewJob(const std::string& account) {
    auto job = std::make_unique<TJob>(KeychainService);
    // The unique_ptr owns the job, and its error and text are read after it finished; a job that
    // deleted itself would leave that pointer dangling.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(Q(account));
    return job;
  }

  // Starts the job and waits in a local event loop until it finishes.
  template <class TJob>
  static void Run(std::unique_ptr<TJob>& job, std::string_view what) {
    if (!QCoreApplication::instance()) throw ECredentialStoreError(Cause(what, MsgCofreSemAplicacao));
    QEventLoop loop;
    bool finished = false;
    // Connected before start, so a job that finishes at once is noticed. The loop as context ends
    // the connection when Run returns, so a late signal cannot touch the captured locals.
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
      finished = true;
      loop.quit();
    });
    job->start();
    // A quit before exec has no effect, so without the flag a job already finished would leave the
    // loop waiting for good.
    if (!finished) loop.exec();
    if (!finished) {
      // The loop was told to stop (the application is quitting) before the store answered:
      // the job still runs, so it must outlive this call and delete itself when it ends.
      job.release()->setAutoDelete(true);
      // The job pointer is empty after release; throwing keeps the callers from using it.
      throw ECredentialStoreError(Cause(what, MsgCofreNaoRespondeu));
    }
  }

  static void ThrowOnError(const QKeychain::Job& job, std::string_view what) {
    if (job.error() != QKeychain::NoError) throw ECredentialStoreError(Cause(what, job.errorString().toStdString()));
  }

  static std::string Cause(std::string_view what, std::string_view why) {
    return std::string(what) + ": " + std::string(why);
  }
};

}  // namespace

// The order of these calls is the format, since nothing in the record names its items;
// DecodeSavedLogin must read them in the same order. Server "a", port "1" and user "b" give 15
// bytes: 4 for the number, 3 for the switches and 2 for each of the four strings.
std::string EncodeSavedLogin(const TSavedLogin& login) {
  std::string out;
  AppendInt32(out, SavedLoginFormat);
  AppendBool(out, login.Custom);
  AppendBool(out, login.SSL);
  AppendBool(out, login.DeveloperMode);
  AppendString(out, login.Server);
  AppendString(out, login.Port);
  AppendString(out, login.UserName);
  AppendString(out, PasswordPlaceholder);
  return out;
}

TSavedLoginRead DecodeSavedLogin(std::string_view bytes) {
  if (bytes.size() < 4) throw ESavedLoginError(std::string(MsgLoginSalvoCurto));
  TSavedLoginRead result;
  std::uint32_t format = 0;
  // The cast to an unsigned byte matters where char is signed: 0xFF would otherwise widen to all
  // ones and spoil the higher bytes.
  for (int i = 0; i < 4; ++i) format |= std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << (8 * i);
  result.Format = static_cast<std::int32_t>(format);

  // A reference into the result, so items assigned before a fault survive it: a record cut inside
  // the port keeps its switches and server.
  TSavedLogin& login = result.Login;
  TRecordReader reader(bytes.substr(4));
  try {
    if (result.Format > 1) {
      login.Custom = reader.Bool();
      login.SSL = reader.Bool();
      login.DeveloperMode = reader.Bool();
      login.Server = reader.String();
      login.Port = reader.String();
    }
    login.UserName = reader.String();
    // A record may stop after the user name without being damaged. A blank item trims to an empty
    // password, and HasPasswordItem tells that from an absent one.
    if (result.Format > 1 && !reader.AtEnd()) {
      // Files of older versions may hold a real password here; it is read, never written.
      login.Password = std::string(Trim(reader.String()));
      login.HasPasswordItem = true;
    }
  } catch (const TDamage&) {
    result.Damaged = true;
  }
  return result;
}

std::filesystem::path SavedLoginFile(const std::filesystem::path& folder) {
  return folder / "FM_TFormMenu_FormMenu.TMP";
}

std::filesystem::path SavedLoginFolder() {
  const QString location = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  if (location.isEmpty()) throw std::runtime_error(std::string(MsgPastaDeDadosDesconhecida));
  // Passed as UTF-16, because on Windows a narrow string would be taken in the system code page
  // and could garble accented names.
  const std::filesystem::path folder(location.toStdU16String());
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw std::runtime_error(MsgPastaNaoCriada(folder.string(), error.message()));
  return folder;
}

std::optional<std::string> ReadSavedLoginBytes(const std::filesystem::path& file) {
  const auto fail = [&](const std::string& why) {
    return std::runtime_error(MsgArquivoIlegivel(file.string(), why));
  };
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  // Must come before the test of error, which may be set for a missing file too; the other way
  // round, a first run would fail.
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (error) throw fail(error.message());
  if (status.type() != std::filesystem::file_type::regular) throw fail(std::string(MsgNaoArquivoSimples));
  std::ifstream in(file, std::ios::binary);
  if (!in) throw fail(std::string(MsgNaoAbriu));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw fail(std::string(MsgLeituraFalhou));
  return bytes;
}

void WriteSavedLoginBytes(const std::filesystem::path& file, std::string_view bytes) {
  const std::filesystem::path temporary = TemporaryName(file);
  const auto removeTemporary = [&] {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  };
  try {
    WritePrivateFile(temporary, bytes);
  } catch (...) {
    // The removal ignores its own error, so the caller gets the exception of the failed write.
    removeTemporary();
    throw;
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    removeTemporary();
    throw std::runtime_error(MsgArquivoNaoSubstituido(file.string(), error.message()));
  }
}

void ClearSavedLogin(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::remove(file, error);
  if (error) throw std::runtime_error(MsgArquivoNaoRemovido(file.string(), error.message()));
}

// Trimmed so that stray blanks do not lead to a second entry: " ana " on "srv" with port "211"
// gives ana@srv:211. Changing this form would leave passwords already stored out of reach.
std::string CredentialAccount(const TSavedLogin& login) {
  return std::string(Trim(login.UserName)) + "@" + std::string(Trim(login.Server)) + ":" +
         std::string(Trim(login.Port));
}

std::unique_ptr<TCredentialStore> NewKeychainCredentialStore() {
  return std::make_unique<TKeychainCredentialStore>();
}

// Called first in each operation, so a set failure leaves the map untouched.
void TMemoryCredentialStore::ThrowIfFailing() const {
  if (!FFailure.empty()) throw ECredentialStoreError(FFailure);
}

std::optional<std::string> TMemoryCredentialStore::ReadPassword(const std::string& account) {
  ThrowIfFailing();
  const auto found = FPasswords.find(account);
  if (found == FPasswords.end()) return std::nullopt;
  return found->second;
}

void TMemoryCredentialStore::WritePassword(const std::string& account, const std::string& password) {
  ThrowIfFailing();
  FPasswords[account] = password;
}

void TMemoryCredentialStore::DeletePassword(const std::string& account) {
  ThrowIfFailing();
  FPasswords.erase(account);
}

}  // namespace korvane
