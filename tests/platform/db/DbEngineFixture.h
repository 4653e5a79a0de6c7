#pragma once
// The fixture of the suites that run on every engine: a private database with a login,
// and a connection logged in to it.

#include "DbEngineContext.h"
#include "support/Engines.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace korvane::test {

class DbEngineTest : public ::testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    if (GetParam() != TEngine::Sqlite) {
      KORVANE_REQUIRE_POSTGRES(conninfo);
      if (GetParam() == TEngine::Odbc) {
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

}  // namespace korvane::test
