#pragma once
// The event bus core. A listener belongs to the thread that registered it and
// is called only there; a publish calls nobody, it queues one delivery job on
// every bus thread (a CxSbThread that registered itself with AddThread), and
// each thread calls its own listeners when it runs the job. Listener maps are
// per thread and take no lock; the bus lock guards only the thread list.
// The typed layer (bus_call.h, bus_subscriptions.h) sits on top of this.

#include "uilib/base/bus_param.h"
#include "uilib/base/bus_types.h"
#include "uilib/base/job.h"
#include "uilib/base/lock.h"
#include "uilib/base/sb_thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kBusRemoveTimeoutMs = 5000;

// A stored listener: (package, the package's result slot or null, head).
using CxBusListener = std::function<void(ClsParamBase* package, CxBusResultSlot* result,
    const StBusParam& head)>;

// One registration, shared by its thread's map and the deliveries running
// it, so a listener removed during its own call still finishes that call.
struct CxBusRegistration {
    explicit CxBusRegistration(CxBusListener l)
        : listener(std::move(l))
    {
    }
    CxBusListener listener;
    // Cleared the moment the registration is removed, from whatever thread;
    // a delivery never calls a registration whose flag is clear.
    std::atomic<bool> live { true };
};

struct CxBusListenerEntry {
    int check { 0 };
    std::shared_ptr<CxBusRegistration> registration;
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
    virtual CxBusListenerMap* FindListeners(std::string_view topic) = 0;
    virtual void EnterDispatch() {}
    virtual void LeaveDispatch() {}

    // The job body of a publish: calls this thread's listeners of the topic.
    template <class... A>
    void Deliver(const std::string& topic, std::shared_ptr<ClsParam<A...>> package,
        CxBusResultSlot* result);
    // The same for a head made once per publish and shared by the threads.
    void DeliverHead(const StBusParam& head, ClsParamBase* package, CxBusResultSlot* result);

    // How long BusSend and BusCall wait for the first listener.
    uint32_t CallTimeoutMs() const { return m_callTimeoutMs.load(); }
    void SetCallTimeoutMs(uint32_t ms) { m_callTimeoutMs.store(ms); }

private:
    std::atomic<uint32_t> m_callTimeoutMs { kBusCallTimeoutMs };
};

// One publish as the bus threads' queues hold it: the topic and the package,
// made once and shared by every thread that the publish reaches. Small on
// purpose: with a topic of usual length and small arguments it is one small
// allocation, which the threads that free it hand back cheaply.
template <class... A>
class CxBusDelivery final : public CxSharedJob {
public:
    template <class... V>
    CxBusDelivery(CxBus* bus, const std::string& topic, V&&... values)
        : m_bus(bus)
        , m_package(std::in_place, std::forward<V>(values)...)
        , m_topicSize(topic.size())
    {
        char* text = m_shortTopic;
        if (m_topicSize > kShortTopic) {
            m_longTopic = std::make_unique<char[]>(m_topicSize);
            text = m_longTopic.get();
        }
        std::copy(topic.begin(), topic.end(), text);
    }
    CxBusDelivery(const CxBusDelivery&) = delete;
    CxBusDelivery& operator=(const CxBusDelivery&) = delete;

    ClsParam<A...>& Package() { return m_package; }
    std::string_view Topic() const { return { m_longTopic ? m_longTopic.get() : m_shortTopic, m_topicSize }; }
    void Run() const override
    {
        m_bus->DeliverHead(StBusParam { Topic(), BusTypeList<A...>() }, &m_package, m_package.Result());
    }

private:
    static constexpr size_t kShortTopic = 40;

    CxBus* m_bus;
    // Listeners may change arguments they take by reference.
    mutable ClsParam<A...> m_package;
    std::unique_ptr<char[]> m_longTopic;
    size_t m_topicSize;
    char m_shortTopic[kShortTopic];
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
    // Only on the thread it removes: its listener map is the calling thread's.
    void RemoveThread(CxSbThread* thread) override;
    CxBusListenerMap* FindListeners(std::string_view topic) override;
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
    // Guards the thread list only. Nothing called under it takes it again,
    // so it is a plain mutex: every publish takes it. On a cache line of its
    // own: every delivery reads the members before it, and a publisher
    // should not have to win the lock's line back from a bus thread.
    static constexpr size_t kLine = 64;
    alignas(kLine) std::mutex m_lock;
    std::vector<CxSbThread*> m_threads;
    alignas(kLine) std::atomic<uint32_t> m_removeTimeoutMs { kBusRemoveTimeoutMs };
};

// The one bus of the process.
CxSBus* GetGlobalBus();

template <class... A>
void CxBus::Deliver(const std::string& topic, std::shared_ptr<ClsParam<A...>> package,
    CxBusResultSlot* result)
{
    CxBusListenerMap* live = FindListeners(topic);
    if (!live || live->empty()) {
        CxBusDispatchGuard guard(this);
        return;
    }
    StBusParam head { topic, BusTypeList<A...>() };
    DeliverHead(head, package.get(), result);
}
