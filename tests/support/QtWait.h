#pragma once
// Waiting in Qt tests that report to GoogleTest. QTest's own checking and retrying macros
// report to QTest and merely return from the function on failure, so a GoogleTest test that
// used them would pass although the condition never held; use WaitUntil with a GoogleTest
// assertion instead:
//   ASSERT_TRUE(test::WaitUntil([&] { return !Start->isEnabled(); })) << "what was expected";
// The user links Qt6::Test.

#include <QDeadlineTimer>
#include <QTest>

#include <chrono>

namespace korvane::test {

// Serves the event loop until the condition holds or the limit passes; true when it held.
template <class TCondition>
bool WaitUntil(TCondition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  QDeadlineTimer deadline(limit);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace korvane::test
