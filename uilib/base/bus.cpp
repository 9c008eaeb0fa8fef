#include "uilib/base/bus.h"

#include "platform/sys/message_box.h"
#include "platform/sys/output.h"
#include "platform/sys/owner_thread.h"
#include "platform/sys/thread.h"
#include "platform/sys/wait.h"

#include <algorithm>
#include <random>
#include <unordered_map>

namespace {

// Transparent, so a delivery looks its topic up without making a string.
using ThreadMap = std::map<std::string, CxBusListenerMap, std::less<>>;

// Each thread's listener maps, one per bus, freed with the thread at the latest.
thread_local std::unordered_map<uint64_t, std::unique_ptr<ThreadMap>> t_maps;

std::atomic<uint64_t> g_nextSerial { 1 };

// The map a thread asked for last: deliveries of one bus ask again and again.
struct LastMap {
    uint64_t serial { 0 };
    ThreadMap* map { nullptr };
};
thread_local LastMap t_lastMap;

ThreadMap* FindThreadMap(uint64_t serial)
{
    if (t_lastMap.serial == serial)
        return t_lastMap.map;
    auto it = t_maps.find(serial);
    ThreadMap* map = it == t_maps.end() ? nullptr : it->second.get();
    t_lastMap = { serial, map };
    return map;
}

int DrawRandom()
{
    thread_local std::minstd_rand engine { std::random_device {}() };
    return std::uniform_int_distribution<int>(0, 32767)(engine);
}

// The registrations of one delivery: shares of the map's, not copies of
// the listeners. Most topics have a few listeners, kept without allocating.
class Snapshot {
public:
    explicit Snapshot(size_t size)
    {
        if (size > kInline)
            m_more.reserve(size);
    }
    void Add(const std::shared_ptr<CxBusRegistration>& registration)
    {
        if (m_size < kInline)
            m_inline[m_size] = registration;
        else
            m_more.push_back(registration);
        ++m_size;
    }
    size_t Size() const { return m_size; }
    CxBusRegistration* At(size_t i) const
    {
        return i < kInline ? m_inline[i].get() : m_more[i - kInline].get();
    }

private:
    static constexpr size_t kInline = 4;
    std::shared_ptr<CxBusRegistration> m_inline[kInline];
    std::vector<std::shared_ptr<CxBusRegistration>> m_more;
    size_t m_size { 0 };
};

void MarkRemoved(CxBusListenerEntry& entry)
{
    if (entry.registration)
        entry.registration->live.store(false, std::memory_order_release);
}

} // namespace

void ClsParamBase::Wait(uint32_t timeoutMs)
{
    if (!m_doneEvent)
        return;
    if (m_doneEvent->Wait(timeoutMs) == sys::kWaitTimeout) {
        sys::MessageBoxRequest box;
        box.text = "event time out!";
        box.flags = sys::kMbOk;
        sys::ShowMessageBox(box);
    }
    m_doneEvent->Reset();
}

bool BusArgTypesMatch(StBusTypeSpan expected, StBusTypeSpan caller)
{
    if (expected.size() != caller.size())
        return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].identity != caller[i].identity || expected[i].size != caller[i].size
            || expected[i].name != caller[i].name)
            return false;
    }
    return true;
}

