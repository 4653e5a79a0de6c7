// Parsing and writing a large payload-shaped document with TJsonValue, beside a plain
// nlohmann::json parse and dump of the same text. Prints the speed ratio at the end.
// ParseLog_*: a send log's write-back request (one long escaped text in a small delta),
// read in place as the server reads a request body (InPlace), through the lexer alone
// (Korvane) and by nlohmann::json (Nlohmann).

#include "platform/json/JsonValue.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>

namespace {

using korvane::TJsonValue;

// An array of packages the way the stage payloads look: ids, weights with their decimal
// places, accented names and nested lists of boxes.
std::string PayloadText(int records) {
  static const char* const Names[] = {"Picanha maturada", "Contrafilé", "Acém em cubos", "Músculo dianteiro"};
  TJsonValue root = TJsonValue::Array();
  for (int i = 0; i < records; ++i) {
    // Add returns a reference to the element now held by root, so the appends below fill the
    // document itself. The reference is taken afresh on each pass and not kept across the next
    // Add.
    TJsonValue& record = root.Add(TJsonValue::Object());
    record.Append("id_animal", TJsonValue::Integer(1000000 + i));
    record.Append("sisbov", TJsonValue::String("105" + std::to_string(350000000000LL + i)));
    // The number is built as text with two decimals: i = 0 gives 200.10 and i = 299 gives 499.39.
    // Adding 10 to the remainder keeps the fraction at two digits.
    record.Append("peso", TJsonValue::Number(std::to_string(200 + i % 300) + "." + std::to_string(10 + i % 90)));
    record.Append("produto", TJsonValue::String(Names[i % 4]));
    record.Append("abatido", TJsonValue::Boolean(i % 7 != 0));
    record.Append("observacao", i % 5 == 0 ? TJsonValue::Null() : TJsonValue::String("Lote nº " + std::to_string(i)));
    TJsonValue& boxes = record.Append("caixas", TJsonValue::Array());
    for (int box = 0; box < 3; ++box) {
      TJsonValue& entry = boxes.Add(TJsonValue::Object());
      // Three boxes per record and a step of ten keep the codes distinct: record 12 gets 120, 121
      // and 122.
      entry.Append("codigo", TJsonValue::Integer(i * 10 + box));
      entry.Append("peso_liquido", TJsonValue::Number("24" + std::to_string(box) + ".50"));
      entry.Append("temperaturas", TJsonValue::Array());
      // Members().back() is the pair appended last, so this reaches the temperaturas array only
      // while no other member is appended to entry in between.
      entry.Members().back().second.Add(TJsonValue::Number("-1.5E-1"));
      entry.Members().back().second.Add(TJsonValue::Number("2.25"));
    }
  }
  return root.ToString();
}

// Built on the first call and shared afterwards, so every benchmark that asks for it works on the
// same text.
const std::string& Payload() {
  static const std::string text = PayloadText(20000);
  return text;
}

// The size counted is that of the text passed in, for writers as well as parsers. Both libraries
// are therefore measured against the same byte count, and the resulting bytes_per_second is what
// the ratios are made from.
void CountBytes(benchmark::State& state, const std::string& text = Payload()) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The request that writes a send log back: the package row's update, its log an array of
// posted bodies as ASCII JSON text (so, as a string, full of escaped quotes).
const std::string& LogRequest() {
  static const std::string text = [] {
    const std::string body = TJsonValue::Parse(Payload()).ToAsciiString();
    // The log is assembled as plain text around an already serialised body. It enters the request
    // through TJsonValue::String, so its quotes are escaped when the request is written.
    std::string log = "[{\"animais\":[{\"status\":\"ok\"},{\"request_animais\":" + body + "}]}]";
    TJsonValue change = TJsonValue::Object();
    change.Append("kind", TJsonValue::String("update"));
    // Append returns the new member, so the chained call puts the ID inside "old", not beside it
    // in change.
    change.Append("old", TJsonValue::Object()).Append("ID_TB_APURACAO", TJsonValue::Integer(1042));
    change.Append("new", TJsonValue::Object()).Append("LOG_ENVIO", TJsonValue::String(std::move(log)));
    TJsonValue request = TJsonValue::Object();
    TJsonValue& parameters = request.Append("_parameters", TJsonValue::Array());
    parameters.Add(TJsonValue::Integer(1042));
    parameters.Add(TJsonValue::String("claim"));
    TJsonValue& delta = parameters.Add(TJsonValue::Object()).Append("tPacotePendente", TJsonValue::Object());
    delta.Append("fields", TJsonValue::Array());
    delta.Append("changes", TJsonValue::Array()).Add(std::move(change));
    return request.ToString();
  }();
  return text;
}

void ParseLog_InPlace(benchmark::State& state) {
  for (auto _ : state) {
    // The parse consumes its string, so each pass needs a fresh copy of the request; pausing the
    // timer keeps that copy out of the result.
    state.PauseTiming();
    std::string body = LogRequest();
    state.ResumeTiming();
    benchmark::DoNotOptimize(TJsonValue::TryParseTaking(std::move(body)));
  }
  CountBytes(state, LogRequest());
}

void ParseLog_Korvane(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TJsonValue::Parse(LogRequest()));
  CountBytes(state, LogRequest());
}

