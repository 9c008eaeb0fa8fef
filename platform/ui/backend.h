#pragma once
// The native half of the window layer. The window table and the message core
// are shared; a back-end gives each window its native counterpart. "headless"
// keeps windows in memory only (the default, and what tests use); a display
// back-end creates real windows behind the same calls and turns native events
// into posted or sent messages of the core. Painted surfaces join this
// interface with the painting layer.

#include "platform/ui/types.h"

#include <memory>
#include <string>

namespace ui {

struct NativeWindowDesc {
    HWND hwnd { 0 };
    HWND parent { 0 };
    HWND owner { 0 };
    uint32_t style { 0 };
    uint32_t exStyle { 0 };
    RECT rect;  // relative to the parent, screen for a top-level window
    std::wstring title;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;

    // Called on the creating thread before WM_NCCREATE; false refuses the window.
    virtual bool CreateNative(const NativeWindowDesc& desc) = 0;
    // After WM_NCDESTROY, when the window has left the table.
    virtual void DestroyNative(HWND hwnd) = 0;
    virtual void ShowNative(HWND hwnd, bool visible) = 0;
    virtual void MoveNative(HWND hwnd, const RECT& rect) = 0;
    virtual void SetParentNative(HWND hwnd, HWND parent) = 0;
};

// Replaces the back-end (null restores headless). Refused (false, nothing
// changes) while any window exists.
bool SetBackend(std::unique_ptr<Backend> backend);
Backend& CurrentBackend();

std::unique_ptr<Backend> MakeHeadlessBackend();

} // namespace ui
