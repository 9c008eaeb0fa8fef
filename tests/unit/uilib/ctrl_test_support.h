#pragma once
// Shared by the control tests: a held program clock, a pump that runs what
// waits in this thread's queue, and a control that records what reaches it.

#include "tests/support/ctrl_host.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/ctrl_timers.h"

#include "platform/sys/clock.h"
#include "platform/sys/thread.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include <atomic>
#include <functional>
#include <vector>

namespace ctrltest {

class Probe : public CxAncestor {
public:
    std::function<void()> onClick;
    std::function<void()> onDestroyed;
    std::vector<ui::UINT> seen;
    std::vector<uint64_t> timerTicks;
    int pressedSeen { 0 };
    bool* deleted { nullptr };

    ~Probe() override
    {
        if (deleted)
            *deleted = true;
    }

    int OnLButtonDown(ui::WPARAM, ui::LPARAM, ui::LRESULT*) override
    {
        seen.push_back(ui::WM_LBUTTONDOWN);
        int pressed = kStatePressed;
        SetState(&pressed);
        return 1;
    }
    int OnLButtonUp(ui::WPARAM, ui::LPARAM, ui::LRESULT*) override
    {
        seen.push_back(ui::WM_LBUTTONUP);
        bool wasPressed = GetState() == kStatePressed;
        int hot = kStateHot;
        SetState(&hot);
        if (wasPressed && onClick)
            onClick();
        return 1;
    }
    int OnMouseMove(ui::WPARAM, ui::LPARAM, ui::LRESULT*) override
    {
        seen.push_back(ui::WM_MOUSEMOVE);
        MouseEnterLeave(true);
        return 1;
    }
    int OnTimer(ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
    {
        timerTicks.push_back(sys::TickCount64());
        return CxAncestor::OnTimer(w, l, r);
    }
};

// Registers this thread for timers for the length of a test.
class TimerThread {
public:
    TimerThread() { UiLib::RegisterTimerThread(sys::CurrentThreadId()); }
    ~TimerThread()
    {
        Pump();
        UiLib::UnregisterTimerThread(sys::CurrentThreadId());
    }
};

} // namespace ctrltest
