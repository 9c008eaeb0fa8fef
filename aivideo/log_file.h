#pragma once
// "Log.txt" of the AI-video helper, the portrait kit's log sink. Opened once
// per process, exclusively: while another process holds the file nothing is
// logged. Entries: "YYYY-MM-DD HH:MM  [level]   message", the time in UTC+8
// whatever the machine's zone. At 50 MiB the file is closed and logging stops.
// Any thread.

#include <cstdint>
#include <string>

namespace aivideo {

inline constexpr uint64_t kLogLimitBytes = 52428800;

// The folder the file lies in; set before the first entry (later calls do nothing).
void SetLogFolder(const std::string& folder);
void WriteLog(const char* message, int32_t level);
// The time text of an entry for a time in seconds since 1970.
std::string LogTimeText(int64_t unixSeconds);

} // namespace aivideo