void ParseLog_Nlohmann(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(LogRequest()));
  CountBytes(state, LogRequest());
}

void Parse_Korvane(benchmark::State& state) {
  // The parsed value is a temporary that dies at the end of the statement, so the time includes
  // freeing the tree as well as building it. The nlohmann loop is charged the same way.
  for (auto _ : state) benchmark::DoNotOptimize(TJsonValue::Parse(Payload()));
  CountBytes(state);
}

void Parse_Nlohmann(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(Payload()));
  CountBytes(state);
}

void Write_Korvane(benchmark::State& state) {
  // Parsed once before the loop, so only the writing is timed.
  const TJsonValue value = TJsonValue::Parse(Payload());
  for (auto _ : state) benchmark::DoNotOptimize(value.ToString());
  CountBytes(state);
}

void Write_Nlohmann(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(Payload());
  for (auto _ : state) benchmark::DoNotOptimize(value.dump());
  CountBytes(state);
}

void WriteAscii_Korvane(benchmark::State& state) {
  const TJsonValue value = TJsonValue::Parse(Payload());
  for (auto _ : state) benchmark::DoNotOptimize(value.ToAsciiString());
  CountBytes(state);
}

void ParseAndWrite_Korvane(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TJsonValue::Parse(Payload()).ToString());
  CountBytes(state);
}

void ParseAndWrite_Nlohmann(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(Payload()).dump());
  CountBytes(state);
}

// The function names serve as lookup keys for the ratios: a renamed benchmark, or one given
// arguments or threads that extend its reported name, drops out of the summary without an error.
BENCHMARK(Parse_Korvane)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(Write_Korvane)->Unit(benchmark::kMillisecond);
BENCHMARK(Write_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteAscii_Korvane)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndWrite_Korvane)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndWrite_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseLog_InPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseLog_Korvane)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseLog_Nlohmann)->Unit(benchmark::kMillisecond);

// The console report, plus one line per task comparing our throughput with nlohmann's.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto rate = run.counters.find("bytes_per_second");
      // Repeated runs also yield aggregates such as mean and deviation, which are left out here.
      // Repetitions share one name, so the last one's rate is kept.
      if (run.run_type == Run::RT_Iteration && rate != run.counters.end()) {
        FBytesPerSecond[run.benchmark_name()] = rate->second.value;
      }
    }
  }

  void PrintRatios() const {
    // Each task is a name prefix: "Parse" pairs Parse_Korvane with Parse_Nlohmann. At 300 MB/s
    // against 200 MB/s the line shows 1.50, so above 1 means TJsonValue is faster.
    for (const char* task : {"Parse", "Write", "ParseAndWrite", "ParseLog"}) {
      const auto ours = FBytesPerSecond.find(std::string(task) + "_Korvane");
      const auto theirs = FBytesPerSecond.find(std::string(task) + "_Nlohmann");
      // A command-line filter may leave out one side of a pair, and then no ratio is printed for
      // it.
      if (ours == FBytesPerSecond.end() || theirs == FBytesPerSecond.end()) continue;
      std::printf("%-14s TJsonValue / nlohmann::json throughput: %.2f\n", task, ours->second / theirs->second);
    }
    const auto inPlace = FBytesPerSecond.find("ParseLog_InPlace");
    const auto lexer = FBytesPerSecond.find("ParseLog_Korvane");
    if (inPlace != FBytesPerSecond.end() && lexer != FBytesPerSecond.end())
      std::printf("%-14s read in place / through the lexer alone throughput: %.2f\n", "ParseLog",
                  inPlace->second / lexer->second);
  }

private:
  std::map<std::string, double> FBytesPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the flags it knows from argv, so it must come before the check for
  // unrecognized ones.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Asking for both sizes also builds both texts here, before any benchmark starts, so their
  // construction falls in no timed loop.
  std::printf("payload: %zu bytes, send log request: %zu bytes\n", Payload().size(), LogRequest().size());
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The rates are collected while the benchmarks run, so this has to follow the run.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
