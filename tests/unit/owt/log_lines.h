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

    // What follows the text in each line that has it, in the order logged.
    std::vector<std::string> After(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (auto& line : m_lines) {
            auto at = line.find(text);
            if (at == std::string::npos)
                continue;
            std::string rest = line.substr(at + text.size());
            while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
                rest.pop_back();
            out.push_back(rest);
        }
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace testsupport
