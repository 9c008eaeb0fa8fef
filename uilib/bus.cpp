/*
 * Keeps each thread's listeners in thread-local maps keyed by the bus serial, and hands jobs to
 * the threads on a locked list. Listen registers on the calling thread and returns a closure that
 * may run anywhere; off the owner thread it posts the removal there and waits for a limited time.
 * Delivery copies a topic's listeners and checks each again before calling it, so listeners may
 * register and unregister meanwhile. A thread added with AddThread gets an exit hook that takes it
 * off the list and frees its maps.
 */
#include "uilib/bus.h"

#include "platform/sys/message_box.h"
#include "platform/sys/output.h"
#include "platform/sys/thread.h"
#include "platform/sys/wait.h"

#include <algorithm>
#include <random>
#include <unordered_map>

namespace {

using ThreadMap = std::map<std::string, CxBusListenerMap>;

// Each thread's listener maps, one per bus, freed with the thread at the latest.
thread_local std::unordered_map<uint64_t, std::unique_ptr<ThreadMap>> t_maps;

std::atomic<uint64_t> g_nextSerial { 1 };

ThreadMap* FindThreadMap(uint64_t serial)
{
    auto it = t_maps.find(serial);
    return it == t_maps.end() ? nullptr : it->second.get();
}

// One engine per thread, so drawing needs no lock. The 32768 possible values are the limit Listen
// tests for.
int DrawRandom()
{
    thread_local std::minstd_rand engine { std::random_device {}() };
    return std::uniform_int_distribution<int>(0, 32767)(engine);
}

struct SnapshotEntry {
    int id;
    int check;
    CxBusListener listener;
    std::shared_ptr<std::atomic<bool>> live;
};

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
    // Reset after a signal and after a timeout alike, so the next Wait needs a new signal.
    m_doneEvent->Reset();
}

// Position counts: (int, string) does not match (string, int). Name and identity must both agree.
bool BusArgTypesMatch(const StBusTypeList& expected, const StBusTypeList& caller)
{
    if (expected.size() != caller.size())
        return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].name != caller[i].name || expected[i].identity != caller[i].identity)
            return false;
    }
    return true;
}

