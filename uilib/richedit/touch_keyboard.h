#pragma once
// The on-screen keyboard that text fields open on touch input: the program
// that is started, the window that is closed, the input-pane visibility test
// the program also exports, and the one pending close under global timer
// 0xFFFF. A close waits 200 ms so that a focus move from one field to the
// next (which shows the keyboard again and kills the timer) does not make it
// flicker. Where neither the program nor the input pane exist, showing starts
// nothing and the keyboard counts as hidden. UI thread only.

#include "platform/sys/com.h"
#include "platform/ui/types.h"

#include <string>

class W_L_PARAM;

inline constexpr int kTouchKeyboardTimerId = 0xFFFF;
inline constexpr int kTouchKeyboardCloseDelayMs = 200;
inline constexpr wchar_t kTouchKeyboardProgram[] = L"C:\\Program Files\\Common Files\\Microsoft Shared\\ink\\TabTip.exe";
inline constexpr wchar_t kTouchKeyboardWindowClass[] = L"IPTIP_Main_Window";

// The system's touch-keyboard position service.
inline constexpr sys::CLSID CLSID_FrameworkInputPane = sys::MakeGuid("D5120AA3-46BA-44C5-822D-CA8092C1FC72");
inline constexpr sys::IID IID_IFrameworkInputPane = sys::MakeGuid("5752238B-24F0-495A-82F1-2FD593056796");

struct IFrameworkInputPane : sys::IUnknown {
    virtual sys::HRESULT Advise(sys::IUnknown* window, sys::IUnknown* handler, sys::DWORD* cookie) = 0;
    virtual sys::HRESULT AdviseWithHWND(ui::HWND window, sys::IUnknown* handler, sys::DWORD* cookie) = 0;
    virtual sys::HRESULT Unadvise(sys::DWORD cookie) = 0;
    virtual sys::HRESULT Location(ui::RECT* rect) = 0;
};

// 1 when the input pane reports a rectangle that is not all zero, else 0.
// Exported: the program's users ask it too.
__attribute__((visibility("default"))) int IsVirtualKeyboardVisible();

void ShowTouchKeyboard();
// now: closes the keyboard window at once; otherwise after the delay.
void HideTouchKeyboard(bool now);
// Sends the keyboard window SC_CLOSE and ends the pending close.
void CloseTouchKeyboardWindow(W_L_PARAM& param);
// Whether the keyboard window exists and is shown.
bool IsTouchKeyboardWindowVisible();
