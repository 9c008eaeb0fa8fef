/*
 * Shared tools for the window tests: a recording window class, a clock moved by hand and a way to
 * empty the queue. MakeWindow passes its Recorder through creation, RecordingProc keeps the
 * pointer in the window's user data, and later messages are looked up through it. The window does
 * not own the Recorder, so the Recorder must outlive it.
 */
#pragma once
// A window class for tests: each window records what reaches its procedure
// into the Recorder handed over as the creation parameter.

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include "platform/sys/clock.h"
#include "platform/sys/thread.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace uitest {

// One message as the procedure got it; thread is where the procedure ran, not where the message
// was sent from.
struct Seen {
    ui::HWND hwnd;
    ui::UINT msg;
    ui::WPARAM wParam;
    ui::LPARAM lParam;
    uint32_t thread;
};

// The mutex guards the list but not answer, so set answer before another thread can deliver
// messages.
class Recorder {
public:
    // Answers a message when set; otherwise the default handling.
    std::function<ui::LRESULT(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM)> answer;

    void Add(const Seen& s)
    {
        std::lock_guard lock(m_mutex);
        m_seen.push_back(s);
    }
    // Returns a copy, so callers can walk it without the lock while messages still arrive.
    std::vector<Seen> All()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::vector<ui::UINT> Messages(ui::HWND hwnd = 0)
    {
        std::vector<ui::UINT> out;
        for (const Seen& s : All()) {
            if (hwnd == 0 || s.hwnd == hwnd)
                out.push_back(s.msg);
        }
        return out;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

inline ui::LRESULT RecordingProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l)
{
    // Stored before the lookup below, so that WM_NCCREATE itself is recorded too.
    if (msg == ui::WM_NCCREATE) {
        auto* cs = reinterpret_cast<ui::CreateStruct*>(l);
        ui::SetWindowUserData(hwnd, reinterpret_cast<intptr_t>(cs->param));
    }
    auto* rec = reinterpret_cast<Recorder*>(ui::GetWindowUserData(hwnd));
    if (!rec)
        return ui::DefWindowProc(hwnd, msg, w, l);
    // Recorded before it is answered, so messages sent from inside the handling come later in the
    // list.
    rec->Add({ hwnd, msg, w, l, sys::CurrentThreadId() });
    if (rec->answer)
        return rec->answer(hwnd, msg, w, l);
    return ui::DefWindowProc(hwnd, msg, w, l);
}

inline const std::wstring& ClassName()
{
    // The static initializer registers the class once, even when several threads make their first
    // window together.
    static const std::wstring name = [] {
        ui::RegisterWindowClass({ L"CorvanaTestWindow", &RecordingProc, 0 });
        return std::wstring(L"CorvanaTestWindow");
    }();
    return name;
}

inline ui::HWND MakeWindow(Recorder* rec, ui::HWND parent = 0, uint32_t style = 0, int x = 0, int y = 0, int cx = 100,
                           int cy = 50)
{
    ui::WindowDesc d;
    d.className = ClassName();
    d.style = style;
    d.parent = parent;
    d.x = x;
    d.y = y;
    d.cx = cx;
    d.cy = cy;
    d.param = rec;
    return ui::CreateWindow(d);
}

// Drives the program clock by hand for the length of a test.
class ManualClock {
public:
    explicit ManualClock(uint64_t start = 1000)
        : m_now(start)
    {
        // The clock function captures this, so the destructor has to take it out again. The atomic
        // lets other threads read the time while the test moves it.
        sys::SetTestClock([this] { return m_now.load(); });
    }
    ~ManualClock() { sys::SetTestClock({}); }
    void Set(uint64_t t) { m_now = t; }
    void Advance(uint64_t ms) { m_now += ms; }
    uint64_t Now() const { return m_now; }

private:
    std::atomic<uint64_t> m_now;
};

// Takes everything waiting in the calling thread's queue without dispatching.
inline std::vector<ui::MSG> Drain(ui::HWND filter = 0)
{
    std::vector<ui::MSG> out;
    ui::MSG m;
    while (ui::PeekMessage(&m, filter, 0, 0, ui::PM_REMOVE))
        out.push_back(m);
    return out;
}

} // namespace uitest
