#include "platform/rest/Metrics.h"

#include "platform/rest/HttpText.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace korvane {

namespace {

// HELP text escapes the backslash and the line feed; label values the double quote too.
enum class TEscaping { HelpText, LabelValue };

std::string Escaped(std::string_view text, TEscaping escaping) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '\n') escaped += "\\n";
    else if (c == '"' && escaping == TEscaping::LabelValue) escaped += "\\\"";
    else escaped += c;
  }
  return escaped;
}

// Needs at least as many values as names; the count check made before a series is stored ensures
// it.
TMetricLabels Labelled(const std::vector<std::string>& names, const std::vector<std::string>& values) {
  TMetricLabels labels;
  for (std::size_t i = 0; i < names.size(); ++i) labels.emplace_back(names[i], values[i]);
  return labels;
}

void RequireLabelCount(const std::string& family, const std::vector<std::string>& names, TLabelValues values) {
  if (names.size() != values.size())
    throw std::invalid_argument("Metric " + family + " has " + std::to_string(names.size()) + " labels, not " +
                                std::to_string(values.size()));
}

// The series of those label values, made on first use.
template <typename TSeriesMap>
typename TSeriesMap::mapped_type& SeriesOf(TSeriesMap& series, TLabelValues labelValues) {
  // The lookup compares views with the stored strings, so an existing series costs no string
  // copies; the key is copied only when a series is new.
  auto found = series.find(labelValues);
  if (found == series.end())
    found = series.emplace(std::vector<std::string>(labelValues.begin(), labelValues.end()),
                           typename TSeriesMap::mapped_type{})
                .first;
  return found->second;
}

}  // namespace

std::string MetricNumber(double value) {
  // Handled before ShortestDouble because to_chars spells these values "nan" and "inf", not as the
  // format does.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return ShortestDouble(value);
}

void TMetricsText::Family(std::string_view name, std::string_view type, std::string_view help) {
  FText.append("# HELP ").append(name).append(" ").append(Escaped(help, TEscaping::HelpText)).append("\n");
  FText.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void TMetricsText::Sample(std::string_view name, const TMetricLabels& labels, double value) {
  FText += name;
  if (!labels.empty()) {
    FText += '{';
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) FText += ',';
      FText.append(labels[i].first).append("=\"").append(Escaped(labels[i].second, TEscaping::LabelValue)).append("\"");
    }
    FText += '}';
  }
  FText += ' ' + MetricNumber(value) + '\n';
}

TCounterFamily::TCounterFamily(std::string name, std::string help, std::vector<std::string> labelNames)
    : FName(std::move(name)), FHelp(std::move(help)), FLabelNames(std::move(labelNames)) {}

void TCounterFamily::Add(TLabelValues labelValues, double amount) {
  RequireLabelCount(FName, FLabelNames, labelValues);
  std::lock_guard lock(FLock);
  // A new series starts at zero, so the first amount becomes its value.
  SeriesOf(FValues, labelValues) += amount;
}

void TCounterFamily::Write(TMetricsText& out) const {
  out.Family(FName, "counter", FHelp);
  std::lock_guard lock(FLock);
  for (const auto& [values, value] : FValues) out.Sample(FName, Labelled(FLabelNames, values), value);
}

THistogramFamily::THistogramFamily(std::string name, std::string help, std::vector<std::string> labelNames,
                                   std::vector<double> bounds)
    : FName(std::move(name)), FHelp(std::move(help)), FLabelNames(std::move(labelNames)), FBounds(std::move(bounds)) {
  // The bucket search in Observe is a binary search and needs this order. Equal neighbours pass.
  if (!std::is_sorted(FBounds.begin(), FBounds.end()))
    throw std::invalid_argument("The bucket bounds of metric " + FName + " are not ascending");
}

void THistogramFamily::Observe(TLabelValues labelValues, double value) {
  RequireLabelCount(FName, FLabelNames, labelValues);
  // Finds the first bound not below the value, so a value equal to a bound belongs to that bound's
  // bucket. With bounds 1 and 5, the values 1, 3 and 9 go to buckets 0, 1 and 2, the last being
  // +Inf. The bounds never change, so this needs no lock.
  const auto bucket = static_cast<std::size_t>(std::lower_bound(FBounds.begin(), FBounds.end(), value) - FBounds.begin());
  std::lock_guard lock(FLock);
  TSeries& series = SeriesOf(FSeries, labelValues);
  // A series just created has no buckets yet. Sizing them here, under the lock, lets Write index
  // one more bucket than there are bounds.
  if (series.Buckets.empty()) series.Buckets.assign(FBounds.size() + 1, 0);
  ++series.Buckets[bucket];
  ++series.Count;
  series.Sum += value;
}

void THistogramFamily::Write(TMetricsText& out) const {
  out.Family(FName, "histogram", FHelp);
  std::lock_guard lock(FLock);
  for (const auto& [values, series] : FSeries) {
    TMetricLabels labels = Labelled(FLabelNames, values);
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i <= FBounds.size(); ++i) {
      // The stored counts are per bucket, but the format wants running totals: 2, 0, 1 is written
      // as 2, 2, 3, and the +Inf line equals the count.
      cumulative += series.Buckets[i];
      // A copy for each bucket keeps "le" off the sum and count lines below.
      TMetricLabels withBound = labels;
      withBound.emplace_back("le", i < FBounds.size() ? MetricNumber(FBounds[i]) : "+Inf");
      out.Sample(FName + "_bucket", withBound, static_cast<double>(cumulative));
    }
    out.Sample(FName + "_sum", labels, series.Sum);
    out.Sample(FName + "_count", labels, static_cast<double>(series.Count));
  }
}

}  // namespace korvane
