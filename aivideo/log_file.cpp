/*
 * Appends time-stamped entries to one log file through a single state object that all callers
 * share under its mutex. The first WriteLog opens and locks the file, so the folder must be set
 * before it. The descriptor is then kept until the size limit is reached.
 */
#include "aivideo/log_file.h"

#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace aivideo {
namespace {

struct LogState {
    std::mutex mutex;
    std::string folder;
    bool opened { false };
    int fd { -1 };
};

LogState& State()
{
    static LogState state;
    return state;
}

// Under the state's lock.
void OpenOnce(LogState& s)
{
    if (s.opened)
        return;
    // Set before the attempt, so a failed open or lock is final: fd stays -1 and later entries are
    // dropped without another try.
    s.opened = true;
    const std::string path = (s.folder.empty() ? std::string(".") : s.folder) + "/Log.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Shared with nobody: a file another process holds is not ours to write.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    s.fd = fd;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

void SetLogFolder(const std::string& folder)
{
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.opened)
        s.folder = folder;
}

std::string LogTimeText(int64_t unixSeconds)
{
    // The offset is added to the seconds and the sum is read as UTC: 0 gives "1970-01-01 08:00".
    const time_t shifted = static_cast<time_t>(unixSeconds + 8 * 3600);
    struct tm t {};
    gmtime_r(&shifted, &t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
        t.tm_min);
    return text;
}

void WriteLog(const char* message, int32_t level)
{
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    OpenOnce(s);
    if (s.fd < 0)
        return;
    // The size is tested before writing, so the entry that crosses the limit still goes in and the
    // next one closes the file.
    struct stat st {};
    if (::fstat(s.fd, &st) != 0 || uint64_t(st.st_size) >= kLogLimitBytes) {
        ::close(s.fd);
        s.fd = -1;
        return;
    }
    ::lseek(s.fd, 0, SEEK_END);
    const std::string prefix = LogTimeText(std::time(nullptr)) + "  [" + std::to_string(level) + "]   ";
    WriteAll(s.fd, prefix.data(), prefix.size());
    if (message)
        WriteAll(s.fd, message, std::strlen(message));
}

} // namespace aivideo
