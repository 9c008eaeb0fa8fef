#pragma once
// The native half of the window layer. The window table and the message core
// are shared; a back-end gives each window its native counterpart. "headless"
// keeps windows in memory only (the default, and what tests use); "x11" creates
// real windows behind the same calls and turns native events into messages of
// the core. A back-end is called on the thread of the window it names, never
// with a lock of the table held; its own event thread only posts into the core
// (jobs, invalidations, posted messages) and never waits for a window thread.

#include "platform/ui/clipboard.h"
#include "platform/ui/desktop_input.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// What the display shows of a window's client area: premultiplied ARGB rows.
// A frame without per-pixel alpha is opaque (its alpha bytes are 255 already);
// a layered frame carries its constant alpha and colour key multiplied in.
struct PresentFrame {
    int32_t width { 0 };
    int32_t height { 0 };
    const uint32_t* pixels { nullptr };
    RECT dirty;                 // the part that changed, in client pixels
    bool perPixelAlpha { false };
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

    // Styles changed (WS_EX_LAYERED, WS_EX_TOPMOST, WS_THICKFRAME, WS_CAPTION, ...).
    virtual void SetStyleNative(HWND, uint32_t /*style*/, uint32_t /*exStyle*/) {}
    virtual void SetTitleNative(HWND, const std::wstring&) {}
    // The siblings of hwnd, top first, after a change of their order.
    virtual void RestackNative(HWND, const std::vector<HWND>& /*topFirst*/) {}
    // Minimized, maximized or back to normal; the table has placed the window
    // already (a window manager may place it again, which comes back as a move).
    virtual void SetShowStateNative(HWND, ShowState) {}
    // The window region in client pixels; null removes it.
    virtual void SetRegionNative(HWND, const std::vector<RECT>* /*rects*/) {}
    // New pixels for the window.
    virtual void PresentNative(HWND, const PresentFrame&) {}

    // Input: the capture window holds the pointer (an active grab), 0 ends it;
    // the cursor shape over the window; the window takes the display's focus.
    virtual void SetCaptureNative(HWND /*hwnd*/) {}
    virtual void SetCursorNative(HWND, uint32_t /*cursorId*/) {}
    virtual void ActivateNative(HWND) {}
    // Input method: where the composition of the top-level window shows
    // (a screen point), and an open composition is dropped.
    virtual void SetImeSpotNative(HWND /*topLevel*/, POINT /*screen*/) {}
    virtual void CancelCompositionNative(HWND /*topLevel*/) {}

    // The display's monitors; empty keeps the table's (the headless default).
    virtual std::vector<MonitorDesc> QueryMonitors() { return {}; }
    // Where the display's pointer is (screen coordinates), wherever it is;
    // false when there is no pointer to ask (headless). Any thread.
    virtual bool QueryPointer(POINT* /*screen*/) { return false; }
    // Whether a compositing manager blends per-pixel alpha on this display.
    virtual bool IsComposited() const { return true; }
    // The display's clipboard between programs; null for none (headless).
    virtual std::shared_ptr<ClipboardSeam> Clipboard() { return nullptr; }
    // Drags with other programs; null for none (headless).
    virtual std::shared_ptr<DragSeam> DragAndDrop() { return nullptr; }
    // The native id of the window (an X window id), 0 for none.
    virtual uint64_t NativeHandle(HWND) const { return 0; }
    // Input for the whole display (desktop_input.h); without a display it is
    // recorded. Any thread.
    virtual void InjectDesktopInput(const DesktopInputEvent& event) { RecordDesktopInput(event); }
};

// Replaces the back-end (null restores headless). Refused (false, nothing
// changes) while any window exists.
bool SetBackend(std::unique_ptr<Backend> backend);
Backend& CurrentBackend();

std::unique_ptr<Backend> MakeHeadlessBackend();
// Real windows on the X display named (null: $DISPLAY). Null with a reason in
// *error when the display cannot be opened. Makes Xlib thread-safe first, so
// call it before anything else of the process talks to X.
std::unique_ptr<Backend> MakeX11Backend(const char* display, std::string* error);

} // namespace ui
