#pragma once
// Collects the kit's log lines while it lives ("file(line) function: text"), from
// any thread, and puts the previous hook back when it goes.

#include "platform/netkit/log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace meettest {

class LogCapture {
public:
    struct Line {
        netkit::LogLevel level;
        std::string function;
        std::string text;
        std::string whole;
    };

    LogCapture()
    {
        m_previous = netkit::SetLogHook([this](const netkit::LogRecord& r) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back({ r.level, std::string(r.function), std::string(r.text), netkit::FormatLogLine(r) });
        });
    }
    ~LogCapture() { netkit::SetLogHook(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Texts of the lines of one function (all when empty), in order.
    std::vector<std::string> Texts(const std::string& function = {})
    {
        std::vector<std::string> out;
        for (const Line& l : Lines()) {
            if (function.empty() || l.function == function)
                out.push_back(l.text);
        }
        return out;
    }
    size_t Count(const std::string& text)
    {
        auto texts = Texts();
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
    netkit::LogHook m_previous;
};

} // namespace meettest
