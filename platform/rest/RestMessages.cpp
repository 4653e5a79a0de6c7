/*
 * Builds the texts that carry a value from the request, the reply or the system; the fixed texts
 * are constants in the header. Each function is one fmt::format call that returns a new string and
 * touches no shared state, so several threads may call them at once. Values go in as arguments,
 * never as the format, so braces in a path or an error text are printed as they stand. Nothing is
 * escaped or shortened here.
 */
#include "platform/rest/RestMessages.h"

#include <fmt/format.h>

namespace korvane::rest_messages {

std::string NotUtf8(std::string_view part) { return fmt::format("The request's {} is not valid UTF-8", part); }
std::string NoRestContext(std::string_view path) { return fmt::format("No REST context at {}", path); }
std::string NoClassAndMethod(std::string_view path) {
  return fmt::format("The path names no remote class and method: {}", path);
}
std::string ClassNotFound(std::string_view remoteClass) {
  return fmt::format("Remote class {} not found", remoteClass);
}
std::string MethodNotFound(std::string_view method) { return fmt::format("Remote method {} not found", method); }
// The optional ending brings its own leading space, so without it the text ends right after the
// verb: "TKorvane.X" with "POST" and true gives "TKorvane.X is called with POST and its name in
// double quotes".
std::string CalledWith(std::string_view method, std::string_view verb, bool quotedName) {
  return fmt::format("{} is called with {}{}", method, verb, quotedName ? " and its name in double quotes" : "");
}
std::string NotAuthorized(std::string_view method) { return fmt::format("Not authorized to call {}", method); }
// The number is printed as given, so a caller that counts from zero adds one first. The result
// serves as the label of the next two functions: "Argument 2 of TKorvane.X" and the kind "number"
// give "Argument 2 of TKorvane.X is not a number".
std::string ArgumentLabel(std::size_t number, std::string_view method) {
  return fmt::format("Argument {} of {}", number, method);
}
std::string ArgumentNotOfKind(std::string_view label, std::string_view kind) {
  return fmt::format("{} is not a {}", label, kind);
}
std::string ArgumentNotJson(std::string_view label, std::string_view error) {
  return fmt::format("{} is not valid JSON: {}", label, error);
}
std::string ArgumentCount(std::string_view method, std::size_t takes, std::size_t given) {
  return fmt::format("{} takes {} argument(s), {} given", method, takes, given);
}
std::string ArgumentsNotInPath(std::string_view method) {
  return fmt::format("{} takes its arguments in the body's \"_parameters\", not in the path", method);
}
std::string BodyNotJson(std::string_view error) { return fmt::format("The request body is not valid JSON: {}", error); }

std::string NotFound(std::string_view path) { return fmt::format("Not found: {}", path); }
std::string CertificateNotLoaded(std::string_view certificate, std::string_view key, std::string_view reason) {
  return fmt::format("Could not load the certificate {} and key {}: {}", certificate, key, reason);
}
std::string BindFailed(std::string_view address, int port, std::string_view reason) {
  return fmt::format("Could not bind socket to {} port {}: {}", address, port, reason);
}

std::string ReplyNotEnvelope(std::string_view method, std::string_view excerpt) {
  return fmt::format("The reply of {} is not a result envelope: {}", method, excerpt);
}
std::string UnusableAddress(std::string_view origin) { return fmt::format("Not a usable server address: {}", origin); }

std::string MethodFailed(std::string_view method, std::string_view error) {
  return fmt::format("{}: {}", method, error);
}
std::string ResultNotOfKind(std::string_view method, std::string_view kind) {
  return fmt::format("{} returned a value that is not a {}", method, kind);
}

}  // namespace korvane::rest_messages
