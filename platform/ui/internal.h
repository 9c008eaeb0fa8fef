#pragma once
// Shared between the window table and the message core of this folder only;
// not one of the folder's public headers.

#include "platform/gfx/gdi.h"
#include "platform/ui/types.h"
#include "platform/ui/window.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ui::internal {

// Makes sure the calling thread has its queue (windows need one to be reached).
void EnsureQueue();
// Drops the timers of a window from the queue of the thread that owns them.
void DropWindowTimers(uint32_t threadId, HWND hwnd);
// At the end of a thread: its windows leave the table without messages, since
// the objects behind their procedures may be gone already.
void ForgetThreadWindows(uint32_t threadId);
// A window left the table: it stops being the capture, focus or tracked window
// and its update region and surface go.
void ForgetInputOf(HWND hwnd);
void ForgetPaintOf(HWND hwnd);

// Runs the job on the thread's own loop, beside its incoming sends (the next
// Peek, Get or wait of that thread). False when the thread has no queue.
// Display back-ends move outside changes onto window threads this way.
// Posts an input message with its point and extra info (message_queue.cpp).
bool PostInput(const MSG& m);
// Sets a key's toggle bit (the low bit of GetKeyState) to what the display
// reports, so a lock key switched on before the program started reads on (input.cpp).
void SetKeyToggled(int virtualKey, bool on);
// Kept per thread by the queue when a message is taken (input.cpp).
void SetLastExtraInfo(uintptr_t extra);
// DefWindowProc's handling of input messages; false for other messages.
bool DefInputProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

bool PostJob(uint32_t threadId, std::function<void()> job);
// On the window's thread: the display moved or sized the window; the table
// takes the rectangle and the window gets WM_MOVE / WM_SIZE.
void ApplyOutsidePlacement(HWND hwnd, const RECT& rect);
void ApplyOutsideShowState(HWND hwnd, ShowState show);

// The display model of layered.cpp: what each window shows.
// True where a layered window lets the mouse through (client pixel x, y).
// Takes no lock of the window table.
bool IsLayeredHole(HWND hwnd, int32_t x, int32_t y);
void LayeredStyleChanged(HWND hwnd, bool layered);
// Shows the painted rectangle of the window's surface (EndPaint).
void PresentPainted(HWND hwnd, const RECT& rect);
// GetDC of a window: a DC on its surface (paint.h's window DC, also for a
// window without client area); null for no window.
gfx::HDC GetDcOfWindow(HWND hwnd);
// Shows again what the window shows now (after a region or style change).
void PresentCurrent(HWND hwnd);
void ForgetShownOf(HWND hwnd);

// The number of a registered clipboard format name (any case), 0 when the
// name was never registered: outside names are looked up, never added.
uint32_t FindClipboardFormat(const std::wstring& name);

// DefWindowProc's handling of input method messages (ime.cpp); false for others.
bool DefImeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// False once the window was associated with no input method context.
bool HasImeContext(HWND hwnd);
void ForgetImeOf(HWND hwnd);

} // namespace ui::internal
