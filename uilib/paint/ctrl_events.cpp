/*
 * Routes named control events to their handlers, either at once or through a queue emptied by a
 * global timer. Registering puts a listener on the bus and notes the handler's shape per control
 * and event; firing looks up that shape, wraps a bus delivery in a closure and then queues or runs
 * it. The shape table, not the bus, decides whether an event counts as handled. Both the table and
 * the queue are guarded by one lock, which is released before a closure runs. A control has to be
 * removed here before it is destroyed, since window removal calls into every control still
 * registered.
 */
#include "uilib/paint/ctrl_events.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/paint/wnd_context.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

CxCtrlEventBus& CxCtrlEventBus::Instance()
{
    // Built on first use and never destroyed: controls may still unregister
    // while the process ends.
    static CxCtrlEventBus* registry = new CxCtrlEventBus;
    return *registry;
}

CxCtrlEventBus::CxCtrlEventBus() { m_lock.Init(false); }

std::string CxCtrlEventBus::TopicFor(const CxAncestor* control, const std::string& event)
{
    // The whole address: a 32-bit cut would let two live controls share a topic.
    char head[32];
    // A control at address 0x1000 gives "4096/id/mouse/enter/s". A 64-bit address has at most 20
    // digits, so with the slash and the terminator it fits the buffer.
    std::snprintf(head, sizeof head, "%" PRIuPTR "/", reinterpret_cast<uintptr_t>(control));
    return head + event;
}

template <class F>
void CxCtrlEventBus::ListenKind(CxAncestor* control, const std::string& event, F handler, int kind)
{
    if (!control)
        return;
    m_uiThread.BindOrCheck();
    CxAutoLock lock(&m_lock);
    CxCtrlEventSubs& subs = m_controls[control];
    if (!subs.subscriptions) {
        subs.subscriptions = std::make_unique<StBusSubscriptions>();
        subs.subscriptions->SetOnePerTopic(true);
    }
    subs.subscriptions->Listen(&m_bus, TopicFor(control, event), std::move(handler));
    // A later registration for the same event overwrites the shape, so the next firing packs its
    // arguments for the newer handler.
    subs.kinds[event] = kind;
}

void CxCtrlEventBus::Listen(CxAncestor* control, const std::string& event, std::function<void(CxAncestor*)> handler)
{
    ListenKind(control, event, std::move(handler), 1);
}

void CxCtrlEventBus::Listen(CxAncestor* control, const std::string& event, std::function<void()> handler)
{
    ListenKind(control, event, std::move(handler), 0);
}

void CxCtrlEventBus::Listen(CxAncestor* control, const std::string& event,
                            std::function<void(CxAncestor*, const CxPoint&)> handler)
{
    ListenKind(control, event, std::move(handler), 2);
}

bool CxCtrlEventBus::HasListener(const CxAncestor* control, const std::string& event)
{
    CxAutoLock lock(&m_lock);
    return KindLocked(control, event) >= 0;
}

bool CxCtrlEventBus::HasAnyListener(const CxAncestor* control, std::initializer_list<const char*> events)
{
    CxAutoLock lock(&m_lock);
    for (const char* event : events)
        if (KindLocked(control, event) >= 0)
            return true;
    return false;
}

// The caller holds m_lock. An unknown control and an unknown event both give -1; since 0 is a
// valid shape, callers test for >= 0 rather than for non-zero. A null control is never registered,
// so it also ends at -1.
int CxCtrlEventBus::KindLocked(const CxAncestor* control, const std::string& event)
{
    auto it = m_controls.find(const_cast<CxAncestor*>(control));
    if (it == m_controls.end())
        return -1;
    auto kind = it->second.kinds.find(event);
    return kind == it->second.kinds.end() ? -1 : kind->second;
}

bool CxCtrlEventBus::IsSync(const CxAncestor* control) const
{
    // Without a control or a window context, events are queued.
    CxWndContext* context = control ? control->GetWndContext() : nullptr;
    return context && context->IsSyncEvents();
}

bool CxCtrlEventBus::Fire(CxAncestor* control, const std::string& event)
{
    m_uiThread.Check();
    if (IsSync(control))
        return FireNow(control, event);
    int kind;
    {
        CxAutoLock lock(&m_lock);
        kind = KindLocked(control, event);
    }
    // An unhandled event still goes to Queue, with an empty call, so that an older firing of the
    // same topic is dropped before false is returned.
    return Queue(control, event, kind < 0 ? std::function<void()> {} : MakeCall(TopicFor(control, event), kind));
}

// The handler has finished when this returns. The queue is not touched, so an earlier queued
// firing of the same event still runs later.
bool CxCtrlEventBus::FireNow(CxAncestor* control, const std::string& event)
{
    m_uiThread.Check();
    int kind;
    {
        CxAutoLock lock(&m_lock);
        kind = KindLocked(control, event);
    }
    if (kind < 0)
        return false;
    return Run(control, event, MakeCall(TopicFor(control, event), kind));
}

bool CxCtrlEventBus::Queue(CxAncestor* control, const std::string& event, std::function<void()> call)
{
    std::string topic = TopicFor(control, event);
    CxAutoLock lock(&m_lock);
    // A newer firing of the same event replaces one that has not run yet.
    m_pending.remove_if([&](const CxCtrlEventJob& job) { return job.topic == topic; });
    // The shape is looked up again because the lock was free since the caller's lookup, and
    // another thread may have removed the control. The test also comes before control is
    // dereferenced below, which covers a null control.
    if (KindLocked(control, event) < 0 || !call)
        return false;
    // A repeated event moves to the back: with A and B waiting, firing A again leaves B, then A.
    // The host window is noted now, so RemoveWindow can match the job without asking the control.
    m_pending.push_back(CxCtrlEventJob { control, control->GetHostWindow(), topic, std::move(call) });
    ArmTimerLocked();
    return true;
}

