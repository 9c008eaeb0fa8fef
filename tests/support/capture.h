#pragma once
// Test helpers: capture what the program writes to the debugger and to
// standard output, and answer message boxes without blocking.

#include "platform/sys/message_box.h"
#include "platform/sys/output.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class OutputCapture {
public:
    OutputCapture()
    {
        m_previous = sys::SetOutputSink([this](sys::OutputChannel channel, std::string_view text) {
            std::lock_guard lock(m_mutex);
            (channel == sys::OutputChannel::Debugger ? m_debug : m_stdout) += text;
        });
    }
    ~OutputCapture() { sys::SetOutputSink(m_previous); }

    std::string Debug()
    {
        std::lock_guard lock(m_mutex);
        return m_debug;
    }
    std::string Stdout()
    {
        std::lock_guard lock(m_mutex);
        return m_stdout;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_debug.clear();
        m_stdout.clear();
    }

private:
    std::mutex m_mutex;
    std::string m_debug;
    std::string m_stdout;
    sys::OutputSink m_previous;
};

class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = sys::kIdOk)
    {
        m_previous = sys::SetMessageBoxHook([this, answer](const sys::MessageBoxRequest& r) {
            std::lock_guard lock(m_mutex);
            m_boxes.push_back(r);
            return answer;
        });
    }
    ~MessageBoxRecorder() { sys::SetMessageBoxHook(m_previous); }

    std::vector<sys::MessageBoxRequest> Boxes()
    {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }

private:
    std::mutex m_mutex;
    std::vector<sys::MessageBoxRequest> m_boxes;
    sys::MessageBoxHook m_previous;
};

} // namespace testsupport
