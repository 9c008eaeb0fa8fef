#pragma once
// Collects the media layer's log lines while it lives.

#include "platform/rtc/logging.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class LogLines : public rtc::LogSink {
public:
    LogLines() { rtc::LogMessage::AddLogToStream(this, rtc::LS_VERBOSE); }
    ~LogLines() override { rtc::LogMessage::RemoveLogToStream(this); }
    void OnLogMessage(const std::string& message) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(message);
    }
    // Lines that contain the text.
    int Count(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (auto& line : m_lines)
            n += line.find(text) != std::string::npos;
        return n;
    }

    // The first line that contains the text, or "".
    std::string First(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        for (auto& line : m_lines)
            if (line.find(text) != std::string::npos)
                return line;
        return "";
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace testsupport
