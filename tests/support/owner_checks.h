#pragma once
// Records owner-thread violations for the length of a test instead of letting
// the test build abort, and puts the reaction that was there back at the end.

#include "platform/sys/owner_thread.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class OwnerViolationRecorder {
public:
    struct Seen {
        std::string where;
        uint32_t owner { 0 };
        uint32_t caller { 0 };
        bool overlap { false };
    };

    OwnerViolationRecorder()
    {
        m_previous = sys::SetOwnerViolationHook([this](const sys::OwnerViolation& v) {
            std::lock_guard lock(m_mutex);
            m_seen.push_back({ std::string(v.where), v.owner, v.caller, v.overlap });
        });
    }
    ~OwnerViolationRecorder() { sys::SetOwnerViolationHook(m_previous); }
    OwnerViolationRecorder(const OwnerViolationRecorder&) = delete;
    OwnerViolationRecorder& operator=(const OwnerViolationRecorder&) = delete;

    std::vector<Seen> All()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_seen.size();
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
    sys::OwnerViolationHook m_previous;
};

} // namespace testsupport
