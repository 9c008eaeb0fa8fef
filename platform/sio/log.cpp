/*
 * Appends lines to numbered text files through one state shared by the process and guarded by its
 * mutex. InitLog sets folder, name and roll size and opens number 1; Log then writes and flushes a
 * line at a time, moving to the next number when needed.
 */
#include "platform/sio/log.h"

#include <cstdio>
#include <mutex>

namespace sio {
namespace {

struct LogState {
    std::mutex mutex;
    std::string folder;
    std::string name;
    uint64_t rollBytes { 0 };
    uint32_t index { 0 };
    uint64_t written { 0 };
    FILE* file { nullptr };
    std::string path;
};

LogState& State()
{
    static LogState* state = new LogState; // threads may log during exit
    return *state;
}

bool OpenNext(LogState& s)
{
    if (s.file)
        std::fclose(s.file);
    ++s.index;
    s.path = s.folder + s.name + "." + std::to_string(s.index) + ".txt";
    s.file = std::fopen(s.path.c_str(), "ae");
    s.written = 0;
    return s.file != nullptr;
}

} // namespace

bool InitLog(const std::string& folder, const std::string& name, uint32_t rollMegabytes)
{
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.folder = folder;
    s.name = name;
    s.rollBytes = uint64_t(rollMegabytes) * 1024 * 1024;
    s.index = 0;
    return OpenNext(s);
}

void Log(std::string_view line)
{
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.file)
        return;
    // The newline counts too: at 1 MB (1048576 bytes) with 1048570 written, a 10-byte line needs
    // 11 and opens the next file. A roll size of 0 never rolls, and an overlong line goes whole
    // into a file not yet written to.
    if (s.rollBytes && s.written + line.size() + 1 > s.rollBytes && s.written > 0 && !OpenNext(s))
        return;
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fputc('\n', s.file);
    std::fflush(s.file);
    s.written += line.size() + 1;
}

std::string LogFilePath()
{
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    return s.file ? s.path : std::string();
}

} // namespace sio
