#pragma once
// ClsParam: the package of one bus publish or call. The publisher and every
// queued delivery job share it, so it lives until the last of them lets go,
// on whatever thread that is. The arguments are written once, before any job
// is posted, and then only read. A synchronous call's done event and result
// slot live in the package, so a listener that answers after its caller has
// gone writes nothing that anybody frees or reads.

#include "uilib/base/bus_types.h"

#include "platform/sys/event.h"

#include <any>
#include <cstdint>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

inline constexpr uint32_t kBusCallTimeoutMs = 10000;

// The answer of one BusCall. The first answer of the caller's result type is
// kept; once the caller has taken its copy the slot is closed and later
// answers are dropped.
class CxBusResultSlot {
public:
    template <class R>
    explicit CxBusResultSlot(std::in_place_type_t<R>)
        : m_value(R {})
    {
    }

    // Returns false when the answer was dropped (slot closed, answered, or another type).
    template <class R>
    bool Store(R&& value)
    {
        using V = std::remove_cvref_t<R>;
        std::lock_guard lock(m_mutex);
        V* slot = std::any_cast<V>(&m_value);
        if (m_closed || m_answered || !slot)
            return false;
        *slot = std::forward<R>(value);
        m_answered = true;
        return true;
    }

    // The caller's copy; closes the slot.
    template <class R>
    R Take()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        const R* slot = std::any_cast<R>(&m_value);
        return slot ? *slot : R {};
    }

private:
    std::mutex m_mutex;
    std::any m_value;
    bool m_answered { false };
    bool m_closed { false };
};

// What every package has whatever its arguments: listeners reach the done
// event and the result slot through this part before they know the types.
class ClsParamBase {
public:
    ClsParamBase(const ClsParamBase&) = delete;
    ClsParamBase& operator=(const ClsParamBase&) = delete;

    void CreateDoneEvent()
    {
        if (!m_doneEvent)
            m_doneEvent = sys::MakeEvent(true, false);
    }
    void SignalDone()
    {
        if (m_doneEvent)
            m_doneEvent->Set();
    }
    // Waits for the first listener; on a time-out shows "event time out!".
    // Then resets the event. Nothing is reported to the caller.
    void Wait(uint32_t timeoutMs = kBusCallTimeoutMs);
    void CloseDoneEvent() { m_doneEvent.reset(); }
    bool HasDoneEvent() const { return m_doneEvent != nullptr; }

    template <class R>
    void CreateResult()
    {
        m_result = std::make_unique<CxBusResultSlot>(std::in_place_type<R>);
    }
    CxBusResultSlot* Result() const { return m_result.get(); }

protected:
    ClsParamBase() = default;
    ~ClsParamBase() { CloseDoneEvent(); }

private:
    sys::EventPtr m_doneEvent;
    std::unique_ptr<CxBusResultSlot> m_result;
};

template <class... A>
class ClsParam : public ClsParamBase {
public:
    ClsParam() = default;
    template <class... V>
    explicit ClsParam(std::in_place_t, V&&... values)
        : m_arguments(std::forward<V>(values)...)
    {
    }

    std::tuple<A...>& Arguments() { return m_arguments; }
    const std::tuple<A...>& Arguments() const { return m_arguments; }

private:
    std::tuple<A...> m_arguments;
};
