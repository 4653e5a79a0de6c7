/*
 * Stores an ERP's settings, reads them back, and obtains passwords either from the operator or
 * from the random generator. One table of field names and member pointers drives storing as well
 * as loading, for both engines, so the two cannot drift apart. SQLite keeps the values in an ini
 * file in the ERP's folder, PostgreSQL in a settings table; LoadSecrets brings both into one map
 * and checks it once. ReadSecret and the Random functions work without an ERP.
 */
#include "tools/korvane-erp/lib/ErpSecrets.h"

#include "tools/korvane-erp/lib/ErpError.h"
#include "platform/common/IniFile.h"
#include "tools/korvane-erp/lib/ErpMessages.h"
#include "platform/common/PrivateFile.h"
#include "platform/data/FieldValue.h"
#include "platform/db/Query.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace korvane::erp {

namespace {

constexpr std::string_view SecretsFile = "korvane-erp.ini";
constexpr std::string_view Section = "Erp";

// Ties a stored name to the TErpSecrets member that holds its value.
struct TSecretField {
  std::string_view Key;
  std::string TErpSecrets::*Member;
};

// A line added here is written and loaded without further code. It also becomes required:
// LoadSecrets then refuses an ERP whose stored settings do not have it.
constexpr TSecretField SecretFields[] = {
    {"Alias", &TErpSecrets::Alias},
    {"UsersAccount", &TErpSecrets::UsersAccount},
    {"UsersPassword", &TErpSecrets::UsersPassword},
    {"RoleName", &TErpSecrets::RoleName},
    {"RolePassword", &TErpSecrets::RolePassword},
};

// Only for a SQLite target, whose Location is used as a folder.
std::filesystem::path SecretsPath(const TErpTarget& target) {
  return std::filesystem::path(target.Location) / SecretsFile;
}

// Writes one section with a "Key=value" line per field and passes a failure on as EErpError with
// its text kept.
void WriteSecretsFile(const std::filesystem::path& path, const TErpSecrets& secrets) {
  std::string text = "; korvane-erp settings of this ERP: keep private.\n[" + std::string(Section) + "]\n";
  for (const TSecretField& field : SecretFields) text += std::string(field.Key) + '=' + secrets.*field.Member + '\n';
  try {
    WritePrivateFile(path, text);
  } catch (const std::exception& error) {
    throw EErpError(error.what());
  }
}

}  // namespace

// On PostgreSQL each name is deleted before it is inserted, so storing again replaces the value
// instead of adding a second row. No transaction is opened here; a caller that wants all five
// values or none has to provide one. For SQLite the connection is not used.
void StoreSecrets(TDbConnection& admin, const TErpTarget& target, const TErpSecrets& secrets) {
  if (target.Engine == TDbEngine::Sqlite) {
    WriteSecretsFile(SecretsPath(target), secrets);
    return;
  }
  for (const TSecretField& field : SecretFields) {
    admin.Execute("DELETE FROM meridel.kv_erp_settings WHERE name = :name", {{"name", std::string(field.Key)}});
    admin.Execute("INSERT INTO meridel.kv_erp_settings (name, value) VALUES (:name, :value)",
                  {{"name", std::string(field.Key)}, {"value", secrets.*field.Member}});
  }
}

TErpSecrets LoadSecrets(TDbConnection& admin, const TErpTarget& target) {
  // std::less<> lets find take the string_view key below without building a std::string.
  std::map<std::string, std::string, std::less<>> values;
  if (target.Engine == TDbEngine::Sqlite) {
    const std::filesystem::path path = SecretsPath(target);
    if (!std::filesystem::exists(path)) throw EErpError(MsgSettingsFileMissing(path.string()));
    const TIniFile ini = TIniFile::Load(path);
    for (const TSecretField& field : SecretFields) {
      if (auto value = ini.Value(Section, field.Key)) values[std::string(field.Key)] = *value;
    }
  } else {
    const TDataSet rows = TQuery("SELECT name, value FROM meridel.kv_erp_settings",
                                 {{"name", TFieldType::String}, {"value", TFieldType::String}})
                              .Open(admin);
    for (const TRow& row : rows.Rows()) values[ValueToText(row[0])] = ValueToText(row[1]);
  }
  TErpSecrets secrets;
  // Each member is either overwritten or leads to an error, so the defaults of TErpSecrets cannot
  // pass for stored settings. A value that is stored but empty is accepted, and names outside the
  // table are ignored.
  for (const TSecretField& field : SecretFields) {
    auto found = values.find(field.Key);
    if (found == values.end()) throw EErpError(MsgSettingsLack(field.Key));
    secrets.*field.Member = found->second;
  }
  return secrets;
}

// Asks the sources in a fixed order: option, file, environment. The first one given decides, even
// when it turns out to be empty or unreadable, so a mistake there is reported and not hidden by
// the variable.
std::optional<std::string> ReadSecret(const TSecretSources& sources) {
  const std::string option(sources.Option);
  if (sources.Value && sources.File) throw EErpError(MsgValueOrFile(option));
  if (sources.Value) {
    if (sources.Value->empty()) throw EErpError(MsgOptionEmpty(option));
    return sources.Value;
  }
  if (sources.File) {
    std::ifstream in(*sources.File, std::ios::binary);
    std::string line;
    // A file without a single byte fails in getline and counts as unreadable; one that starts with
    // a line end gives an empty line and is reported as holding no password.
    if (!in || !std::getline(in, line)) {
      throw EErpError(MsgPasswordFileUnreadable(sources.File->string(), option));
    }
    // Drops the carriage return of a Windows line end: "abc\r\n" gives "abc". Other blanks stay
    // part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw EErpError(MsgPasswordFileEmpty(sources.File->string()));
    return line;
  }
  // A variable that is set but empty counts as not set, while an empty option is an error.
  if (const char* value = std::getenv(std::string(sources.EnvironmentVariable).c_str()); value && *value) {
    return std::string(value);
  }
  return std::nullopt;
}

// The alphabet must have 1 to 256 characters: with none the remainder divides by zero, and with
// more than 256 the limit becomes 0 and the loop never ends.
std::string RandomPassword(std::size_t length, std::string_view alphabet) {
  // Rejection sampling keeps every character equally likely.
  const auto limit = static_cast<unsigned>(256 - 256 % alphabet.size());
  std::string password;
  while (password.size() < length) {
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) != 1) throw EErpError(std::string(MsgRandomFailed));
    // With 36 characters the limit is 252. Bytes 252 to 255 are thrown away and drawn again, else
    // the first four characters would have eight chances in 256 and the others seven.
    if (byte < limit) password.push_back(alphabet[byte % alphabet.size()]);
  }
  return password;
}

std::string RandomUsersPassword() { return RandomPassword(24, LowerDigits); }
std::string RandomRolePassword() { return RandomPassword(29, UpperDigits); }
// The alphabet leaves out l, o, I, O, 0 and 1, which leaves 56 characters and a limit of 224.
std::string RandomLoginPassword() {
  return RandomPassword(MinPasswordLength, "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
}

}  // namespace korvane::erp
