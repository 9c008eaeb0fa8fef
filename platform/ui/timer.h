#pragma once
// Window and thread timers. They live in the queue of the thread that owns
// them and come out of it as WM_TIMER when due and nothing else is waiting;
// one WM_TIMER at a time, however long the queue was not read. Due times follow
// sys::TickCount64, so tests can drive them with their own clock.

#include "platform/ui/types.h"

namespace ui {

// A window timer (hwnd given) uses the id and replaces a timer of the same id;
// the window must belong to the calling thread. A thread timer (hwnd 0) gets a
// fresh id unless id names one of the thread's timers, which it replaces.
// Periods below USER_TIMER_MINIMUM are raised to it. Returns the id, 0 on failure.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t periodMs, TIMERPROC proc = nullptr);
// From the owner thread. False when there is no such timer.
bool KillTimer(HWND hwnd, uintptr_t id);

} // namespace ui
