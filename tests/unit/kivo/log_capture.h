#pragma once
// Collects what the wire library logs while a test runs, each line as
// "<level> <function>: <text>", and gives the previous hook back afterwards.

#include "platform/netkit/log.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kivo_test {

class LogCapture {
public:
    LogCapture()
    {
        m_previous = netkit::SetLogHook([this](const netkit::LogRecord& record) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::string(LevelName(record.level)) + " " + std::string(record.function) + ": "
                              + std::string(record.text));
        });
    }
    ~LogCapture() { netkit::SetLogHook(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far, and starts over.
    std::vector<std::string> Take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }

private:
    static const char* LevelName(netkit::LogLevel level)
    {
        switch (level) {
        case netkit::LogLevel::Debug: return "debug";
        case netkit::LogLevel::Info: return "info";
        case netkit::LogLevel::Warning: return "warning";
        case netkit::LogLevel::Error: return "error";
        case netkit::LogLevel::Fatal: return "fatal";
        }
        return "?";
    }

    netkit::LogHook m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace kivo_test
