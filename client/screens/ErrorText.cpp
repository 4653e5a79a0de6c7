#include "client/screens/ErrorText.h"

#include "client/screens/QtText.h"
#include "client/sending/ThreadError.h"

#include <QString>

#include <array>

namespace korvane {

namespace {

// Removed everywhere, in this order, letter case as written.
constexpr std::array<std::string_view, 9> RemovedPrefixes = {
    "HTTP/1.1 500 Internal Server Error:\r\n",
    "HTTP/1.1 500 internal server error:\r\n",
    "HTTP/1.1 500 ",
    "Internal Server Error:",
    "internal server error:",
    "[FireDAC]",
    "[Phys]",
    "[Ora]",
    "EOCINativeException",
};

// The database's source position ("…: em \"PKG.PROC\", line 12") and what follows it are cut,
// together with the ten characters before the marker (the error code's tail).
constexpr std::array<std::string_view, 2> CutMarkers = {": em \"", ": em line"};
constexpr qsizetype CutBefore = 10;

// Leading and trailing blanks and control characters (everything up to the space).
QString TrimControls(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text.at(first).unicode() <= u' ') ++first;
  while (last > first && text.at(last - 1).unicode() <= u' ') --last;
  return text.mid(first, last - first);
}

}  // namespace

// A remote-call error's message is already what the server's answer said: its plain-text
// body, the "error" member of a protocol error, or the status line of an empty answer.
std::string ErrorSourceText(const std::exception& E) { return E.what(); }

std::string CleanErrorText(std::string_view text, std::string_view version) {
  QString s = Q(text);
  for (std::string_view prefix : RemovedPrefixes) s.remove(Q(prefix), Qt::CaseSensitive);
  for (std::string_view marker : CutMarkers) {
    const qsizetype at = s.indexOf(Q(marker));  // 0-based: the 1-based position minus one
    if (at >= 0) s.truncate(std::max<qsizetype>(0, at + 1 - CutBefore));
  }
  s += QStringLiteral("\r\n\r\n[") + Q(version) + QStringLiteral("]");
  return TrimControls(s).toStdString();
}

std::string HandleException(const std::exception& E, std::string_view version) {
  return CleanErrorText(ErrorSourceText(E), version);
}

std::string HandleException(const std::exception_ptr& E, std::string_view version) {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    return HandleException(e, version);
  } catch (...) {
    return CleanErrorText(ThreadErrorMessage(E), version);
  }
}

}  // namespace korvane
