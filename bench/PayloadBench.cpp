// Building each stage payload of a scale package (korvane-erp's scale seed), beside a raw
// fetch of the same rows through the same database layer: the same statements and field
// lists, rows read and dropped. Rows per second count every master and child row; the
// "vs_fetch" counter of a build is its time over the raw fetch's, measured alongside. A
// build is the server's: the text left in the blocks it is sent in.
//
// SQLite always; PostgreSQL too when KORVANE_TEST_PG names a server (a scratch database
// is created there and dropped at the end). KORVANE_BENCH_ANIMALS sets the scale
// (animals per company and day; default 5000). A build's "peak_vs_text" counter is the
// resident memory its build took at the peak (rows and text together) over the size of the
// payload text.

#include "tools/korvane-erp/lib/ErpInit.h"
#include "tools/korvane-erp/lib/ErpSeed.h"
#include "tools/korvane-erp/lib/ErpTarget.h"
#include "platform/db/Query.h"
#include "server/common/ErpLayout.h"
#include "server/traceability/payload/PayloadBuilder.h"
#include "server/traceability/payload/StagePayloads.h"

#include "bench/ScratchPostgres.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <malloc.h>
#include <unistd.h>

namespace {

using namespace korvane;
using bench::TScratchPostgres;
using TClock = std::chrono::steady_clock;

int AnimalsPerDay() {
  const char* text = std::getenv("KORVANE_BENCH_ANIMALS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 5000;
}

// A seeded ERP with one day of the scale seed, and the key of its first package.
struct TBenchErp {
  std::string Label;
  erp::TErpTarget Target;
  std::unique_ptr<TDbConnection> Connection;
  double Package = 0;
};

erp::TErpInitOptions BenchInit() {
  erp::TErpInitOptions options;
  options.UsersPassword = "kvbenchuserspassword000020";
  options.RolePassword = "KORVANEBENCHROLEPASSWORD00029";
  return options;
}

void Seed(TBenchErp& erp) {
  erp::InitErp(erp.Target, BenchInit());
  erp::TSeedOptions seed;
  seed.Kind = erp::TSeedKind::Scale;
  seed.AnimalsPerDay = AnimalsPerDay();
  seed.Days = 1;
  erp::SeedErp(erp.Target, seed);
  erp.Connection = erp::OpenErp(erp.Target, erp::TErpOpen::Existing);
  // The ERP's own logins have orafce on their search path; the administrator's has not.
  if (erp.Target.Engine == TDbEngine::PostgreSql) erp.Connection->ExecuteScript("SET search_path TO public, oracle");
  const TDataSet first = TQuery("SELECT MIN(id_tb_apuracao) AS id FROM talvor_pec.tb_apuracao",
                                {{"id", TFieldType::Float}})
                             .Open(*erp.Connection);
  erp.Package = std::get<double>(first.Rows().front()[0]);
}

// Every row of the stage's statements, read through cursors and dropped.
std::int64_t FetchRows(TDbConnection& connection, const TStageDefinition& stage, double package) {
  std::int64_t rows = 0;
  TRow row;
  for (const TQuery& query : PayloadQueries(stage, connection.SqlDialect(), package)) {
    TCursor cursor = query.OpenCursor(connection);
    while (cursor.Next(row)) ++rows;
  }
  return rows;
}

void RawFetch(benchmark::State& state, TBenchErp* erp, const TStageDefinition* stage) {
  std::int64_t rows = 0;
  for (auto _ : state) rows += FetchRows(*erp->Connection, *stage, erp->Package);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
double StatusKiB(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::stod(line.substr(key.size() + 1));
  throw std::runtime_error("no " + std::string(key) + " in /proc/self/status");
}

// The resident memory one build of the stage's payload takes at its peak (the rows read
// and the text written), over the size of that text.
double PeakOverText(TBenchErp& erp, const TStageDefinition& stage) {
  ::malloc_trim(0);  // what earlier builds freed is given back, not counted as room for this one
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
  const double before = StatusKiB("VmRSS");
  const std::size_t textBytes = PayloadBlocks(*erp.Connection, stage, erp.Package).Size();
  const double peak = StatusKiB("VmHWM");
  return (peak - before) * 1024.0 / static_cast<double>(std::max<std::size_t>(textBytes, 1));
}

void Build(benchmark::State& state, TBenchErp* erp, const TStageDefinition* stage) {
  const std::int64_t rowsPerBuild = FetchRows(*erp->Connection, *stage, erp->Package);
  const double peakOverText = PeakOverText(*erp, *stage);
  TClock::duration buildTime{};
  TClock::duration fetchTime{};
  for (auto _ : state) {
    const auto start = TClock::now();
    TTextBlocks payload = PayloadBlocks(*erp->Connection, *stage, erp->Package);
    buildTime += TClock::now() - start;
    benchmark::DoNotOptimize(payload);
    state.PauseTiming();
    const auto fetchStart = TClock::now();
    benchmark::DoNotOptimize(FetchRows(*erp->Connection, *stage, erp->Package));
    fetchTime += TClock::now() - fetchStart;
    payload = TTextBlocks();
    state.ResumeTiming();
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rowsPerBuild * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["rows"] = static_cast<double>(rowsPerBuild);
  state.counters["peak_vs_text"] = peakOverText;
  state.counters["vs_fetch"] = std::chrono::duration<double>(buildTime).count() /
                               std::chrono::duration<double>(fetchTime).count();
}

void Register(TBenchErp& erp) {
  for (const TStageDefinition* stage : AllStages()) {
    const std::string name = erp.Label + "/" + std::string(stage->Method);
    benchmark::RegisterBenchmark((name + "/Fetch").c_str(), RawFetch, &erp, stage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/Build").c_str(), Build, &erp, stage)->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setenv("TZ", "America/Sao_Paulo", 1);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("korvane-payload-bench-" + std::to_string(getpid()));
  TBenchErp sqlite{"Sqlite", erp::TErpTarget::Parse("sqlite3:" + (folder / "erp").string()), nullptr, 0};
  std::unique_ptr<TScratchPostgres> scratch;
  TBenchErp postgres{"Postgres", {}, nullptr, 0};
  try {
    Seed(sqlite);
    Register(sqlite);
    if (const char* admin = std::getenv("KORVANE_TEST_PG")) {
      scratch = std::make_unique<TScratchPostgres>(admin, "kvbench_payload_");
      postgres.Target = erp::TErpTarget::Parse("postgresql:" + scratch->ConnInfo());
      Seed(postgres);
      Register(postgres);
    }
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& error) {
    std::cerr << "Payload benchmark: " << error.what() << "\n";
  }
  sqlite.Connection.reset();
  postgres.Connection.reset();
  scratch.reset();
  std::filesystem::remove_all(folder);
  benchmark::Shutdown();
  return 0;
}
