/*
 * Counts samples in named, process-wide histograms under one mutex; the queries work on a copy of
 * a histogram, so they hold the lock just while copying.
 */
#include "platform/rtc/metrics.h"

#include <mutex>

namespace webrtc {
inline namespace corvana {
namespace metrics {
namespace {

std::mutex g_mutex;
// Histogram name to sample value to the number of times it was added.
std::map<std::string, std::map<int, int>> g_histograms;

} // namespace

void HistogramAdd(const std::string& name, int sample)
{
    std::lock_guard lock(g_mutex);
    // Missing names and values are created with a count of zero before the increment.
    ++g_histograms[name][sample];
}

void HistogramAddEnumeration(const std::string& name, int sample, int boundary)
{
    // With boundary 10, -3 counts as 0, 9 stays 9, and both 10 and 25 count as 10.
    HistogramAdd(name, sample < 0 ? 0 : sample >= boundary ? boundary : sample);
}

void Reset()
{
    std::lock_guard lock(g_mutex);
    g_histograms.clear();
}

std::map<int, int> Samples(const std::string& name)
{
    std::lock_guard lock(g_mutex);
    auto it = g_histograms.find(name);
    return it == g_histograms.end() ? std::map<int, int> {} : it->second;
}

int NumSamples(const std::string& name)
{
    int total = 0;
    for (const auto& [value, count] : Samples(name))
        total += count;
    return total;
}

int NumEvents(const std::string& name, int sample)
{
    auto samples = Samples(name);
    auto it = samples.find(sample);
    return it == samples.end() ? 0 : it->second;
}

int MinSample(const std::string& name)
{
    auto samples = Samples(name);
    // The map is ordered by value, so its first key is the smallest sample.
    return samples.empty() ? -1 : samples.begin()->first;
}

} // namespace metrics
} // namespace corvana
} // namespace webrtc
