#pragma once
// The database layer's own texts: what it says when a database cannot be reached or refuses
// a login, when config.ini names nothing usable, and what its checks refuse. The engines'
// own messages pass through unchanged; where the SQLite stand-in checks what Oracle would, it
// says Oracle's text, so that every engine shows the same message.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::db_messages {

// ---------------------------------------------------------------------------------------
// Oracle's words

inline constexpr std::string_view UnknownAlias = "ORA-12154: TNS:could not resolve the connect identifier specified";
inline constexpr std::string_view LogonDenied = "ORA-01017: invalid username/password; logon denied";
inline constexpr std::string_view SequenceMissing = "ORA-02289: sequence does not exist";
// Role texts take the role name: ORA-01979: missing or invalid password for role 'NAME'.
std::string RolePasswordInvalid(std::string_view role);
std::string RoleNotGranted(std::string_view role);

// ---------------------------------------------------------------------------------------
// Connections and the pool

// The engine's own reason follows on the next line.
inline constexpr std::string_view CannotConnect = "Cannot establish connection to the database.\n";
inline constexpr std::string_view CannotConnectNoMemory = "Cannot establish connection to the database: out of memory";
std::string PoolExhausted(std::size_t connections);
inline constexpr std::string_view PoolWithoutRandom = "No random bytes for the connection pool";
// Why a connection is closed instead of reused ("its user no longer exists").
std::string RollbackFailed(std::string_view error);
std::string LoginNotRechecked(std::string_view error);
std::string PasswordProvedLongAgo(long long seconds);
inline constexpr std::string_view UserGone = "its user no longer exists";
inline constexpr std::string_view PasswordChanged = "its user's password was changed";
inline constexpr std::string_view PoolBoundLowered = "the pool's bound was lowered";
// alias, user, why
inline constexpr std::string_view LogClosingConnection =
    "Closing a database connection of alias {} (user {}) instead of reusing it: {}";
// file, SQLite's error
inline constexpr std::string_view LogCheckpointFailed =
    "The write-ahead log of {} was not copied into its file ({}); it keeps its pages until the next checkpoint";
inline constexpr std::string_view OdbcConnectionLost = "The ODBC driver reports the database connection lost";
inline constexpr std::string_view SessionDisconnected = "The database session is no longer connected";
inline constexpr std::string_view OdbcWithoutMessage = "The ODBC driver reported an error without a message";
inline constexpr std::string_view OdbcWithoutEnvironment = "Cannot load the ODBC driver manager's environment";
inline constexpr std::string_view PostgresWithoutMessage = "PostgreSQL reported an error without a message";
inline constexpr std::string_view ByteaNotHex = "PostgreSQL sent a bytea value that is not hexadecimal text";
std::string MissingSociBackend(std::string_view backend, std::string_view reason);
std::string SqliteNotOpened(std::string_view reason);
inline constexpr std::string_view SqliteTakesFolder = "SQLite opens a folder, not a connection string";

// The folder and files of a SQLite alias. what: "folder" or "file"; account: "" or the
// note AccountNote gives.
std::string SqliteFilesNotCreated(std::string_view alias, std::string_view reason);
std::string SqliteFolderNotSet(std::string_view alias);
std::string SqlitePlace(std::string_view what, std::string_view path, std::string_view alias);
std::string PlaceUnreachable(std::string_view place, std::string_view reason, std::string_view account);
std::string PlaceMissing(std::string_view place);
std::string PlaceNotOfKind(std::string_view place, std::string_view what);
std::string ProcessAccount(std::string_view account);  // " (this process runs as USER)"

// The SQLite stand-in's logins.
std::string SqliteOnly(std::string_view what);  // what: "Database users", "Role grants" …
inline constexpr std::string_view IterationsNotPositive = "Stored password iteration count is not positive";
inline constexpr std::string_view SaltNotHex = "Stored password salt is not hexadecimal";
inline constexpr std::string_view HashingFailed = "Password hashing failed (PBKDF2)";
inline constexpr std::string_view SaltWithoutRandom = "No random bytes for a password salt";

// ---------------------------------------------------------------------------------------
// Statements and their values

std::string NoParameterValue(std::string_view name);
std::string InvalidParameterName(std::string_view name);
std::string NotAPlainName(std::string_view what, std::string_view text);
std::string FieldNotFound(std::string_view field);
std::string DateTimeNotKept(std::string_view column, std::string_view reason);
inline constexpr std::string_view PositionalParameters = "Positional parameters ('?') are not supported; name them (:name)";
std::string ParameterNotBound(std::string_view name, std::string_view reason);
inline constexpr std::string_view NoStatement = "The query has no statement";
inline constexpr std::string_view MoreThanOneStatement = "A query runs one statement; this text has more than one";

// ---------------------------------------------------------------------------------------
// config.ini

std::string DialectAliasUnknown(std::string_view alias);
std::string DialectNotSpoken(std::string_view alias, std::string_view engine, std::string_view spoken,
                             std::string_view chosen);
std::string AliasWithoutEngine(std::string_view alias, std::string_view entry);
std::string UnknownEngine(std::string_view name);
std::string UnknownDialect(std::string_view name);
std::string PoolTooSmall(long long connections);
std::string ReverifyNegative(long long seconds);
std::string AliasNotResolved(std::string_view alias);  // UnknownAlias + " (alias 'NAME')"
inline constexpr std::string_view RoleNameNotPlain = "The role name in config.ini ([Role] Name) is not a plain name";
inline constexpr std::string_view RolePasswordCharacters =
    "The role password in config.ini ([Role] Password) may hold only letters, digits, _, $ and #";

}  // namespace korvane::db_messages
