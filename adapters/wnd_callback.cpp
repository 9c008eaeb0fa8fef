/*
 * Carries SDK events from posting threads to an observer on the window's thread. A post wraps its
 * payload in a typed task, queues it under the lock and sends the window a bare wake-up message.
 * WndProc finds the object through the window's user data and lets DispatchTasks pop the tasks one
 * by one, choosing the observer method by event type and, for messages, by the record's own type.
 * The queue and the enabled flag are tied together by m_lock, while the observer pointer relies on
 * staying on the window's thread.
 */
#include "adapters/wnd_callback.h"

#include "kivosdk/sdkdefine/notify_records.h"

#include "platform/sys/output.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <string>

namespace WSdk {

namespace {

constexpr const wchar_t* kWindowClass = L"WSdkCallBackWindow";
constexpr int32_t kKickedOutCmd = 9004;

// The command a chat-room notice names: its own when its record has one, else
// the message's.
int32_t ChatRoomCmd(const KivoSdk::IReBase& body, int32_t messageCmd)
{
    // The class of the record, not its type number, decides which cmd field can be read, hence the
    // casts.
    if (auto* chat = dynamic_cast<const KivoSdk::CxChatMessage*>(&body))
        return chat->cmd;
    if (auto* bound = dynamic_cast<const KivoSdk::CxBindAppIdNotify*>(&body))
        return bound->cmd;
    if (auto* unbound = dynamic_cast<const KivoSdk::CxUnBindAppIdNotify*>(&body))
        return unbound->cmd;
    if (auto* push = dynamic_cast<const KivoSdk::st_push_res*>(&body))
        return push->cmd;
    return messageCmd;
}

} // namespace

WndCallBack::WndCallBack()
{
    m_lock.Init(false);
}

WndCallBack::~WndCallBack()
{
    // The observer goes first, so nothing still queued can be delivered during teardown.
    DetachCallBack();
    ClearTasks();
    ui::HWND hwnd = m_hwnd.exchange(0);
    if (hwnd && ui::IsWindow(hwnd)) {
        // The procedure must never reach this object again; a window of
        // another thread is closed by that thread.
        ui::SetWindowUserData(hwnd, 0);
        if (ui::GetWindowThreadId(hwnd) == sys::CurrentThreadId())
            ui::DestroyWindow(hwnd);
        else
            ui::PostMessage(hwnd, ui::WM_CLOSE, 0, 0);
    }
    // Comes last because ClearTasks above still takes the lock.
    m_lock.Destroy();
}

bool WndCallBack::Start(ICallBack* observer)
{
    // A window belongs to the thread that creates it, so the first Start fixes the thread on which
    // the later calls must run.
    m_owner.BindOrCheck();
    // The present observer may be deleted here, so the one passed in must not be the same object
    // if it has its auto-delete flag.
    DetachCallBack();
    m_observer = observer;
    if (!m_hwnd.load()) {
        // A class name can be registered once per process; the function-local static does it on
        // the first Start of whichever instance comes first.
        static const bool registered = ui::RegisterWindowClass({ kWindowClass, &WndCallBack::WndProc, 0 });
        (void)registered;
        ui::WindowDesc desc;
        desc.className = kWindowClass;
        desc.style = ui::WS_POPUP;
        desc.x = 0;
        desc.y = 0;
        desc.cx = 10;
        desc.cy = 10;
        // Comes back in WM_NCCREATE, where WndProc stores it as the window's user data.
        desc.param = this;
        m_hwnd = ui::CreateWindow(desc);
    }
    return true;
}

bool WndCallBack::Stop()
{
    m_owner.Check();
    DetachCallBack();
    // Zeroed before the window is destroyed, so a post that reads m_hwnd from now on does not
    // target it. Queued tasks stay and can be drained after another Start.
    ui::HWND hwnd = m_hwnd.exchange(0);
    if (hwnd && ui::IsWindow(hwnd))
        ui::DestroyWindow(hwnd);
    return true;
}

void WndCallBack::SetEnabled(bool enabled)
{
    {
        // Post tests the flag under the same lock. A racing post has therefore either queued its
        // task already, and ClearTasks drops it, or sees the flag off.
        CxAutoLock lock(&m_lock);
        m_enabled = enabled;
    }
    if (!enabled)
        ClearTasks();
}

void WndCallBack::ClearTasks()
{
    std::list<std::unique_ptr<WTaskBase>> dropped;
    {
        CxAutoLock lock(&m_lock);
        dropped.swap(m_queue);
    }
    // Freed outside the lock: a body's destructor is the SDK's code.
}

std::unique_ptr<WTaskBase> WndCallBack::PopTask()
{
    CxAutoLock lock(&m_lock);
    if (m_queue.empty())
        return nullptr;
    // Only the removal is locked; the caller runs the handler on a task it already owns.
    std::unique_ptr<WTaskBase> task = std::move(m_queue.front());
    m_queue.pop_front();
    return task;
}

void WndCallBack::DetachCallBack()
{
    ICallBack* observer = m_observer;
    // Cleared before the delete, so code reached from the observer's destructor no longer finds it
    // here.
    m_observer = nullptr;
    if (observer && observer->m_autoDelete)
        delete observer;
}

bool WndCallBack::PostLogin(int32_t type, const LoginSt& status)
{
    // The type must suit the payload, since DispatchTasks casts by type without a check: LoginSt
    // goes with kEventLogin, kEventConnect and kEventReserved, st_msg_base with kEventMessage.
    Post(std::make_unique<WcbTask<LoginSt>>(type, status));
    return true;
}

bool WndCallBack::PostMsg(int32_t type, KivoSdk::st_msg_base&& message)
{
    Post(std::make_unique<WcbTask<KivoSdk::st_msg_base>>(type, std::move(message)));
    return true;
}

bool WndCallBack::PostFlag(int32_t type, bool flag)
{
    Post(std::make_unique<WcbTask<bool>>(type, flag));
    return true;
}

void WndCallBack::Post(std::unique_ptr<WTaskBase> task)
{
    CxAutoLock lock(&m_lock);
    if (!m_enabled.load())
        return; // freed here, with what it carries
    // Queued before the wake-up, so the handler finds the task. One wake-up can drain several
    // tasks, and the later ones then meet an empty queue.
    m_queue.push_back(std::move(task));
    // Without a window the task waits for SetEnabled(false) or the destructor.
    ui::PostMessage(m_hwnd.load(), WM_SDK_CALLBACK, 0, 0);
}

bool WndCallBack::DispatchTasks()
{
    m_owner.Check();
    if (!m_observer)
        return false;
    // Popping singly lets a handler that disables posting discard the rest, and picks up tasks
    // posted during the loop.
    while (std::unique_ptr<WTaskBase> task = PopTask()) {
        // A handler may replace or forget the observer (Start, Uninit).
        ICallBack* observer = m_observer;
        // The task just popped is freed; those behind it stay queued.
        if (!observer)
            break;
        switch (task->type) {
        case kEventLogin:
            observer->OnLogin(&static_cast<WcbTask<LoginSt>&>(*task).payload);
            break;
        case kEventConnect:
            observer->OnConnectStatus(&static_cast<WcbTask<LoginSt>&>(*task).payload);
            break;
        case kEventNetBreak:
            observer->OnNetBreak();
            break;
        case kEventReserved:
            observer->OnReserved(&static_cast<WcbTask<LoginSt>&>(*task).payload);
            break;
        case kEventMessage:
            DispatchMessage(observer, static_cast<WcbTask<KivoSdk::st_msg_base>&>(*task).payload);
            break;
        default:
            break;
        }
    }
    return true;
}

void WndCallBack::DispatchMessage(ICallBack* observer, KivoSdk::st_msg_base& message)
{
    // Borrowed from the task, which is freed after the handler returns, so the observer must not
    // keep the pointer.
    KivoSdk::IReBase* body = message.record.get();
    if (!body)
        return;
    switch (body->Type()) {
    case 0:
        observer->OnReadMessageReply(body);
        break;
    // These types share one handler; an observer that must tell them apart has to ask Type().
    case 1:
    case 2:
    case 3:
        observer->OnReadMessage(body);
        break;
    case 4:
    case 10:
    case 11:
        observer->OnReadGpAction(body);
        break;
    case 5:
        observer->OnReadGpInfo(body);
        break;
    case 9:
        // Type 9 alone is not enough: with cmd 9004 it is reported, with 9003 it is ignored.
        if (message.cmd == kKickedOutCmd)
            observer->OnKickedOut(body);
        break;
    case 12:
        observer->OnRequestHistory(body);
        break;
    case 15:
        observer->OnGroupOwnerResult(body);
        break;
    case 40:
        observer->OnFixGroupToAllMessageNotify(body);
        break;
    case 1010:
        observer->OnMeetingGroupNotify(body);
        break;
    case 3071:
        observer->OnDocShareStartNotify(body);
        break;
    case 3072:
        observer->OnDocShareEndNotify(body);
        break;
    case 3079:
        observer->OnDocShareFileStatus(body);
        break;
    case 4133:
        // The observer takes the whole application, of which the body is one base.
        if (auto* apply = dynamic_cast<KivoSdk::StPowerApply*>(body))
            observer->OnReadPowerApply(apply);
        break;
    case 6173:
        observer->OnDocShareAction(body);
        break;
    // These notices are only written to the output; the observer is not called.
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 103:
    case 105:
    case 4123:
    case 65337:
        sys::WriteStdout("STMSG_CHAT_ROOM_NOTIFY, cmd:" + std::to_string(ChatRoomCmd(*body, message.cmd)) + "\n");
        break;
    default:
        break;
    }
}

ui::LRESULT WndCallBack::WndProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // Arrives while CreateWindow is still running. It then falls through to DefWindowProc, whose
    // result lets the creation go on.
    if (msg == ui::WM_NCCREATE) {
        auto* cs = reinterpret_cast<ui::CreateStruct*>(lParam);
        ui::SetWindowUserData(hwnd, reinterpret_cast<intptr_t>(cs->param));
    }
    if (msg == WM_SDK_CALLBACK) {
        // The user data is 0 before WM_NCCREATE and after the destructor has detached the window;
        // the message is then swallowed.
        if (auto* self = reinterpret_cast<WndCallBack*>(ui::GetWindowUserData(hwnd)))
            self->DispatchTasks();
        return 1;
    }
    return ui::DefWindowProc(hwnd, msg, wParam, lParam);
}

} // namespace WSdk
