#pragma once
// WndCallBack: the hidden window that carries the collaboration SDK's results
// from the reader thread to the observer. Posts (any thread) queue an event
// task and wake the window with WM_SDK_CALLBACK; the window's thread (the one
// that called Start) drains the whole queue and calls the observer with the
// queue lock released, then frees each task with what it carries.
//
// While disabled, posts are freed at once; SetEnabled(false) frees what is
// queued, so nothing posted before it can reach the observer afterwards.
// Start, Stop, SetEnabled and DispatchTasks belong to the window's thread.

#include "adapters/sdk_callback.h"
#include "adapters/sdk_tasks.h"
#include "uilib/base/lock.h"

#include "platform/sys/owner_thread.h"
#include "platform/ui/types.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace WSdk {

// WM_USER + 0x1001; carries nothing: the tasks are in the queue.
inline constexpr ui::UINT WM_SDK_CALLBACK = 0x1401;

class WndCallBack {
public:
    WndCallBack();
    ~WndCallBack();
    WndCallBack(const WndCallBack&) = delete;
    WndCallBack& operator=(const WndCallBack&) = delete;

    // Replaces the observer (the old one deleted only with its auto-delete
    // flag) and makes the window on the calling thread when there is none.
    bool Start(ICallBack* observer);
    // Forgets the observer and destroys the window.
    bool Stop();
    void SetEnabled(bool enabled);
    void ClearTasks();
    std::unique_ptr<WTaskBase> PopTask();
    void DetachCallBack();

    // Any thread. Each returns true, also when the task was dropped.
    bool PostLogin(int32_t type, const LoginSt& status);
    // Takes the message's body over.
    bool PostMsg(int32_t type, KivoSdk::st_msg_base&& message);
    bool PostFlag(int32_t type, bool flag);

    // The handler of WM_SDK_CALLBACK: false without an observer (the tasks stay queued).
    bool DispatchTasks();

    ui::HWND GetHwnd() const { return m_hwnd.load(); }
    ICallBack* GetCallBack() const { return m_observer; }
    bool IsEnabled() const { return m_enabled.load(); }

private:
    static ui::LRESULT WndProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    void Post(std::unique_ptr<WTaskBase> task);
    void DispatchMessage(ICallBack* observer, KivoSdk::st_msg_base& message);

    std::atomic<bool> m_enabled { true };
    CxLock m_lock; // guards the queue and, for posts, the test of m_enabled
    std::list<std::unique_ptr<WTaskBase>> m_queue;
    ICallBack* m_observer { nullptr }; // owned only with its auto-delete flag
    std::atomic<ui::HWND> m_hwnd { 0 }; // read by the posting threads
    sys::OwnerThread m_owner { sys::OwnerThread::Unbound {} };
};

} // namespace WSdk
