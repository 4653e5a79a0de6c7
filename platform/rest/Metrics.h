#pragma once
// Metrics in the Prometheus text exposition format (version 0.0.4): families of counters
// and histograms with labels, kept in memory and safe to update from any thread, and the
// writer that turns them, and gauges read at scrape time, into the text a Prometheus
// server scrapes. Label values come from the caller: keep their number bounded.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::string_view MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// name=value pairs of one sample.
using TMetricLabels = std::vector<std::pair<std::string, std::string>>;

// The label values of one series, one per label name, in their order.
using TLabelValues = std::initializer_list<std::string_view>;

// Orders stored label values, and finds them by the values of a sample without copying
// those.
struct TLabelValuesLess {
  using is_transparent = void;
  template <typename TLeft, typename TRight>
  bool operator()(const TLeft& left, const TRight& right) const {
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](std::string_view a, std::string_view b) { return a < b; });
  }
};

class TMetricsText {
public:
  // Starts a family with its "# HELP" and "# TYPE" lines; type is "counter", "gauge" or
  // "histogram".
  void Family(std::string_view name, std::string_view type, std::string_view help);
  // One sample line: name{label="value",…} value.
  void Sample(std::string_view name, const TMetricLabels& labels, double value);
  const std::string& Text() const { return FText; }

private:
  std::string FText;
};

// A value as the format writes it: the shortest text that reads back to it, "+Inf",
// "-Inf" or "NaN".
std::string MetricNumber(double value);

// Counters of one name, one per combination of label values.
class TCounterFamily {
public:
  TCounterFamily(std::string name, std::string help, std::vector<std::string> labelNames);
  // Adds to the counter of those label values (one per label name, in their order).
  void Add(TLabelValues labelValues, double amount = 1);
  void Write(TMetricsText& out) const;

private:
  const std::string FName, FHelp;
  const std::vector<std::string> FLabelNames;
  mutable std::mutex FLock;
  std::map<std::vector<std::string>, double, TLabelValuesLess> FValues;
};

// Histograms of one name: per combination of label values, how many observations fell at
// or below each bound, their count and their sum.
class THistogramFamily {
public:
  // bounds: ascending upper bounds of the buckets; "+Inf" is added.
  THistogramFamily(std::string name, std::string help, std::vector<std::string> labelNames, std::vector<double> bounds);
  void Observe(TLabelValues labelValues, double value);
  void Write(TMetricsText& out) const;

private:
  struct TSeries {
    std::vector<std::uint64_t> Buckets;  // per bound, not cumulative; the last is +Inf
    std::uint64_t Count = 0;
    double Sum = 0;
  };
  const std::string FName, FHelp;
  const std::vector<std::string> FLabelNames;
  const std::vector<double> FBounds;
  mutable std::mutex FLock;
  std::map<std::vector<std::string>, TSeries, TLabelValuesLess> FSeries;
};

}  // namespace korvane
