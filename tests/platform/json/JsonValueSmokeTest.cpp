/*
 * Its one empty test passes once the JSON value header compiles.
 */
#include "platform/json/JsonValue.h"
#include "support/TestSupport.h"

TEST(JsonValueSmoke, BuildsTheSkeleton) { SUCCEED(); }
