/*
 * Derives password hashes with PBKDF2 and keeps them in the SQLite login and role tables. A
 * password is hashed under a fresh salt and written as hex with its iteration count; a login check
 * reads that row back and repeats the same derivation with the stored salt and count. Both
 * directions go through Pbkdf2Hex, so they cannot drift apart. The table writers refuse any engine
 * but SQLite before they run a statement.
 */
#include "platform/db/DbPassword.h"

#include "platform/common/Text.h"
#include "platform/data/Hex.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Query.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

namespace korvane {

namespace {

constexpr std::size_t SaltBytes = 16;
constexpr std::size_t HashBytes = 32;

void WriteHashRow(TDbConnection& admin, const std::string& table, std::string_view keyColumn,
                  std::string_view name, std::string_view password) {
  const TPasswordHash hash = HashDbPassword(password);
  // Table and column names cannot be bound, so they are joined into the text from the layout and
  // from literals, while the values are bound. REPLACE relies on the name being the table's
  // primary key: a second write for "ana" or "ANA" replaces the row ANA.
  admin.Execute("INSERT OR REPLACE INTO " + table + " (" + std::string(keyColumn) +
                    ", salt, iterations, hash) VALUES (:name, :salt, :iterations, :hash)",
                {{"name", Upper(name)},
                 {"salt", hash.SaltHex},
                 {"iterations", std::int64_t{hash.Iterations}},
                 {"hash", hash.HashHex}});
}

void RequireSqlite(const TDbConnection& admin, std::string_view what) {
  if (admin.Engine() != TDbEngine::Sqlite) {
    throw EDbError(db_messages::SqliteOnly(what));
  }
}

}  // namespace

std::string Pbkdf2Hex(std::string_view password, std::string_view saltHex, int iterations) {
  if (iterations < 1) throw EDbError(std::string(db_messages::IterationsNotPositive));
  // The salt travels as hex and is decoded here, so 32 hex digits give the 16 bytes that are
  // hashed.
  const std::optional<std::string> salt = FromHex(saltHex);
  if (!salt) throw EDbError(std::string(db_messages::SaltNotHex));
  std::array<unsigned char, HashBytes> out{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt->data()), static_cast<int>(salt->size()),
                        iterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    throw EDbError(std::string(db_messages::HashingFailed));
  }
  // The 32 bytes of output become 64 hex digits.
  return ToHex(out.data(), out.size());
}

TPasswordHash HashDbPassword(std::string_view password, int iterations) {
  std::array<unsigned char, SaltBytes> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw EDbError(std::string(db_messages::SaltWithoutRandom));
  }
  TPasswordHash hash;
  hash.SaltHex = ToHex(salt.data(), salt.size());
  // The count is stored beside the hash, so a later change of the default leaves existing rows
  // verifiable.
  hash.Iterations = iterations;
  hash.HashHex = Pbkdf2Hex(password, hash.SaltHex, iterations);
  return hash;
}

bool VerifyDbPassword(std::string_view password, const TPasswordHash& stored) {
  const std::string computed = Pbkdf2Hex(password, stored.SaltHex, stored.Iterations);
  // Lower-casing the stored text makes its letter case in the table irrelevant.
  const std::string expected = Lower(stored.HashHex);
  // The sizes must be compared first: CRYPTO_memcmp reads computed.size() bytes from both sides
  // and would run past a shorter stored hash.
  return computed.size() == expected.size() &&
         CRYPTO_memcmp(computed.data(), expected.data(), computed.size()) == 0;
}

std::optional<TPasswordHash> ReadPasswordHash(TDbConnection& connection, std::string sql, const TDbParams& params) {
  TQuery query(std::move(sql),
               {{"salt", TFieldType::String}, {"iterations", TFieldType::Integer}, {"hash", TFieldType::String}});
  for (const TDbParam& param : params) query.SetParam(param.Name, param.Value);
  const TDataSet rows = query.Open(connection);
  if (rows.RowCount() == 0) return std::nullopt;
  const TRow& row = rows.Rows().front();
  // The values are taken by position, so the field list above must keep the order salt,
  // iterations, hash.
  return TPasswordHash{std::get<std::string>(row[0]), static_cast<int>(std::get<std::int64_t>(row[1])),
                       std::get<std::string>(row[2])};
}

void CreateSqliteLoginTables(TDbConnection& admin) {
  RequireSqlite(admin, "The login tables");
  const TDbLayout& layout = admin.Layout();
  // IF NOT EXISTS makes a repeated call harmless to existing rows. The primary keys are what the
  // writers' OR REPLACE and OR IGNORE act on.
  admin.ExecuteScript("CREATE TABLE IF NOT EXISTS " + layout.SqliteUsersTable +
                      " (username TEXT PRIMARY KEY, salt TEXT NOT NULL, iterations INTEGER NOT NULL, hash TEXT NOT NULL);"
                      "CREATE TABLE IF NOT EXISTS " + layout.SqliteRolesTable +
                      " (role TEXT PRIMARY KEY, salt TEXT NOT NULL, iterations INTEGER NOT NULL, hash TEXT NOT NULL);"
                      "CREATE TABLE IF NOT EXISTS " + layout.SqliteRoleGrantsTable +
                      " (username TEXT NOT NULL, role TEXT NOT NULL, PRIMARY KEY (username, role));");
}

void CreateSqliteDbUser(TDbConnection& admin, std::string_view user, std::string_view password) {
  RequireSqlite(admin, "Database users");
  WriteHashRow(admin, admin.Layout().SqliteUsersTable, "username", user, password);
}

void CreateSqliteDbRole(TDbConnection& admin, std::string_view role, std::string_view password) {
  RequireSqlite(admin, "Database roles");
  WriteHashRow(admin, admin.Layout().SqliteRolesTable, "role", role, password);
}

void GrantSqliteDbRole(TDbConnection& admin, std::string_view user, std::string_view role) {
  RequireSqlite(admin, "Role grants");
  // Granting the same role twice leaves one row, because the pair is the primary key. Both names
  // are upper-cased to match the rows of the user and role writers and the lookup in the SQLite
  // dialect's SetRole.
  admin.Execute("INSERT OR IGNORE INTO " + admin.Layout().SqliteRoleGrantsTable +
                    " (username, role) VALUES (:username, :role)",
                {{"username", Upper(user)}, {"role", Upper(role)}});
}

}  // namespace korvane
