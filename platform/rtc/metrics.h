#pragma once
// Histograms of the media layer, kept in memory so that tests can read them
// (there is no upload). Recording is thread-safe; each name keeps its samples
// as counts per value.

#include <map>
#include <string>

namespace webrtc {
inline namespace corvana {
namespace metrics {

void HistogramAdd(const std::string& name, int sample);
// Enumerations: samples at or above the boundary are counted at the boundary.
void HistogramAddEnumeration(const std::string& name, int sample, int boundary);

// Readers for tests.
void Reset();
int NumSamples(const std::string& name);
int NumEvents(const std::string& name, int sample);
// The smallest sample, or -1 when there is none.
int MinSample(const std::string& name);
std::map<int, int> Samples(const std::string& name);

} // namespace metrics
} // namespace corvana
} // namespace webrtc

#define RTC_HISTOGRAM_COUNTS(name, sample, min, max, bucket_count)                                                     \
    ::webrtc::metrics::HistogramAdd(name, ((sample) < (min) ? (min) : (sample) > (max) ? (max) : (sample)))
#define RTC_HISTOGRAM_COUNTS_100(name, sample) RTC_HISTOGRAM_COUNTS(name, sample, 1, 100, 50)
#define RTC_HISTOGRAM_COUNTS_10000(name, sample) RTC_HISTOGRAM_COUNTS(name, sample, 1, 10000, 50)
#define RTC_HISTOGRAM_BOOLEAN(name, sample) ::webrtc::metrics::HistogramAddEnumeration(name, (sample) ? 1 : 0, 2)
#define RTC_HISTOGRAM_ENUMERATION(name, sample, boundary)                                                              \
    ::webrtc::metrics::HistogramAddEnumeration(name, static_cast<int>(sample), boundary)
