/*
 * Runs the facade's two worker loops. The writer's post methods wrap a payload in a task and queue
 * it under m_lock; Run takes one task per turn, and Execute picks the SDK call from the task's
 * type. The reader needs its login data before it starts and goes through both login stages to the
 * read loop, leaving at the first stage that fails. Both test for a stop between steps, so a call
 * already in progress is finished first.
 */
#include "adapters/sdk_threads.h"

#include "adapters/win_adapter.h"
#include "adapters/wnd_callback.h"

#include "platform/sys/clock.h"

#include <utility>

namespace WSdk {

Writer::Writer(IWinAdapter* adapter, WndCallBack* window)
    : m_adapter(adapter)
    , m_window(window)
{
    m_lock.Init(false);
    SetName("WSdkWriter");
}

Writer::~Writer()
{
    // The thread must be gone before the queue it reads.
    Stop(true);
    Join();
    // Declared outside the locked block, so the remaining tasks and their payloads are destroyed
    // after the lock has been released.
    std::list<std::unique_ptr<SdBase>> dropped;
    {
        CxAutoLock lock(&m_lock);
        dropped.swap(m_queue);
    }
    m_lock.Destroy();
}

// The type has to be kTaskSend, because Execute casts by type alone and would otherwise read the
// payload as a different one. The other two post methods need their matching types in the same
// way.
bool Writer::PostSend(int32_t type, KivoSdk::SendSruct message)
{
    Post(std::make_unique<SdTask<KivoSdk::SendSruct>>(type, std::move(message)));
    return true;
}

bool Writer::PostMultiSend(int32_t type, KivoSdk::MultiSendSruct message)
{
    Post(std::make_unique<SdTask<KivoSdk::MultiSendSruct>>(type, std::move(message)));
    return true;
}

bool Writer::PostFunction(int32_t type, SdFunction function)
{
    Post(std::make_unique<SdTask<SdFunction>>(type, std::move(function)));
    return true;
}

void Writer::Post(std::unique_ptr<SdBase> task)
{
    CxAutoLock lock(&m_lock);
    m_queue.push_back(std::move(task));
    m_queueEvent.Set();
}

std::unique_ptr<SdBase> Writer::PopTask()
{
    CxAutoLock lock(&m_lock);
    std::unique_ptr<SdBase> task;
    if (!m_queue.empty()) {
        task = std::move(m_queue.front());
        m_queue.pop_front();
    }
    // Under the lock: a post between the pop and the reset cannot be lost.
    if (m_queue.empty())
        m_queueEvent.Reset();
    return task;
}

void Writer::Stop(bool stop)
{
    // The request is set before the event. A thread woken first could find the queue empty, reset
    // the event and wait a further turn.
    CxThread::Stop(stop);
    if (stop)
        m_queueEvent.Set();
}

void Writer::Run()
{
    uint32_t lastKeepAlive = sys::TickCount();
    while (!IsStopRequested()) {
        m_queueEvent.Wait(kTurnMs);
        if (std::unique_ptr<SdBase> task = PopTask()) {
            Execute(*task);
            continue;
        }
        uint32_t now = sys::TickCount();
        // Reached only on a turn without a task. The unsigned difference stays right when the tick
        // count wraps: from 0xFFFFF000 to 0x00007000 it is 32768, which exceeds 30000.
        if (now - lastKeepAlive > kKeepAliveMs) {
            lastKeepAlive = now;
            if (KivoSdk::IKivoSdk* sdk = m_adapter->GetSdk())
                sdk->GetSdkSession()->Ping();
        }
    }
}

void Writer::Execute(SdBase& task)
{
    switch (task.type) {
    case kTaskSend:
        m_adapter->GetNet()->SendMsg(std::move(static_cast<SdTask<KivoSdk::SendSruct>&>(task).payload));
        break;
    case kTaskMultiSend:
        if (KivoSdk::IKivoSdk* sdk = m_adapter->GetSdk())
            sdk->GetSdkSession()->MultiSend(static_cast<SdTask<KivoSdk::MultiSendSruct>&>(task).payload);
        break;
    case kTaskFunction:
        // Calling an empty std::function would throw, so one is skipped.
        if (auto& function = static_cast<SdTask<SdFunction>&>(task).payload)
            function();
        break;
    default:
        break;
    }
}

Reader::Reader(IWinAdapter* adapter, WndCallBack* window)
    : m_adapter(adapter)
    , m_window(window)
{
    SetName("WSdkReader");
}

Reader::~Reader()
{
    Stop(true);
    Join();
}

// Stores without a lock what Run reads, so it has to be called before the thread starts.
void Reader::SetLoginData(const KivoSdk::st_loginfo& info, const std::string& sid, const std::string& uid,
    const std::string& cid)
{
    m_log = info; // the five fields of the login record
    m_sid = sid;
    m_uid = uid;
    m_cid = cid;
}

void Reader::ReportLogin(int32_t type, int32_t result, int32_t code)
{
    LoginSt status;
    status.result = result;
    status.code = code;
    m_window->PostLogin(type, status);
}

void Reader::ReportLoginError(int32_t type, int32_t result, KivoSdk::ISdkError* holder)
{
    LoginSt status;
    status.result = result;
    if (holder) {
        status.code = holder->GetErrorCode();
        status.text = holder->GetErrorText();
    }
    m_window->PostLogin(type, status);
}

void Reader::CloseChannel()
{
    if (KivoSdk::IKivoSdk* sdk = m_adapter->GetSdk())
        sdk->SessionQuit();
}

void Reader::Run()
{
    if (m_log.logname.empty()) {
        ReportLogin(kEventLogin, 0, kEmptyLogname);
        return;
    }
    ISdkNet* net = m_adapter->GetNet();
    bool ok = net->AuthLogin(m_log, m_sid, m_uid, m_cid, std::string());
    // A stop during the login ends the thread without posting the login's result.
    if (IsStopRequested())
        return;
    ReportLoginError(kEventLogin, ok ? 1 : 0, ok ? nullptr : m_adapter->GetError());
    if (!ok)
        return;

    // Polling every 10 ms lets a stop end the wait even if the second stage is never allowed.
    while (!IsStopRequested() && !CanContinue())
        sys::SleepMs(kContinuePollMs);
    if (IsStopRequested())
        return;

    ok = net->SessionLogin();
    ReportLoginError(kEventConnect, ok ? 1 : 0, m_adapter->GetError());
    if (!ok)
        return;

    while (!IsStopRequested()) {
        KivoSdk::st_msg_base message = net->ReadMsg(0);
        if (IsStopRequested())
            return;
        // A null record alone is no failure: unless the error code is 2013, the loop simply reads
        // again.
        if (message.record) {
            m_window->PostMsg(kEventMessage, std::move(message));
        } else if (m_adapter->GetErrorCode() == kChannelBroken) {
            CloseChannel();
            m_window->PostFlag(kEventNetBreak, true);
            return;
        }
    }
}

} // namespace WSdk
