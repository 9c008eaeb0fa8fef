#pragma once
// Shared between the window table and the message core of this folder only;
// not one of the folder's public headers.

#include "platform/ui/types.h"

#include <cstdint>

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

} // namespace ui::internal
