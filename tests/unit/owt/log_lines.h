#pragma once
// Collects the media layer's log lines while it lives.

#include "platform/rtc/logging.h"

#include <chrono>
#include <cstdint>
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
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::lock_guard lock(m_mutex);
        m_lines.push_back(message);
        m_stampsUs.push_back(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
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

    // When each line that contains the text came, in microseconds.
    std::vector<int64_t> StampsOf(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        std::vector<int64_t> stamps;
        for (size_t i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].find(text) != std::string::npos)
                stamps.push_back(m_stampsUs[i]);
        return stamps;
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
    std::vector<int64_t> m_stampsUs;
};

} // namespace testsupport