bool CxCtrlEventBus::Run(CxAncestor*, const std::string&, std::function<void()> call)
{
    if (call)
        call();
    return true;
}

void CxCtrlEventBus::ArmTimerLocked()
{
    // Call this after adding the job, as an empty queue arms nothing. A timer already running is
    // left alone, so a burst of firings does not keep pushing the tick back.
    if (m_pending.empty() || !UiLib::IsGlobalTimerIdle(kCtrlEventTimerId, 0))
        return;
    W_L_PARAM param;
    UiLib::SetGlobalTimer(kCtrlEventTimerId, [](W_L_PARAM&) { CxCtrlEventBus::Instance().Drain(); }, kCtrlEventTickMs,
                          &param, 0);
}

void CxCtrlEventBus::Drain()
{
    m_uiThread.Check();
    // The queue is looked at afresh on each round, so calls queued by a handler run in this same
    // pass, and those a handler removes do not run.
    for (;;) {
        std::function<void()> call;
        {
            CxAutoLock lock(&m_lock);
            if (m_pending.empty()) {
                // Stopped while the lock is still held: otherwise a job could be queued between
                // the empty test and the stop, see a running timer and be left without a tick.
                UiLib::KillGlobalTimer(kCtrlEventTimerId, 0);
                return;
            }
            call = std::move(m_pending.front().call);
            m_pending.pop_front();
        }
        // Outside the lock: a handler may register, fire, remove or delete.
        if (call)
            call();
    }
}

void CxCtrlEventBus::RemoveControl(CxAncestor* control)
{
    std::unique_ptr<StBusSubscriptions> gone;
    {
        CxAutoLock lock(&m_lock);
        if (auto it = m_controls.find(control); it != m_controls.end()) {
            gone = std::move(it->second.subscriptions);
            m_controls.erase(it);
        }
        m_pending.remove_if([&](const CxCtrlEventJob& job) { return job.control == control; });
        ReleaseUiThreadIfIdleLocked();
    }
    // The listeners leave the bus after the lock is released.
    gone.reset();
}

void CxCtrlEventBus::RemoveWindow(ui::HWND window)
{
    std::vector<std::unique_ptr<StBusSubscriptions>> gone;
    {
        CxAutoLock lock(&m_lock);
        m_pending.remove_if([&](const CxCtrlEventJob& job) { return job.window == window; });
        for (auto it = m_controls.begin(); it != m_controls.end();) {
            // Controls are matched by their present host window, queued jobs by the one noted when
            // they were fired.
            if (it->first->GetHostWindow() == window) {
                gone.push_back(std::move(it->second.subscriptions));
                it = m_controls.erase(it);
            } else {
                ++it;
            }
        }
        ReleaseUiThreadIfIdleLocked();
    }
    gone.clear();
}

void CxCtrlEventBus::ReleaseUiThreadIfIdleLocked()
{
    // With nothing registered or queued, the next UI thread may take over.
    if (m_controls.empty() && m_pending.empty())
        m_uiThread.Unbind();
}

void CxCtrlEventBus::Unlisten(CxAncestor* control, const std::string& event)
{
    std::string topic = TopicFor(control, event);
    CxAutoLock lock(&m_lock);
    // Only the shape entry goes, which is enough for later firings to find no handler. The
    // control's record and its bus subscriptions stay until RemoveControl or RemoveWindow, so
    // HasRecord remains true and the UI thread stays bound.
    if (auto it = m_controls.find(control); it != m_controls.end())
        it->second.kinds.erase(event);
    m_pending.remove_if([&](const CxCtrlEventJob& job) { return job.control == control && job.topic == topic; });
}

bool CxCtrlEventBus::FireMouseEnterChain(CxAncestor* control)
{
    bool any = false;
    // Fire stands on the left of || so that it runs for every ancestor; the other way round, the
    // first handler found would end the firing.
    for (CxAncestor* c = control; c; c = c->GetParent())
        any = Fire(c, kEventMouseEnter) || any;
    return any;
}

bool CxCtrlEventBus::IsMouseEnterWatched(const CxAncestor* control)
{
    CxAutoLock lock(&m_lock);
    for (const CxAncestor* c = control; c; c = c->GetParent()) {
        if (KindLocked(c, kEventMouseEnter) >= 0)
            return true;
    }
    return false;
}

bool CxCtrlEventBus::HasRecord(const CxAncestor* control)
{
    CxAutoLock lock(&m_lock);
    return m_controls.contains(const_cast<CxAncestor*>(control));
}

size_t CxCtrlEventBus::PendingCount()
{
    CxAutoLock lock(&m_lock);
    return m_pending.size();
}

namespace UiLib {

std::string MakeControlTopic(const CxAncestor* control, const std::string& event)
{
    return CxCtrlEventBus::TopicFor(control, event);
}
// Runs the waiting calls now instead of at the next tick; for the UI thread only, like the timer
// routine itself.
void DeliverPendingEvents() { CxCtrlEventBus::Instance().Drain(); }
void RemoveControlEvents(CxAncestor* control) { CxCtrlEventBus::Instance().RemoveControl(control); }
void RemoveControlTopic(CxAncestor* control, const std::string& event)
{
    CxCtrlEventBus::Instance().Unlisten(control, event);
}
void RemoveWindowEvents(ui::HWND window) { CxCtrlEventBus::Instance().RemoveWindow(window); }
bool IsMouseEnterWatched(const CxAncestor* control) { return CxCtrlEventBus::Instance().IsMouseEnterWatched(control); }

} // namespace UiLib
