#pragma once
// Custom reason phrases in the status line ("HTTP/1.1 500 Server App Error (Method)").
//
// cpp-httplib 0.11 writes the status line with its own phrase for the code and ignores
// Response::reason. It looks the phrase up through the exported function
// httplib::detail::status_message(int), which this program defines again (ReasonPhrase.cpp)
// and so takes precedence over the library's: it answers the phrase armed on this thread
// for the reply being written, else the standard phrase. A handler arms the phrase just
// before the library writes its reply, on the same thread.

#include <string>

namespace korvane {

// The next status line this thread writes with that status carries the phrase.
void ArmReasonPhrase(int status, std::string phrase);
void DisarmReasonPhrase();

}  // namespace korvane
