#pragma once
// The fixture of the suites that run on every engine: a private database with a login,
// and a connection logged in to it.

#include "DbEngineContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace korvane::test {

class DbEngineTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    if (GetParam() != "sqlite") {
      KORVANE_REQUIRE_POSTGRES(conninfo);
      if (GetParam() == "odbc") {
        KORVANE_REQUIRE_ODBC(odbc, conninfo);
      }
    }
    FContext = TDbEngineContext::Make(GetParam());
    FConnection = FContext->Login();
  }

  TDbEngineContext& Context() { return *FContext; }
  TDbConnection& Connection() { return *FConnection; }

  std::unique_ptr<TDbEngineContext> FContext;
  std::unique_ptr<TDbConnection> FConnection;
};

inline std::string EngineCaseName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace korvane::test

#define KORVANE_ON_EVERY_ENGINE(Suite) \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values("sqlite", "postgresql", "odbc"), ::korvane::test::EngineCaseName)
