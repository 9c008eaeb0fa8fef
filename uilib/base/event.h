#pragma once
// CxEvent: one manual-reset event for one-shot waits between threads.

#include "platform/sys/event.h"

#include <cstdint>

class CxEvent {
public:
    explicit CxEvent(bool initiallySet = false)
        : m_initiallySet(initiallySet)
        , m_event(sys::MakeEvent(true, initiallySet))
    {
    }

    void Set()
    {
        if (m_event)
            m_event->Set();
    }
    void Reset()
    {
        if (m_event)
            m_event->Reset();
    }
    // sys::kWaitObject0 when set, sys::kWaitTimeout otherwise; 0 without an event.
    uint32_t Wait(uint32_t ms) { return m_event ? m_event->Wait(ms) : 0; }
    const sys::EventPtr& Handle() const { return m_event; }

private:
    bool m_initiallySet { false };
    sys::EventPtr m_event;
};
