#pragma once
// The event bus core. A listener belongs to the thread that registered it and
// is called only there; a publish calls nobody, it queues one delivery job on
// every bus thread (a CxSbThread that registered itself with AddThread), and
// each thread calls its own listeners when it runs the job. Listener maps are
// per thread and take no lock; the bus lock guards only the thread list.
// The typed layer (bus_call.h, bus_subscriptions.h) sits on top of this.

#include "uilib/bus_param.h"
#include "uilib/bus_types.h"
#include "uilib/job.h"
#include "uilib/lock.h"
#include "uilib/sb_thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

inline constexpr uint32_t kBusRemoveTimeoutMs = 5000;

// A stored listener: (package, the package's result slot or null, head).
using CxBusListener = std::function<void(ClsParamBase* package, CxBusResultSlot* result,
    const StBusParam& head)>;

struct CxBusListenerEntry {
    int check { 0 };
    CxBusListener listener;
    // Cleared the moment the registration is removed, from whatever thread;
    // a delivery never calls an entry whose flag is clear.
    std::shared_ptr<std::atomic<bool>> live;
};

// One thread's listeners of one topic, in ascending id order.
using CxBusListenerMap = std::map<int, CxBusListenerEntry>;

class CxNoCopy {
public:
    CxNoCopy() = default;
    virtual ~CxNoCopy() = default;
    CxNoCopy(const CxNoCopy&) = delete;
    CxNoCopy& operator=(const CxNoCopy&) = delete;
};

class CxBus : public CxNoCopy {
public:
    // Registers a listener for the calling thread; returns its unlisten closure.
    virtual CxJob Listen(const std::string& topic, CxBusListener listener) = 0;
    virtual void PostToAll(CxJob job) = 0;
    virtual CxSbThread* AddThread(CxSbThread* thread) = 0;
    virtual void RemoveThread(CxSbThread* thread) = 0;
    // The calling thread's live map for the topic, or null; creates nothing.
    virtual CxBusListenerMap* FindListeners(const std::string& topic) = 0;
    virtual void EnterDispatch() {}
    virtual void LeaveDispatch() {}

    // The job body of a publish: calls this thread's listeners of the topic.
    template <class... A>
    void Deliver(const std::string& topic, std::shared_ptr<ClsParam<A...>> package,
        CxBusResultSlot* result);

    // How long BusSend and BusCall wait for the first listener.
    uint32_t CallTimeoutMs() const { return m_callTimeoutMs.load(); }
    void SetCallTimeoutMs(uint32_t ms) { m_callTimeoutMs.store(ms); }

private:
    void DeliverToSnapshot(CxBusListenerMap& live, ClsParamBase* package,
        CxBusResultSlot* result, const StBusParam& head);

    std::atomic<uint32_t> m_callTimeoutMs { kBusCallTimeoutMs };
};

class CxBusDispatchGuard {
public:
    explicit CxBusDispatchGuard(CxBus* bus)
        : m_bus(bus)
    {
        m_bus->EnterDispatch();
    }
    ~CxBusDispatchGuard() { m_bus->LeaveDispatch(); }
    CxBusDispatchGuard(const CxBusDispatchGuard&) = delete;
    CxBusDispatchGuard& operator=(const CxBusDispatchGuard&) = delete;

private:
    CxBus* m_bus;
};

class CxSBus : public CxBus {
public:
    CxSBus();
    ~CxSBus() override;

    CxJob Listen(const std::string& topic, CxBusListener listener) override;
    void PostToAll(CxJob job) override;
    CxSbThread* AddThread(CxSbThread* thread) override;
    void RemoveThread(CxSbThread* thread) override;
    CxBusListenerMap* FindListeners(const std::string& topic) override;
    virtual bool PostToThread(uint32_t threadId, CxJob job);
    // Stops and joins every bus thread; the bus lock is not held while joining.
    virtual void RemoveAllThreads();

    CxBusListenerMap& ThreadListeners(const std::string& topic);
    void RemoveListener(uint32_t ownerThreadId, const std::string& topic, int id, int check);
    void RemoveListenerHere(const std::string& topic, int id, int check);
    void RemoveListenerAndSignal(const sys::EventPtr& event, const std::string& topic, int id,
        int check);
    // The unlisten closure of the calling thread's registration (topic, id, check).
    CxJob MakeUnlisten(const std::string& topic, int id, int check);
    void PostJobTo(CxSbThread* thread, CxJob job);

    // How long a removal from another thread waits for the owner thread.
    uint32_t RemoveTimeoutMs() const { return m_removeTimeoutMs.load(); }
    void SetRemoveTimeoutMs(uint32_t ms) { m_removeTimeoutMs.store(ms); }

private:
    // Keys this bus's maps in each thread's storage; never reused, unlike an address.
    const uint64_t m_serial;
    CxLock m_lock;
    std::vector<CxSbThread*> m_threads;
    std::atomic<uint32_t> m_removeTimeoutMs { kBusRemoveTimeoutMs };
};

// The one bus of the process.
CxSBus* GetGlobalBus();

template <class... A>
void CxBus::Deliver(const std::string& topic, std::shared_ptr<ClsParam<A...>> package,
    CxBusResultSlot* result)
{
    CxBusDispatchGuard guard(this);
    CxBusListenerMap* live = FindListeners(topic);
    if (!live || live->empty())
        return;
    StBusParam head;
    head.topic = topic;
    BusCallerTypeNames(package->Arguments(), head.types);
    DeliverToSnapshot(*live, package.get(), result, head);
}
