#pragma once
// CxCtrlEventBus: the process-wide registry of control events. A window
// registers one handler per control and event name ("id/lbutton/up/s"); the
// control fires the event by name. Firing queues the call and the UI thread
// runs it on the next 10 ms tick of global timer -6, so a handler may delete
// the control that fired; a window context with syncEvents set gets its
// calls at once. Each registration is a listener on a bus of the registry's
// own, on the topic "<control address>/<event>", so listeners belong to the
// thread that registered them. The lock guards the containers; no handler
// ever runs while it is held. Registering, firing and delivering belong to
// the UI thread: the first thread that registers, until nothing is left
// registered (checked in test builds); removal may come from any thread.

#include "uilib/base/bus.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/bus_subscriptions.h"
#include "uilib/base/geometry.h"
#include "uilib/base/lock.h"

#include "platform/sys/owner_thread.h"
#include "platform/ui/types.h"

#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>

class CxAncestor;

inline constexpr int kCtrlEventTimerId = -6;
inline constexpr int kCtrlEventTickMs = 10;

inline constexpr const char* kEventMouseEnter = "id/mouse/enter/s";
inline constexpr const char* kEventMouseLeave = "id/mouse/leave/s";

struct CxCtrlEventSubs {
    std::unique_ptr<StBusSubscriptions> subscriptions;
    // Event name -> handler shape: 0 no arguments, 1 the control, 2 control and point.
    std::map<std::string, int> kinds;
};

struct CxCtrlEventJob {
    CxAncestor* control { nullptr };
    ui::HWND window { 0 };
    std::string topic;
    std::function<void()> call;
};

class CxCtrlEventBus {
public:
    static CxCtrlEventBus& Instance();

    // The control's address at full width in decimal, "/", the event name.
    static std::string TopicFor(const CxAncestor* control, const std::string& event);

    void Listen(CxAncestor* control, const std::string& event, std::function<void(CxAncestor*)> handler);
    void Listen(CxAncestor* control, const std::string& event, std::function<void()> handler);
    void Listen(CxAncestor* control, const std::string& event, std::function<void(CxAncestor*, const CxPoint&)> handler);

    // Whatever the handler's shape: does the control handle the event (any of them)?
    bool HasListener(const CxAncestor* control, const std::string& event);
    bool HasAnyListener(const CxAncestor* control, std::initializer_list<const char*> events);

    // True when the control has a handler for the event (queued or called).
    bool Fire(CxAncestor* control, const std::string& event);
    bool FireNow(CxAncestor* control, const std::string& event);
    // Firing with arguments: a kind-0 handler gets an empty package.
    template <class... A>
    bool Fire(CxAncestor* control, const std::string& event, A... args);
    template <class... A>
    bool FireNow(CxAncestor* control, const std::string& event, A... args);

    // The routine of global timer -6: runs the queued calls oldest first,
    // each taken out under the lock and run after releasing it.
    void Drain();

    void RemoveControl(CxAncestor* control);
    void RemoveWindow(ui::HWND window);
    void Unlisten(CxAncestor* control, const std::string& event);
    // Fires "id/mouse/enter/s" for the control and each ancestor; true when
    // any firing found a handler.
    bool FireMouseEnterChain(CxAncestor* control);
    // Asks only: does the control or an ancestor handle "id/mouse/enter/s"?
    bool IsMouseEnterWatched(const CxAncestor* control);

    bool HasRecord(const CxAncestor* control);
    size_t PendingCount();
    CxSBus& Bus() { return m_bus; }

private:
    CxCtrlEventBus();

    // -1 when the control has no handler for the event.
    int KindLocked(const CxAncestor* control, const std::string& event);
    bool Queue(CxAncestor* control, const std::string& event, std::function<void()> call);
    bool Run(CxAncestor* control, const std::string& event, std::function<void()> call);
    bool IsSync(const CxAncestor* control) const;
    void ArmTimerLocked();
    void ReleaseUiThreadIfIdleLocked();
    template <class F>
    void ListenKind(CxAncestor* control, const std::string& event, F handler, int kind);
    template <class... A>
    std::function<void()> MakeCall(const std::string& topic, int kind, A... args);

    CxSBus m_bus;
    CxLock m_lock;
    std::map<CxAncestor*, CxCtrlEventSubs> m_controls;
    std::list<CxCtrlEventJob> m_pending;
    sys::OwnerThread m_uiThread { sys::OwnerThread::Unbound {} };
};

template <class... A>
std::function<void()> CxCtrlEventBus::MakeCall(const std::string& topic, int kind, A... args)
{
    CxSBus* bus = &m_bus;
    if (kind >= 1 && sizeof...(A) > 0) {
        auto package = std::make_shared<ClsParam<A...>>(std::in_place, args...);
        return [bus, topic, package] { bus->Deliver(topic, package, package->Result()); };
    }
    auto package = std::make_shared<ClsParam<>>();
    return [bus, topic, package] { bus->Deliver(topic, package, package->Result()); };
}

template <class... A>
bool CxCtrlEventBus::Fire(CxAncestor* control, const std::string& event, A... args)
{
    m_uiThread.Check();
    if (IsSync(control))
        return FireNow(control, event, args...);
    int kind;
    {
        CxAutoLock lock(&m_lock);
        kind = KindLocked(control, event);
    }
    if (kind < 0)
        return Queue(control, event, {});
    return Queue(control, event, MakeCall(TopicFor(control, event), kind, args...));
}

template <class... A>
bool CxCtrlEventBus::FireNow(CxAncestor* control, const std::string& event, A... args)
{
    m_uiThread.Check();
    int kind;
    {
        CxAutoLock lock(&m_lock);
        kind = KindLocked(control, event);
    }
    if (kind < 0)
        return false;
    return Run(control, event, MakeCall(TopicFor(control, event), kind, args...));
}

namespace UiLib {

// The names the window code uses for the registry's upkeep.
std::string MakeControlTopic(const CxAncestor* control, const std::string& event);
void DeliverPendingEvents();
void RemoveControlEvents(CxAncestor* control);
void RemoveControlTopic(CxAncestor* control, const std::string& event);
void RemoveWindowEvents(ui::HWND window);
bool IsMouseEnterWatched(const CxAncestor* control);

} // namespace UiLib