// Reads the leading number: "12ab" gives 12, text without digits gives 0, and a value out of range
// is clamped to the int64_t limits.
int64_t busdetail::ReadDecimal(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

void CxBus::DeliverToSnapshot(CxBusListenerMap& live, ClsParamBase* package,
    CxBusResultSlot* result, const StBusParam& head)
{
    std::vector<SnapshotEntry> snapshot;
    snapshot.reserve(live.size());
    // The listener is copied too, so one that unregisters itself during its call does not destroy
    // the function being run.
    for (const auto& [id, entry] : live)
        snapshot.push_back({ id, entry.check, entry.listener, entry.live });

    for (const SnapshotEntry& entry : snapshot) {
        // Every id is looked up again: a listener removed (or removed and
        // replaced under the same id) since the snapshot is never called.
        if (!entry.live || !entry.live->load())
            continue;
        CxBusListenerMap* now = FindListeners(head.topic);
        if (!now)
            break;
        auto it = now->find(entry.id);
        // The id and check are random and could repeat; the flag pointer is unique to one
        // registration while the snapshot holds it.
        if (it == now->end() || it->second.check != entry.check || it->second.live != entry.live)
            continue;
        entry.listener(package, result, head);
    }
}

CxSBus::CxSBus()
    : m_serial(g_nextSerial.fetch_add(1))
{
    m_lock.Init(false);
}

CxSBus::~CxSBus()
{
    m_lock.Destroy();
}

CxBusListenerMap& CxSBus::ThreadListeners(const std::string& topic)
{
    std::unique_ptr<ThreadMap>& map = t_maps[m_serial];
    if (!map)
        map = std::make_unique<ThreadMap>();
    return (*map)[topic];
}

CxBusListenerMap* CxSBus::FindListeners(const std::string& topic)
{
    ThreadMap* map = FindThreadMap(m_serial);
    if (!map)
        return nullptr;
    auto it = map->find(topic);
    return it == map->end() ? nullptr : &it->second;
}

// The returned closure keeps a plain pointer to this bus, so the bus must still exist when it
// runs.
CxJob CxSBus::Listen(const std::string& topic, CxBusListener listener)
{
    CxBusListenerMap& listeners = ThreadListeners(topic);
    int id = DrawRandom();
    if (listeners.size() >= 32768) {
        // Every small id is taken: continue above them.
        id = listeners.rbegin()->first + 1;
    } else {
        // Fewer than 32768 entries means at least one id in the range is free, so redrawing comes
        // to an end.
        while (listeners.count(id))
            id = DrawRandom();
    }
    int check = DrawRandom();
    listeners.emplace(id,
        CxBusListenerEntry { check, std::move(listener), std::make_shared<std::atomic<bool>>(true) });
    return MakeUnlisten(topic, id, check);
}

// Call it on the thread that registered: both the map lookup and the owner id are taken from the
// calling thread.
CxJob CxSBus::MakeUnlisten(const std::string& topic, int id, int check)
{
    std::shared_ptr<std::atomic<bool>> live;
    if (CxBusListenerMap* listeners = FindListeners(topic)) {
        auto it = listeners->find(id);
        if (it != listeners->end() && it->second.check == check)
            live = it->second.live;
    }
    uint32_t owner = sys::CurrentThreadId();
    return [this, owner, topic, id, check, live] {
        // The flag goes down before the removal is posted, so a delivery that reaches this entry
        // skips it even if the owner thread is slow to run the job.
        if (live)
            live->store(false);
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
    if (it->second.live)
        it->second.live->store(false);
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
    // No listed thread has this id, so nobody would set the event and the wait would only run out.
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
    CxAutoLock lock(&m_lock);
    for (CxSbThread* thread : m_threads)
        PostJobTo(thread, job);
}

bool CxSBus::PostToThread(uint32_t threadId, CxJob job)
{
    // The lock covers the search and the post, so the thread cannot leave the list in between. It
    // is released on return, before RemoveListener starts to wait.
    CxAutoLock lock(&m_lock);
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
    CxAutoLock lock(&m_lock);
    thread->SetExitHook([this, thread] { RemoveThread(thread); });
    m_threads.push_back(thread);
    return m_threads.back();
}

// Runs on the leaving thread, through the exit hook: t_maps is the caller's own, so a call from
// another thread would free that thread's maps instead.
void CxSBus::RemoveThread(CxSbThread* thread)
{
    {
        CxAutoLock lock(&m_lock);
        uint32_t id = thread->GetThreadId();
        auto it = std::find_if(m_threads.begin(), m_threads.end(),
            [id](CxSbThread* t) { return t && t->GetThreadId() == id; });
        if (it != m_threads.end())
            m_threads.erase(it);
    }
    // Freed outside the lock: a listener's destructor may be anybody's code.
    std::unique_ptr<ThreadMap> map;
    auto it = t_maps.find(m_serial);
    if (it != t_maps.end()) {
        // The entry leaves t_maps before its listeners are destroyed, so a destructor that calls
        // back into the bus does not meet a map being torn down.
        map = std::move(it->second);
        t_maps.erase(it);
    }
}

void CxSBus::RemoveAllThreads()
{
    std::vector<CxSbThread*> threads;
    {
        CxAutoLock lock(&m_lock);
        threads = m_threads;
    }
    // Each thread's exit hook takes the bus lock to leave the list, so the
    // lock must not be held while it is joined.
    for (CxSbThread* thread : threads) {
        if (thread)
            thread->StopAndJoin();
    }
    CxAutoLock lock(&m_lock);
    // Takes off the threads whose exit hook has not done so. A thread added since the copy was
    // made stays listed.
    for (CxSbThread* thread : threads)
        m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
}

CxSBus* GetGlobalBus()
{
    // Built on the first call; the language makes that safe when several threads call at once.
    static CxSBus bus;
    return &bus;
}
