// Rows per second read through TQuery into a TDataSet against SOCI's own row fetching of
// the same rows (a SOCI session of its own on the same database), on SQLite and (with
// KORVANE_TEST_PG set) PostgreSQL; the ratio of the two is printed after the run.

#include "platform/db/DbConnection.h"
#include "platform/db/Query.h"
#include "server/common/ErpLayout.h"

#include <benchmark/benchmark.h>
#include <soci/soci.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

namespace {

using namespace korvane;

// Each engine gets one table filled with generated rows and two connections to it, bundled in a
// TBenchDatabase. main opens the bundles, registers a TQuery run and a SOCI run per engine with a
// pointer to its bundle, and lets the benchmark library time them. The reporter collects each rate
// under the run's name, and the ratios are looked up by those same names afterwards. Tables have
// to be filled and committed before the runs, and dropped only once they are over.
constexpr int BenchRows = 20000;

// Listed in the same order as the columns of the SELECT in ThroughTQuery.
const std::vector<TFieldDef> BenchFields{{"ID", TFieldType::Decimal, 38},
                                         {"AMOUNT", TFieldType::Decimal, 38},
                                         {"AT", TFieldType::DateTime},
                                         {"NAME", TFieldType::String, 60}};

// Owns both connections, so it can be moved but not copied. The registered benchmarks keep its
// address, so it has to stay in place until they have run.
struct TBenchDatabase {
  std::string Name;
  std::unique_ptr<TDbConnection> Connection;
  // Schema-qualified, and valid as it stands on both connections; main also cuts the schema name
  // out of it.
  std::string Table;
  std::unique_ptr<soci::session> Soci;  // SOCI's backend, loaded at run time, on the same rows
};

// Inserts ids 1 to BenchRows within one transaction, which spares a commit per row. The commit
// also has to come before the SOCI session reads, since another connection does not see
// uncommitted rows.
void Fill(TDbConnection& connection, const std::string& table) {
  connection.Begin();
  TQuery insert("INSERT INTO " + table + " (id, amount, at, name) VALUES (:id, :amount, :at, :name)");
  for (int i = 1; i <= BenchRows; ++i) {
    // Every parameter is set again on each pass, so one TQuery serves all rows. Row 1 gets amount
    // "1.50" and a time ending in .001; row 1000 wraps round to .000. No column is left null.
    insert.SetParam("id", std::int64_t{i})
        .SetParam("amount", std::to_string(i) + ".50")
        .SetParam("at", TDateTime::FromParts(2024, 3, 5, 7, 8, 9, i % 1000))
        .SetParam("name", std::string("Produto número ") + std::to_string(i));
    insert.Execute(connection);
  }
  connection.Commit();
}

// The process id keeps simultaneous runs apart, and repeated calls within a run give the same
// path, which main relies on for the removal.
std::filesystem::path SqliteFolder() {
  return std::filesystem::temp_directory_path() / ("korvane-bench-" + std::to_string(::getpid()));
}

TBenchDatabase OpenSqlite() {
  const TDbAlias alias{"BENCH", TDbEngine::Sqlite, SqliteFolder().string()};
  auto connection = TDbConnection::OpenAdmin(alias, ErpLayout(), TSqliteFiles::Create);
  const std::string schema = ErpLayout().SqliteSchemas.front();
  connection->ExecuteScript("CREATE TABLE " + schema + ".kv_bench (id INTEGER, amount TEXT, at TEXT, name TEXT)");
  Fill(*connection, schema + ".kv_bench");
  // SOCI starts on an empty in-memory database and attaches the file under the schema's name, so
  // the same qualified table name works in both sessions.
  auto soci = std::make_unique<soci::session>("sqlite3", "db=:memory:");
  *soci << "ATTACH DATABASE '" + (SqliteFolder() / (schema + ".db")).string() + "' AS " + schema;
  return {"sqlite", std::move(connection), schema + ".kv_bench", std::move(soci)};
}

// Without the environment variable the result is empty, and main then runs SQLite alone.
std::optional<TBenchDatabase> OpenPostgres() {
  const char* conninfo = std::getenv("KORVANE_TEST_PG");
  if (conninfo == nullptr) return std::nullopt;
  const TDbAlias alias{"BENCHPG", TDbEngine::PostgreSql, conninfo};
  auto connection = TDbConnection::OpenAdmin(alias, ErpLayout());
  // A schema per process lets runs share a server without their tables colliding.
  const std::string schema = "kv_bench_" + std::to_string(::getpid());
  connection->ExecuteScript("CREATE SCHEMA " + schema + "; CREATE TABLE " + schema +
                            ".kv_bench (id numeric(38), amount numeric(38,2), at timestamp(3), name varchar(60))");
  Fill(*connection, schema + ".kv_bench");
  return TBenchDatabase{"postgresql", std::move(connection), schema + ".kv_bench",
                        std::make_unique<soci::session>("postgresql", conninfo)};
}

// The query is built once, outside the timing. Each iteration opens it, fills a whole data set and
// also frees it, as rows goes out of scope inside the loop.
void ThroughTQuery(benchmark::State& state, TBenchDatabase* database) {
  const TQuery query("SELECT id, amount, at, name FROM " + database->Table, BenchFields);
  for (auto _ : state) {
    TDataSet rows = query.Open(*database->Connection);
    benchmark::DoNotOptimize(rows.Rows().data());
  }
  // Counts rows rather than iterations: 10 iterations make 200,000 items. The library derives
  // items_per_second from this, the counter that TRatioReporter reads.
  state.SetItemsProcessed(state.iterations() * BenchRows);
}

// SOCI's dynamic rows, each value taken as SOCI types it (PostgreSQL numeric as double).
void ThroughRawSoci(benchmark::State& state, TBenchDatabase* database) {
  soci::session& session = *database->Soci;
  for (auto _ : state) {
    std::vector<soci::row> kept;
    soci::rowset<soci::row> rows = session.prepare << ("SELECT id, amount, at, name FROM " + database->Table);
    std::size_t count = 0;
    for (const soci::row& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        // Each value is asked for in the type SOCI reports for its column, because get is typed.
        // Nulls need no branch, since Fill sets every column.
        switch (row.get_properties(i).get_data_type()) {
          case soci::dt_double: benchmark::DoNotOptimize(row.get<double>(i)); break;
          case soci::dt_integer: benchmark::DoNotOptimize(row.get<int>(i)); break;
          case soci::dt_long_long: benchmark::DoNotOptimize(row.get<long long>(i)); break;
          case soci::dt_date: benchmark::DoNotOptimize(row.get<std::tm>(i)); break;
          default: benchmark::DoNotOptimize(row.get<std::string>(i)); break;
        }
      }
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * BenchRows);
}

// Keeps the rows/s of every run for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  // Stores the rates first, then hands the runs on for the usual console output. A later run with
  // the same name replaces the earlier rate.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto found = run.counters.find("items_per_second");
      if (found != run.counters.end()) FRates[run.benchmark_name()] = found->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Expects both runs of every listed engine to have been reported, as at() throws for a name it
  // does not hold. With 400,000 rows/s against 500,000 the ratio printed is 0.8, so above 1 means
  // TQuery was faster.
  void PrintRatios(const std::vector<std::string>& engines) const {
    for (const std::string& engine : engines) {
      const double query = FRates.at("TQuery/" + engine);
      const double raw = FRates.at("RawSoci/" + engine);
      std::cout << engine << ": TQuery " << static_cast<long long>(query) << " rows/s, raw SOCI "
                << static_cast<long long>(raw) << " rows/s, ratio TQuery/raw " << query / raw << "\n";
    }
  }

private:
  std::map<std::string, double> FRates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TBenchDatabase sqlite = OpenSqlite();
  std::optional<TBenchDatabase> postgres = OpenPostgres();
  // Points at the two locals, which outlive the runs.
  std::vector<TBenchDatabase*> databases{&sqlite};
  if (postgres) databases.push_back(&*postgres);
  std::vector<std::string> engines;
  for (TBenchDatabase* database : databases) {
    engines.push_back(database->Name);
    // The prefixes "TQuery/" and "RawSoci/" are the keys PrintRatios builds again, so they have to
    // change together.
    benchmark::RegisterBenchmark(("TQuery/" + database->Name).c_str(), ThroughTQuery, database)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("RawSoci/" + database->Name).c_str(), ThroughRawSoci, database)->Unit(benchmark::kMillisecond);
  }
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(engines);
  // Keeps what stands before the dot: "kv_bench_123.kv_bench" gives "kv_bench_123". CASCADE takes
  // the table along with the schema.
  if (postgres) postgres->Connection->ExecuteScript("DROP SCHEMA " + postgres->Table.substr(0, postgres->Table.find('.')) + " CASCADE");
  // Both connections use files in the folder, so they are closed before it is removed.
  sqlite.Connection.reset();
  sqlite.Soci.reset();
  std::filesystem::remove_all(SqliteFolder());
  benchmark::Shutdown();
  return 0;
}
