// The Prometheus text exposition format of counters, histograms and gauges.

#include "platform/rest/Metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvane {
namespace {

// Builds small metric families in memory, writes them into a TMetricsText and compares the whole
// text exactly, so the order of lines and labels and the escapes are pinned along with the values.
// A family keeps its running values until Write renders them, while the gauge case does without a
// family object and calls Family and then Sample on the text itself. Arguments that do not fit a
// family must throw std::invalid_argument.
TEST(MetricsTest, CountersAddUpPerLabelValuesWhichAreEscaped) {
  TCounterFamily requests("kv_requests_total", "Requests\nanswered \\ by route", {"route", "status"});
  requests.Add({"/a", "200"});
  requests.Add({"/a", "200"}, 2);
  requests.Add({"say \"hi\"\\\n", "500"});
  TMetricsText text;
  requests.Write(text);
  EXPECT_EQ(text.Text(),
            "# HELP kv_requests_total Requests\\nanswered \\\\ by route\n"
            "# TYPE kv_requests_total counter\n"
            "kv_requests_total{route=\"/a\",status=\"200\"} 3\n"
            "kv_requests_total{route=\"say \\\"hi\\\"\\\\\\n\",status=\"500\"} 1\n");
  EXPECT_THROW(requests.Add({"/a"}), std::invalid_argument);
}

TEST(MetricsTest, HistogramBucketsAreCumulativeWithTheirSumAndCount) {
  THistogramFamily durations("kv_seconds", "Durations", {"route"}, {0.01, 0.5, 2});
  // A value equal to a bound belongs to that bucket: 0.001 and 0.01 give le="0.01" its 2. Then 0.3
  // raises the next two buckets to 3, and 7.5 shows in +Inf alone.
  for (const double seconds : {0.001, 0.01, 0.3, 7.5}) durations.Observe({"/a"}, seconds);
  TMetricsText text;
  durations.Write(text);
  EXPECT_EQ(text.Text(),
            "# HELP kv_seconds Durations\n"
            "# TYPE kv_seconds histogram\n"
            "kv_seconds_bucket{route=\"/a\",le=\"0.01\"} 2\n"
            "kv_seconds_bucket{route=\"/a\",le=\"0.5\"} 3\n"
            "kv_seconds_bucket{route=\"/a\",le=\"2\"} 3\n"
            "kv_seconds_bucket{route=\"/a\",le=\"+Inf\"} 4\n"
            "kv_seconds_sum{route=\"/a\"} 7.811\n"
            "kv_seconds_count{route=\"/a\"} 4\n");
  // Bounds must ascend; 1 before 0.5 is refused at construction.
  EXPECT_THROW(THistogramFamily("kv_bad", "", {}, {1, 0.5}), std::invalid_argument);
}

TEST(MetricsTest, GaugesWithoutLabelsAndSpecialNumbers) {
  TMetricsText text;
  text.Family("kv_up", "gauge", "Up");
  text.Sample("kv_up", {}, 1);
  EXPECT_EQ(text.Text(), "# HELP kv_up Up\n# TYPE kv_up gauge\nkv_up 1\n");
  const struct {
    double Value;
    const char* Text;
  } numbers[] = {{0, "0"}, {2.5, "2.5"}, {1e21, "1e+21"}, {std::numeric_limits<double>::infinity(), "+Inf"},
                 {-std::numeric_limits<double>::infinity(), "-Inf"}, {std::nan(""), "NaN"}};
  for (const auto& number : numbers) EXPECT_EQ(MetricNumber(number.Value), number.Text);
}

}  // namespace
}  // namespace korvane
