#pragma once
// Shared by the tests of the shell's windows on the headless display: 96 DPI
// on one 1920 x 1080 monitor, this thread registered for timers, the id of
// the "PNG" resource a control shows, and clicks played into a window.

#include "uilib/controls/button.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/image_handle.h"

#include "platform/sys/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace shelltest {

inline void SetDpi(int dpi)
{
    ui::MonitorDesc m;
    m.rect = ui::RECT { 0, 0, 1920, 1080 };
    m.workArea = ui::RECT { 0, 0, 1920, 1040 };
    m.dpi = dpi;
    m.primary = true;
    ui::SetMonitors({ m });
    UiLib::ResetDpiCache();
}

inline int Pump()
{
    int n = 0;
    ui::MSG m;
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
        ui::DispatchMessage(&m);
        ++n;
    }
    return n;
}

// Runs this thread's messages until the condition holds: a press reaches its
// handler only on a tick of the control events' timer, which a loaded
// machine can hold back.
template <class Condition>
bool PumpUntil(Condition&& condition)
{
    return testsupport::WaitUntil([&] {
        Pump();
        return condition();
    }, std::chrono::seconds(10), std::chrono::milliseconds(5));
}

class ShellWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDpi(96);
        UiLib::RegisterTimerThread(sys::CurrentThreadId());
    }
    void TearDown() override
    {
        Pump();
        UiLib::DelayDeleteTick();
        UiLib::UnregisterTimerThread(sys::CurrentThreadId());
        ui::SetMonitors({});
        UiLib::ResetDpiCache();
    }
};

// The resource id behind a state image ("module:id"); 0 for none.
inline int ImageId(const CxButton* button, int state)
{
    std::wstring key = button ? button->GetStateImageKey(state) : std::wstring();
    size_t colon = key.find(L':');
    return colon == std::wstring::npos ? 0 : std::stoi(key.substr(colon + 1));
}

inline int IconId(const CxButton* button, int state)
{
    CxUiImage* icon = button ? button->GetIcon(state) : nullptr;
    std::wstring key = icon ? icon->GetKey() : std::wstring();
    size_t colon = key.find(L':');
    return colon == std::wstring::npos ? 0 : std::stoi(key.substr(colon + 1));
}

// A press and release at the control's centre (client coordinates of hwnd).
inline void ClickAt(ui::HWND hwnd, const CxRect& r)
{
    ui::POINT p { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
    ui::ClientToScreen(hwnd, &p);
    ui::SendMouseMove(p.x, p.y);
    ui::SendMouseButton(ui::MouseButton::Left, true);
    ui::SendMouseButton(ui::MouseButton::Left, false);
}

} // namespace shelltest
