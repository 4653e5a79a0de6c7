#pragma once
// The login page's saved state: the server settings and the user name of the last login,
// kept between runs in a small binary file in the user's local application-data folder.
// The password never goes into that file: when the user asks for it to be remembered it is
// kept in the operating system's credential store (TCredentialStore), and the file holds a
// single blank in its place.
//
// File layout (integers little-endian, strings as a 7-bit-encoded byte count followed by
// UTF-8 bytes):
//   1  format number, always 2           32-bit integer
//   2  custom connection switch           Boolean, 1 byte
//   3  SSL switch                         Boolean, 1 byte
//   4  developer-mode switch              Boolean, 1 byte
//   5  server text                        string
//   6  port text                          string
//   7  user name text                     string
//   8  password item: always " "          string

#include <cstdint>
#include <map>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

inline constexpr std::int32_t SavedLoginFormat = 2;

struct TSavedLogin {
  bool Custom = false;
  bool SSL = false;
  bool DeveloperMode = true;
  std::string Server;
  std::string Port;
  std::string UserName;
  // Read back from the file's password item, trimmed (a file written by this program holds
  // a blank there, so this is empty); never written.
  std::string Password;
  // The file ended after the user name (no password item).
  bool HasPasswordItem = false;

  bool operator==(const TSavedLogin&) const = default;
};

// The saved state could not be read: the file is too short to hold the format number.
class ESavedLoginError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What reading a saved state gave.
struct TSavedLoginRead {
  TSavedLogin Login;  // what was read before any fault (defaults for the rest)
  std::int32_t Format = 0;
  bool Damaged = false;  // a fault after the format number: the caller clears the file
};

// The record's bytes, with " " as the password item.
std::string EncodeSavedLogin(const TSavedLogin& login);
// Reads a record: the format number N (throws ESavedLoginError when the bytes are too short
// for it); when N > 1 the three switches, the server and the port; the user name; and when
// N > 1 and bytes remain, the password item. Any fault after the format number marks the
// result Damaged and keeps what was read so far.
TSavedLoginRead DecodeSavedLogin(std::string_view bytes);

// The file of the main window's saved state: <folder>/FM_TFormMenu_FormMenu.TMP.
std::filesystem::path SavedLoginFile(const std::filesystem::path& folder);
// The user's local application-data folder (QStandardPaths::AppLocalDataLocation), created
// when missing.
std::filesystem::path SavedLoginFolder();

// The file's bytes, or nothing when there is no such file. Throws std::runtime_error when
// the file is there but cannot be read.
[[nodiscard]] std::optional<std::string> ReadSavedLoginBytes(const std::filesystem::path& file);
// Replaces the file with these bytes through a temporary file in the same folder, so that a
// crash leaves either the old file or the new one. The file is readable by its owner only
// (it names the server and the user). Throws std::runtime_error on failure.
void WriteSavedLoginBytes(const std::filesystem::path& file, std::string_view bytes);
// Removes the file; a missing file is not an error.
void ClearSavedLogin(const std::filesystem::path& file);

// The operating system's credential store, one password per (server, user) account.
class TCredentialStore {
public:
  virtual ~TCredentialStore() = default;
  // The stored password, or nothing when none is stored. Throws ECredentialStoreError when
  // the store cannot be reached.
  virtual std::optional<std::string> ReadPassword(const std::string& account) = 0;
  virtual void WritePassword(const std::string& account, const std::string& password) = 0;
  // Removing an account that has no password is not an error.
  virtual void DeletePassword(const std::string& account) = 0;
};

class ECredentialStoreError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The account name under which a login's password is kept: "user@server:port".
std::string CredentialAccount(const TSavedLogin& login);

// The desktop's credential store through QtKeychain (Secret Service, KWallet, the Windows
// credential manager); never falls back to a clear-text file. Runs its jobs on the calling
// thread with a local event loop.
std::unique_ptr<TCredentialStore> NewKeychainCredentialStore();

// A store in memory, for tests.
class TMemoryCredentialStore : public TCredentialStore {
public:
  std::optional<std::string> ReadPassword(const std::string& account) override;
  void WritePassword(const std::string& account, const std::string& password) override;
  void DeletePassword(const std::string& account) override;
  // When set, every call throws ECredentialStoreError with this text (a store that cannot
  // be reached).
  void SetFailure(std::string message) { FFailure = std::move(message); }
  std::size_t Count() const { return FPasswords.size(); }

private:
  void ThrowIfFailing() const;
  std::map<std::string, std::string> FPasswords;
  std::string FFailure;
};

}  // namespace korvane
