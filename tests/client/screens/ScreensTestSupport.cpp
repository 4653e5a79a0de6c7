/*
 * Registers the Qt environment during static initialisation, before any test runs.
 */
#include "ScreensTestSupport.h"

namespace {
// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] const auto* const QtEnvironment =
    ::testing::AddGlobalTestEnvironment(new korvane::test::TQtEnvironment);
}
