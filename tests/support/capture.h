#pragma once
// Test helpers: capture what the program writes to the debugger and to
// standard output, and answer message boxes without blocking.

#include "platform/sys/message_box.h"
#include "platform/sys/output.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class OutputCapture {
public:
    OutputCapture()
    {
        // The sink holds what it writes to: a thread that took the sink just
        // before this capture ends still writes somewhere alive.
        m_previous = sys::SetOutputSink([texts = m_texts](sys::OutputChannel channel, std::string_view text) {
            std::lock_guard lock(texts->mutex);
            (channel == sys::OutputChannel::Debugger ? texts->debug : texts->out) += text;
        });
    }
    ~OutputCapture() { sys::SetOutputSink(m_previous); }

    std::string Debug()
    {
        std::lock_guard lock(m_texts->mutex);
        return m_texts->debug;
    }
    std::string Stdout()
    {
        std::lock_guard lock(m_texts->mutex);
        return m_texts->out;
    }
    void Clear()
    {
        std::lock_guard lock(m_texts->mutex);
        m_texts->debug.clear();
        m_texts->out.clear();
    }

private:
    struct Texts {
        std::mutex mutex;
        std::string debug;
        std::string out;
    };
    std::shared_ptr<Texts> m_texts = std::make_shared<Texts>();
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
