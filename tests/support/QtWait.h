#pragma once
// Waiting in Qt tests that report to GoogleTest. QTest's own checking and retrying macros
// report to QTest and merely return from the function on failure, so a GoogleTest test that
// used them would pass although the condition never held; use WaitServingEvents with a
// GoogleTest assertion instead:
//   ASSERT_TRUE(test::WaitServingEvents([&] { return !Start->isEnabled(); })) << "what was expected";
// The user links Qt6::Test.

#include "support/TestSupport.h"

#include <QTest>

#include <chrono>
#include <functional>

namespace korvane::test {

// Serves the event loop for a moment.
inline void ServeEvents() { QTest::qWait(10); }

// WaitUntil serving the event loop between two checks.
inline bool WaitServingEvents(const std::function<bool()>& condition,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return WaitUntil(condition, limit, ServeEvents);
}

}  // namespace korvane::test
