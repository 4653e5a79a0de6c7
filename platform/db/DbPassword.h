#pragma once
// Salted password hashes of the SQLite stand-in's login and role tables
// (PBKDF2-HMAC-SHA256, 32 bytes, hex), and the writers of those tables.

#include "platform/db/DbParams.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class TDbConnection;

struct TPasswordHash {
  static constexpr int DefaultIterations = 10000;
  std::string SaltHex;  // 16 random bytes
  int Iterations = DefaultIterations;
  std::string HashHex;
};

// A fresh random salt and the hash of the password under it.
TPasswordHash HashDbPassword(std::string_view password, int iterations = TPasswordHash::DefaultIterations);
std::string Pbkdf2Hex(std::string_view password, std::string_view saltHex, int iterations);
// Compares in constant time.
bool VerifyDbPassword(std::string_view password, const TPasswordHash& stored);

// The stored hash in the first row the query finds (its columns salt, iterations and hash),
// or std::nullopt when it finds none.
[[nodiscard]] std::optional<TPasswordHash> ReadPasswordHash(TDbConnection& connection, std::string sql, const TDbParams& params);

// Creates the connection layout's users, roles and role-grants tables when missing.
void CreateSqliteLoginTables(TDbConnection& admin);
// Adds or replaces a login (the name is stored upper-cased, as Oracle compares it).
void CreateSqliteDbUser(TDbConnection& admin, std::string_view user, std::string_view password);
// Adds or replaces a role with its password (name upper-cased).
void CreateSqliteDbRole(TDbConnection& admin, std::string_view role, std::string_view password);
void GrantSqliteDbRole(TDbConnection& admin, std::string_view user, std::string_view role);

}  // namespace korvane
