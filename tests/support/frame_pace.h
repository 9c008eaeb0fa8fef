#pragma once
// The pace of frames by their own time stamps, for tests of a capture rate.
// A loaded machine wakes a capture thread late (every gap a little longer,
// some much longer: fewer frames in a stretch of wall time), but it never
// makes a timer run early. So a rate is judged by the shortest gap, which is
// the interval asked for plus the least lateness: never shorter than the
// interval, and within a quarter of it (an interval of another rate is not).
// The median only shows that most ticks are not far behind (under twice the
// interval), not a count over wall time.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

namespace testsupport {

struct FramePace {
    size_t gaps { 0 };
    double shortestMs { 0 };
    double medianMs { 0 };
};

inline std::ostream& operator<<(std::ostream& os, const FramePace& p)
{
    return os << p.gaps << " gaps, shortest " << p.shortestMs << " ms, median " << p.medianMs << " ms";
}

// Time stamps in microseconds, in the order the frames came.
inline FramePace PaceOf(const std::vector<int64_t>& stampsUs)
{
    std::vector<double> gaps;
    for (size_t i = 1; i < stampsUs.size(); ++i)
        gaps.push_back(static_cast<double>(stampsUs[i] - stampsUs[i - 1]) / 1000.0);
    FramePace pace;
    if (gaps.empty())
        return pace;
    std::sort(gaps.begin(), gaps.end());
    pace.gaps = gaps.size();
    pace.shortestMs = gaps.front();
    pace.medianMs = gaps[gaps.size() / 2];
    return pace;
}

} // namespace testsupport
