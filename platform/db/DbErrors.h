#pragma once
// The errors of the database layer. Database errors carry the engine's own message or one
// of the layer's own texts (DbMessages.h).

#include "platform/db/DbMessages.h"

#include <stdexcept>
#include <string>

namespace korvane {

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
