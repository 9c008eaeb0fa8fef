/*
 * Supplies the timer and calendar clocks and turns a millisecond stamp into one of six text forms.
 * FormatTime shifts the stamp by eight hours, divides it to seconds, breaks it down with GmTime
 * and prints it; the relative forms do the same with NowMs to choose how much of the date to show.
 * The replaceable calendar clock is shared by all threads behind one mutex.
 */
#include "uilib/base/time_text.h"

#include "platform/sys/clock.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace UiLib {

namespace {

constexpr int64_t kEightHoursMs = 28'800'000;
// The last second the run time converts: 3000-12-31 23:59:59 UTC.
constexpr int64_t kLastSecond = 32'535'215'999;

std::mutex& ClockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<int64_t()>& TestClock()
{
    static std::function<int64_t()> clock;
    return clock;
}

// Whole seconds as the C division gives them (toward zero).
int64_t WholeSeconds(int64_t ms) { return ms / 1000; }

} // namespace

int64_t ClockNow64() { return static_cast<int64_t>(sys::TickCount64()); }

int64_t NowMs()
{
    {
        std::lock_guard lock(ClockMutex());
        // The test clock runs with the mutex held, so it must not call NowMs or
        // SetTestCalendarClock itself.
        if (TestClock())
            return TestClock()();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SetTestCalendarClock(std::function<int64_t()> clock)
{
    std::lock_guard lock(ClockMutex());
    TestClock() = std::move(clock);
}

const std::tm* GmTime(const int64_t* seconds)
{
    thread_local std::tm buffer;
    if (!seconds || *seconds < 0 || *seconds > kLastSecond)
        return nullptr;
    std::time_t t = static_cast<std::time_t>(*seconds);
    return gmtime_r(&t, &buffer);
}

void FormatTime(int64_t ms, std::string& out, int form)
{
    if (form != 0 && form != 1 && form != 2 && form != 3 && form != 4 && form != 10)
        return;
    // Stamp 0 becomes second 28,800 and prints as 1970-01-01 08:00:00 in form 3.
    int64_t s = WholeSeconds(ms + kEightHoursMs);
    const std::tm* when = GmTime(&s);
    if (!when)
        return;
    // Copied because the second GmTime call below reuses the same per-thread buffer; with the
    // pointer alone every stamp would look like today.
    const std::tm tm = *when;
    const int year = tm.tm_year + 1900;
    const int month = tm.tm_mon + 1;
    char text[100] = {};
    if (form == 0 || form == 10) {
        // Both times get the same shift, so the day turns at 16:00 UTC: a stamp of 15:59 UTC seen
        // at 16:01 belongs to the day before and shows its date.
        int64_t n = WholeSeconds(NowMs() + kEightHoursMs);
        const std::tm* now = GmTime(&n);
        if (!now)
            return;
        bool sameYear = now->tm_year == tm.tm_year;
        bool sameDay = sameYear && now->tm_mon == tm.tm_mon && now->tm_mday == tm.tm_mday;
        if (form == 0) {
            if (sameDay)
                std::snprintf(text, 24, "%02d:%02d", tm.tm_hour, tm.tm_min);
            else if (sameYear)
                std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", month, tm.tm_mday, tm.tm_hour, tm.tm_min);
            else
                std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, month, tm.tm_mday, tm.tm_hour,
                    tm.tm_min);
        } else {
            if (sameDay)
                std::snprintf(text, sizeof text, "%02d:%02d", tm.tm_hour, tm.tm_min);
            else if (sameYear)
                std::snprintf(text, sizeof text, "%02d月%02d日 %02d:%02d", month, tm.tm_mday, tm.tm_hour, tm.tm_min);
            else
                std::snprintf(text, sizeof text, "%04d年%02d月%02d日 %02d:%02d", year, month, tm.tm_mday, tm.tm_hour,
                    tm.tm_min);
        }
    } else if (form == 1) {
        std::snprintf(text, 24, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else if (form == 2) {
        // The Chinese units take three bytes each in UTF-8, so this text has 26 bytes with a
        // four-digit year.
        std::snprintf(text, sizeof text, "%04d年%02d月%02d日 %02d:%02d:%02d", year, month, tm.tm_mday, tm.tm_hour,
            tm.tm_min, tm.tm_sec);
    } else if (form == 3) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, tm.tm_mday, tm.tm_hour,
            tm.tm_min, tm.tm_sec);
    } else {
        std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", year, month, tm.tm_mday, tm.tm_hour, tm.tm_min,
            tm.tm_sec);
    }
    out = text;
}

} // namespace UiLib
