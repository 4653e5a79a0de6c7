#pragma once
// The one place where an error becomes the text the window shows: the server's error body
// (or the error's message) cleaned of the transport's and the database driver's prefixes,
// cut before the database's source position, with a blank line and the client version in
// square brackets at the end.

#include <exception>
#include <string>
#include <string_view>

namespace korvane {

// The text of an error: what the server's error answer said for a remote-call error,
// otherwise the error's message.
std::string ErrorSourceText(const std::exception& E);

// The cleaning itself, on the source text.
std::string CleanErrorText(std::string_view text, std::string_view version);

// CleanErrorText of ErrorSourceText.
std::string HandleException(const std::exception& E, std::string_view version);
// The same for an error carried out of a worker (a thrown object that is no
// std::exception has a fixed text).
std::string HandleException(const std::exception_ptr& E, std::string_view version);

}  // namespace korvane
