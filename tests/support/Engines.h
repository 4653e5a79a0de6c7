#pragma once
// The database engines a suite runs on, as the parameter of its cases:
//   INSTANTIATE_TEST_SUITE_P(Engines, MySuite, test::AllEngines, test::EngineParamName);

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace korvane::test {

// Odbc: PostgreSQL reached through psqlODBC with the PostgreSQL dialect.
enum class TEngine { Sqlite, Postgres, Odbc };

std::string EngineName(TEngine engine);  // "SQLite", "PostgreSQL", "ODBC"
inline void PrintTo(TEngine engine, std::ostream* out) { *out << EngineName(engine); }
std::string EngineParamName(const ::testing::TestParamInfo<TEngine>& info);
inline const auto AllEngines = ::testing::Values(TEngine::Sqlite, TEngine::Postgres);
// The suites whose answers must not depend on the driver: PostgreSQL a third time, through ODBC.
inline const auto AllEnginesAndOdbc = ::testing::Values(TEngine::Sqlite, TEngine::Postgres, TEngine::Odbc);

}  // namespace korvane::test
