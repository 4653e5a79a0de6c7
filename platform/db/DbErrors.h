#pragma once
// The errors of the database layer and the fixed texts it reports. Database errors carry
// the engine's own message; where the SQLite stand-in checks what Oracle would, it
// reports Oracle's text so that every engine shows the same message.

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

namespace db_messages {
inline constexpr std::string_view UnknownAlias =
    "ORA-12154: TNS:could not resolve the connect identifier specified";
inline constexpr std::string_view LogonDenied = "ORA-01017: invalid username/password; logon denied";
inline constexpr std::string_view SequenceMissing = "ORA-02289: sequence does not exist";
// Role texts take the role name: ORA-01979: missing or invalid password for role 'NAME'.
std::string RolePasswordInvalid(std::string_view role);
std::string RoleNotGranted(std::string_view role);
}  // namespace db_messages

// Any failure of the database layer; what() is the text to show.
class EDbError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The engine failed beneath the statement: the database is read-only, locked past the busy
// time-out, unreadable, full or corrupt, out of resources, or the server ended the session.
// The connection that met it is closed, never handed out again (TDbConnection::HealthProblem).
class EDbEngineFailure : public EDbError {
public:
  using EDbError::EDbError;
};

// config.ini could not be read or names nothing usable (unknown alias, bad engine…).
class EDbConfigError : public EDbError {
public:
  using EDbError::EDbError;
};

// The database refused the login (wrong user or password, role password, role grant).
class ELoginDenied : public EDbError {
public:
  using EDbError::EDbError;
};

// A sequence name that is not a plain, optionally schema-qualified, name; refused before
// any SQL is built from it.
class EInvalidSequenceName : public EDbError {
public:
  using EDbError::EDbError;
};

// A value the engine gave that its field's type cannot hold (text that is no number for a
// numeric field, no date-time for a date-time field).
class EFieldTypeError : public EDbError {
public:
  using EDbError::EDbError;
};

// A query's field list names a column that its result does not have.
class EFieldNotFound : public EDbError {
public:
  using EDbError::EDbError;
};

}  // namespace korvane