int64_t busdetail::ReadDecimal(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

void CxBus::DeliverHead(const StBusParam& head, ClsParamBase* package, CxBusResultSlot* result)
{
    CxBusDispatchGuard guard(this);
    CxBusListenerMap* live = FindListeners(head.topic);
    if (!live || live->empty())
        return;
    Snapshot snapshot(live->size());
    for (const auto& [id, entry] : *live)
        snapshot.Add(entry.registration);
    for (size_t i = 0; i < snapshot.Size(); ++i) {
        // A listener removed since the snapshot (on this thread or asked for
        // from another) is never called: its object may be gone.
        CxBusRegistration* registration = snapshot.At(i);
        if (!registration || !registration->live.load(std::memory_order_acquire))
            continue;
        registration->listener(package, result, head);
    }
}

CxSBus::CxSBus()
    : m_serial(g_nextSerial.fetch_add(1))
{
}

CxSBus::~CxSBus() = default;

CxBusListenerMap& CxSBus::ThreadListeners(const std::string& topic)
{
    std::unique_ptr<ThreadMap>& map = t_maps[m_serial];
    if (!map) {
        map = std::make_unique<ThreadMap>();
        t_lastMap = { m_serial, map.get() };
    }
    return (*map)[topic];
}

CxBusListenerMap* CxSBus::FindListeners(std::string_view topic)
{
    ThreadMap* map = FindThreadMap(m_serial);
    if (!map)
        return nullptr;
    auto it = map->find(topic);
    return it == map->end() ? nullptr : &it->second;
}

CxJob CxSBus::Listen(const std::string& topic, CxBusListener listener)
{
    CxBusListenerMap& listeners = ThreadListeners(topic);
    int id = DrawRandom();
    if (listeners.size() >= 32768) {
        // Every small id is taken: continue above them.
        id = listeners.rbegin()->first + 1;
    } else {
        while (listeners.count(id))
            id = DrawRandom();
    }
    int check = DrawRandom();
    listeners.emplace(id,
        CxBusListenerEntry { check, std::make_shared<CxBusRegistration>(std::move(listener)) });
    return MakeUnlisten(topic, id, check);
}

CxJob CxSBus::MakeUnlisten(const std::string& topic, int id, int check)
{
    std::weak_ptr<CxBusRegistration> registration;
    if (CxBusListenerMap* listeners = FindListeners(topic)) {
        auto it = listeners->find(id);
        if (it != listeners->end() && it->second.check == check)
            registration = it->second.registration;
    }
    uint32_t owner = sys::CurrentThreadId();
    return [this, owner, topic, id, check, registration] {
        if (auto live = registration.lock())
            live->live.store(false, std::memory_order_release);
        RemoveListener(owner, topic, id, check);
    };
}

void CxSBus::RemoveListenerHere(const std::string& topic, int id, int check)
{
    CxBusListenerMap* listeners = FindListeners(topic);
    if (!listeners)
        return;
    auto it = listeners->find(id);
    if (it == listeners->end() || it->second.check != check)
        return;
    MarkRemoved(it->second);
    listeners->erase(it);
}

void CxSBus::RemoveListenerAndSignal(const sys::EventPtr& event, const std::string& topic,
    int id, int check)
{
    RemoveListenerHere(topic, id, check);
    event->Set();
}

void CxSBus::RemoveListener(uint32_t ownerThreadId, const std::string& topic, int id, int check)
{
    if (ownerThreadId == sys::CurrentThreadId()) {
        RemoveListenerHere(topic, id, check);
        return;
    }
    // A thread that has ended took its listener map with it.
    if (!sys::IsThreadAlive(ownerThreadId))
        return;
    // Shared with the job, which may still set it after our wait gave up.
    sys::EventPtr done = sys::MakeEvent(true, false);
    bool posted = PostToThread(ownerThreadId,
        [this, done, topic, id, check] { RemoveListenerAndSignal(done, topic, id, check); });
    if (!posted)
        return;
    if (done->Wait(RemoveTimeoutMs()) == sys::kWaitTimeout)
        sys::WriteStdout(" ThrSelfRemove wait too long,we stop\r\n");
}

void CxSBus::PostJobTo(CxSbThread* thread, CxJob job)
{
    if (thread)
        thread->PostJob(std::move(job));
}

void CxSBus::PostToAll(CxJob job)
{
    std::lock_guard lock(m_lock);
    size_t count = m_threads.size();
    for (size_t i = 0; i < count; ++i) {
        // The last thread takes the caller's copy.
        if (i + 1 < count)
            PostJobTo(m_threads[i], job);
        else
            PostJobTo(m_threads[i], std::move(job));
    }
}

bool CxSBus::PostToThread(uint32_t threadId, CxJob job)
{
    std::lock_guard lock(m_lock);
    for (CxSbThread* thread : m_threads) {
        if (thread && thread->GetThreadId() == threadId) {
            PostJobTo(thread, std::move(job));
            return true;
        }
    }
    return false;
}

CxSbThread* CxSBus::AddThread(CxSbThread* thread)
{
    std::lock_guard lock(m_lock);
    thread->SetExitHook([this, thread] { RemoveThread(thread); });
    m_threads.push_back(thread);
    return m_threads.back();
}

void CxSBus::RemoveThread(CxSbThread* thread)
{
    uint32_t id = thread->GetThreadId();
    uint32_t caller = sys::CurrentThreadId();
    {
        std::lock_guard lock(m_lock);
        auto it = std::find_if(m_threads.begin(), m_threads.end(),
            [id](CxSbThread* t) { return t && t->GetThreadId() == id; });
        if (it != m_threads.end())
            m_threads.erase(it);
    }
    if (id != caller) {
        // The map in reach is the caller's own, not the removed thread's:
        // leave it. That thread's map goes when the thread ends.
        if constexpr (sys::kOwnerChecks)
            sys::ReportOwnerViolation({ __PRETTY_FUNCTION__, id, caller, false });
        return;
    }
    // Freed outside the lock: a listener's destructor may be anybody's code.
    std::unique_ptr<ThreadMap> map;
    auto it = t_maps.find(m_serial);
    if (it != t_maps.end()) {
        map = std::move(it->second);
        t_maps.erase(it);
    }
    if (t_lastMap.serial == m_serial)
        t_lastMap = {};
    if (map) {
        // A delivery running on this thread may still hold some of them.
        for (auto& [topic, listeners] : *map)
            for (auto& [listenerId, entry] : listeners)
                MarkRemoved(entry);
    }
}

void CxSBus::RemoveAllThreads()
{
    std::vector<CxSbThread*> threads;
    {
        std::lock_guard lock(m_lock);
        threads = m_threads;
    }
    // Each thread's exit hook takes the bus lock to leave the list, so the
    // lock must not be held while it is joined.
    for (CxSbThread* thread : threads) {
        if (thread)
            thread->StopAndJoin();
    }
    std::lock_guard lock(m_lock);
    for (CxSbThread* thread : threads)
        m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
}

CxSBus* GetGlobalBus()
{
    static CxSBus bus;
    return &bus;
}
