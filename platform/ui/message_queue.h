#pragma once
// Per-thread message queues. A thread gets its queue on its first call of
// PeekMessage, GetMessage, SendMessage or CreateWindow; it ends with the thread,
// answering the sends still waiting on it with 0.
// Order within a queue: sent messages (handled inside Peek/Get, never
// returned), posted messages first in first out, the quit request, then due
// timers. Posts from one sender arrive in the order they were made.

#include "platform/ui/types.h"

#include "platform/sys/event.h"

#include <span>

namespace ui {

// Posts to the window's thread. False when the window is gone.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// False when the thread has no queue (yet).
bool PostThreadMessage(uint32_t threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the window's procedure on its thread and returns its answer. From
// another thread it waits, and meanwhile handles the sends that reach its own
// queue, so two threads sending to each other do not lock up. 0 when the
// window is gone or its thread ends before it answers.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// As SendMessage, but gives up after timeoutMs: false then, or when the window
// is gone; the answer goes to *result (0 on failure). A late answer is dropped.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint32_t flags, uint32_t timeoutMs,
                        LRESULT* result);
// Asks the calling thread's loop to end: WM_QUIT with the code, once the posted
// messages ahead of it are taken.
void PostQuitMessage(int exitCode);

// hwnd filter: 0 any, kThreadMessagesOnly messages of no window, else that
// window. Range 0..0 means every message; WM_QUIT passes every range.
bool PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, uint32_t removeFlags);
// Blocks until a message: 0 for WM_QUIT, 1 otherwise.
int GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// A key press posts WM_CHAR for the text it typed (UTF-16 units, two beyond
// the plane of 16 bits); true when it did. In input.cpp.
bool TranslateMessage(const MSG* msg);
// The extra info of the last message the calling thread took: the touch
// signature for input from a touch screen or pen.
uintptr_t GetMessageExtraInfo();
// Calls the procedure of the message's window (on its own thread only), or the
// callback of the live timer a WM_TIMER names. Returns the procedure's answer.
LRESULT DispatchMessage(const MSG* msg);

// Waits until one of the events is set, or input of a kind in wakeMask waits in
// the calling thread's queue (sent messages, posted messages, due timers), or
// the time-out passes. Events are looked at first: sys::kWaitObject0 + index
// of the first set event, sys::kWaitObject0 + events.size() for queued input,
// sys::kWaitTimeout, or sys::kWaitFailed for a null event. Input already waiting
// ends the wait as well as new input does. The time-out is real time; timers
// follow sys::TickCount64.
uint32_t MsgWaitForMultipleObjects(std::span<sys::Event* const> events, uint32_t ms, uint32_t wakeMask);

// Kinds of input (QS_ bits) now waiting in the calling thread's queue.
uint32_t GetQueueStatus();

} // namespace ui
