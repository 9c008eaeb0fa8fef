#pragma once
// Time values of the library: the process clock that timers compare against,
// the calendar time in milliseconds, and the short date-time texts. Calendar
// texts are always China Standard Time (UTC+8), whatever the machine's zone:
// the stamp plus eight hours read as UTC. Any thread.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace UiLib {

// Milliseconds since the process started, from the program's one monotonic clock.
int64_t ClockNow64();
// Milliseconds since 1970-01-01 00:00:00 UTC.
int64_t NowMs();
// Tests fix the calendar clock; an empty function restores the system clock.
void SetTestCalendarClock(std::function<int64_t()> clock);

// The broken-down UTC time of `seconds` in a per-thread buffer; null for a
// null argument or a value outside 1970-01-01 .. 3000-12-31.
const std::tm* GmTime(const int64_t* seconds);

// Forms: 0 relative ("HH:MM" today, "MM-DD HH:MM" this year, else
// "YYYY-MM-DD HH:MM"), 1 "HH:MM:SS", 2 "YYYY年MM月DD日 HH:MM:SS",
// 3 "YYYY-MM-DD HH:MM:SS", 4 "YYYYMMDD-HHMMSS", 10 relative with Chinese
// units. The text (UTF-8) replaces `out`; an unknown form or a stamp that
// cannot be converted leaves `out` as it was.
void FormatTime(int64_t ms, std::string& out, int form);

} // namespace UiLib
