#pragma once
// The calendar time in milliseconds and its texts. Texts are always China
// Standard Time (UTC+8), whatever the machine's zone. Tests fix the clock with
// UiLib::SetTestCalendarClock. Any thread.

#include <cstdint>
#include <string>

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t GetNowMs();

// Styles: 0 relative ("HH:MM" today, "MM-DD HH:MM" this year, else
// "YYYY-MM-DD HH:MM"); 1 "HH:MM:SS"; 2 "YYYY年MM月DD日 HH:MM:SS";
// 3 "YYYY-MM-DD HH:MM:SS"; 4 "YYYYMMDD-HHMMSS"; 10 relative as style 0 for an
// English interface, with Chinese units otherwise. "Today" and "this year"
// are those of UTC+8 too. The UTF-8 text replaces `out`; an unknown style or
// a time that cannot be converted leaves `out` as it was.
void FormatTime(int64_t ms, std::string& out, int style);
