/*
 * Builds the two Oracle-style role errors around the role's name, which goes in as given, letter
 * case included.
 */
#include "platform/db/DbErrors.h"

namespace korvane::db_messages {

std::string RolePasswordInvalid(std::string_view role) {
  return "ORA-01979: missing or invalid password for role '" + std::string(role) + "'";
}

std::string RoleNotGranted(std::string_view role) {
  return "ORA-01924: role '" + std::string(role) + "' not granted or does not exist";
}

}  // namespace korvane::db_messages
