#include "uilib/richedit/touch_keyboard.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/delegate.h"
#include "uilib/base/process.h"

#include "platform/sys/com_classes.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// The pending close has no owner: one keyboard serves every field.
constexpr CxTimerOwner kNoOwner = 0;

ui::HWND FindKeyboardWindow()
{
    // An empty title, not any title: other windows of the class are not the keyboard.
    return ui::FindWindow(kTouchKeyboardWindowClass, L"");
}

} // namespace

int IsVirtualKeyboardVisible()
{
    sys::ComPtr<IFrameworkInputPane> pane;
    if (sys::Failed(sys::CoCreateInstance(CLSID_FrameworkInputPane, nullptr, sys::CLSCTX_ALL, IID_IFrameworkInputPane,
                                          pane.PutVoid())) ||
        !pane)
        return 0;
    ui::RECT r {};
    pane->Location(&r);
    return (r.left != 0 || r.top != 0 || r.right != 0 || r.bottom != 0) ? 1 : 0;
}

void CloseTouchKeyboardWindow(W_L_PARAM&)
{
    if (ui::HWND keyboard = FindKeyboardWindow())
        ui::SendMessage(keyboard, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
    UiLib::KillGlobalTimer(kTouchKeyboardTimerId, kNoOwner);
}

void ShowTouchKeyboard()
{
    UiLib::KillGlobalTimer(kTouchKeyboardTimerId, kNoOwner);
    if (IsVirtualKeyboardVisible())
        return;
    // A keyboard window that is open but neither docked nor floating goes first.
    W_L_PARAM unused;
    CloseTouchKeyboardWindow(unused);
    UiLib::ShellOpen(kTouchKeyboardProgram, L"", ui::SW_SHOWNOACTIVATE);
}

void HideTouchKeyboard(bool now)
{
    W_L_PARAM unused;
    if (now) {
        CloseTouchKeyboardWindow(unused);
        return;
    }
    UiLib::SetGlobalTimer(kTouchKeyboardTimerId, [](W_L_PARAM& p) { CloseTouchKeyboardWindow(p); },
                          kTouchKeyboardCloseDelayMs, &unused, kNoOwner);
}

bool IsTouchKeyboardWindowVisible()
{
    ui::HWND keyboard = FindKeyboardWindow();
    return keyboard && ui::IsWindowVisible(keyboard);
}
