/*
 * Passes one block back and forth between a creator and a consumer process. A write fills the
 * block under the named mutex, then Signal clears the peer's event and sets the writer's own; the
 * other side waits on that event, and its Read resets it. m_openLock is taken before m_lock
 * throughout, and it is recursive because Open calls Close and Write calls Signal while holding
 * it. The watcher thread waits on its own reference to the peer's event, so Close cannot free the
 * event under it.
 */
#include "uilib/base/share_memory.h"

namespace {

// Both processes must build the same names: for a block "cam" the creator's event is
// "Global\creator-cam".
const std::wstring kQuitPrefix = L"Global\\quit-";
const std::wstring kCreatorPrefix = L"Global\\creator-";
const std::wstring kConsumerPrefix = L"Global\\consumer-";
const std::wstring kMutexPrefix = L"Global\\mutex-";

} // namespace

CxShareMemory::CxShareMemory()
{
    m_lock.Init(false);
}

CxShareMemory::~CxShareMemory()
{
    {
        std::lock_guard lock(m_sinkMutex);
        m_sink = nullptr;
    }
    // The stop flag and the wake come before Join, which would otherwise wait on a watcher in an
    // endless wait. Join must finish before the members go, as Run uses them.
    if (GetState() == Started) {
        Stop(true);
        WakeForStop();
    }
    Close();
    Join();
    m_lock.Destroy();
}

bool CxShareMemory::IsOpen()
{
    std::lock_guard open(m_openLock);
    return m_view != nullptr;
}

uint32_t CxShareMemory::PayloadRoom()
{
    std::lock_guard open(m_openLock);
    return m_room;
}

bool CxShareMemory::Open(const std::wstring& name, int size, bool create)
{
    std::lock_guard open(m_openLock);
    Close();
    if (create) {
        // A size of 100 asks for 104 bytes; less the 8-byte header, 96 are left for the payload.
        // Below 4 the header itself would not fit.
        if (size < 4)
            return false;
        m_mapping = sys::SharedMapping::Create(name, static_cast<size_t>(size) + 4);
        m_creatorEvent = sys::NamedEvent::Create(kCreatorPrefix + name, true, false);
        m_consumerEvent = sys::NamedEvent::Create(kConsumerPrefix + name, true, false);
        m_quitEvent = sys::NamedEvent::Create(kQuitPrefix + name, true, false);
        m_lock.InitNamed(kMutexPrefix + name);
        // A quit event still set under this name would make CheckQuit report a close straight
        // away.
        if (m_quitEvent)
            m_quitEvent->Reset();
    } else {
        m_creatorEvent = sys::NamedEvent::Open(kCreatorPrefix + name);
        m_consumerEvent = sys::NamedEvent::Open(kConsumerPrefix + name);
        m_quitEvent = sys::NamedEvent::Open(kQuitPrefix + name);
        m_lock.InitNamed(kMutexPrefix + name);
        m_mapping = sys::SharedMapping::Open(name);
    }
    if (!m_mapping)
        return false;
    m_view = m_mapping->Data();
    // The room comes from the mapping itself, so a consumer that was given
    // another size can never reach past the block.
    m_room = m_mapping->Size() >= kHeaderBytes ? static_cast<uint32_t>(m_mapping->Size() - kHeaderBytes) : 0;
    m_creator = create;
    return m_creatorEvent && m_consumerEvent;
}

void CxShareMemory::Close()
{
    std::lock_guard open(m_openLock);
    CxAutoLock lock(&m_lock);
    CloseLocked();
}

void CxShareMemory::CloseLocked()
{
    // Only the creator announces the end, and it must do so before its handle is dropped; a
    // consumer closes silently.
    if (m_creator && m_quitEvent)
        m_quitEvent->Set();
    m_quitEvent.reset();
    m_creatorEvent.reset();
    m_consumerEvent.reset();
    m_view = nullptr;
    m_room = 0;
    m_mapping.reset();
}

std::shared_ptr<sys::NamedEvent> CxShareMemory::OwnEvent()
{
    std::lock_guard open(m_openLock);
    return m_creator ? m_creatorEvent : m_consumerEvent;
}

std::shared_ptr<sys::NamedEvent> CxShareMemory::PeerEvent()
{
    std::lock_guard open(m_openLock);
    return m_creator ? m_consumerEvent : m_creatorEvent;
}

// The caller holds m_openLock. Capacity 0 sets no limit of its own: with a room of 96, 96 bytes
// pass and 97 fail, while a capacity of 50 already refuses 60. The 64-bit size lets
// WriteWithHeader add its header without wrapping.
bool CxShareMemory::CanWrite(uint64_t size)
{
    if (!m_view)
        return false;
    if (m_capacity != 0 && static_cast<uint64_t>(m_capacity) < size)
        return false;
    // Never past the block, whatever the capacity word says.
    return size <= m_room;
}

bool CxShareMemory::Write(const void* data, uint32_t size)
{
    std::lock_guard open(m_openLock);
    if (!CanWrite(size))
        return false;
    {
        CxAutoLock lock(&m_lock);
        if (!m_view)
            return false;
        int32_t capacity = m_capacity;
        std::memcpy(m_view, &size, 4);
        std::memcpy(m_view + 4, &capacity, 4);
        if (size)
            std::memcpy(m_view + kHeaderBytes, data, size);
    }
    // Comes after the named mutex is released, so a peer woken by it need not wait for this write
    // to let go.
    Signal();
    return true;
}

uint32_t CxShareMemory::Read(void* buffer, uint32_t bufferSize)
{
    std::lock_guard open(m_openLock);
    if (!m_view)
        return 0;
    uint32_t n;
    {
        CxAutoLock lock(&m_lock);
        if (!m_view)
            return 0;
        uint32_t length;
        std::memcpy(&length, m_view, 4);
        // The other process wrote the length: trust it only within the room.
        n = std::min({ bufferSize, length, m_room });
        std::memcpy(buffer, m_view + kHeaderBytes, n);
    }
    // Uses up the peer's signal, so that the next Wait blocks until the peer signals again. The
    // peer is not told of the read; that takes a Signal or a Write.
    if (auto peer = m_creator ? m_consumerEvent : m_creatorEvent)
        peer->Reset();
    return n;
}

int CxShareMemory::Wait(uint32_t ms)
{
    // The copied reference keeps the event alive without holding m_openLock, so other threads can
    // write or close during the wait.
    auto peer = PeerEvent();
    if (!peer)
        return -1;
    uint32_t r = peer->Wait(ms);
    if (r == sys::kWaitObject0)
        return 1;
    if (r == sys::kWaitTimeout)
        return 0;
    return -2;
}

void CxShareMemory::Signal()
{
    std::lock_guard open(m_openLock);
    auto own = m_creator ? m_creatorEvent : m_consumerEvent;
    auto peer = m_creator ? m_consumerEvent : m_creatorEvent;
    // Clear our own wait first: set first, a peer that answers at once would
    // have its signal wiped by the reset, and the turn would be lost.
    if (peer)
        peer->Reset();
    if (own)
        own->Set();
}

// A block that is not open counts as quit. A set event is reset by the call that sees it, so a
// second call returns false unless it is set again; callers must remember a true answer.
bool CxShareMemory::CheckQuit()
{
    std::shared_ptr<sys::NamedEvent> quit;
    {
        std::lock_guard open(m_openLock);
        quit = m_quitEvent;
    }
    if (!quit)
        return true;
    if (quit->IsSet()) {
        quit->Reset();
        return true;
    }
    return false;
}

void CxShareMemory::SetWatch(IMemShareSink* sink)
{
    {
        std::lock_guard lock(m_sinkMutex);
        m_sink = sink;
    }
    // The flag must be set before the wake: a watcher woken first could find no stop request and
    // go back to sleep.
    Stop(true);
    WakeForStop();
    if (sink) {
        // Restart joins the old watcher (woken above) before the new one starts.
        Restart();
    } else if (GetState() == Started) {
        Join();
    }
}

void CxShareMemory::WakeForStop()
{
    CxThread::WakeForStop();
    std::shared_ptr<sys::NamedEvent> watched;
    {
        std::lock_guard lock(m_sinkMutex);
        watched = m_watched;
    }
    if (watched)
        watched->Wake();
}

void CxShareMemory::Run()
{
    // Fetched once, so the block must be open before SetWatch; with no event the thread ends at
    // once. Publishing it in m_watched lets WakeForStop reach the wait below.
    auto peer = PeerEvent();
    {
        std::lock_guard lock(m_sinkMutex);
        m_watched = peer;
    }
    auto stopped = [](void* self) { return static_cast<CxShareMemory*>(self)->IsStopRequested(); };
    while (peer && !IsStopRequested()) {
        uint32_t r = peer->Wait(sys::kInfinite, stopped, this);
        if (r != sys::kWaitObject0 || IsStopRequested())
            break;
        IMemShareSink* sink;
        {
            std::lock_guard lock(m_sinkMutex);
            sink = m_sink;
        }
        // Called outside m_sinkMutex, which SetWatch and WakeForStop also need. This loop does not
        // reset the event; the sink does so through Read or Signal.
        if (sink) {
            StMemNotify notify { kNotifyCode, 0, 0 };
            sink->OnMemShare(0, &notify);
        }
    }
    std::lock_guard lock(m_sinkMutex);
    m_watched.reset();
}
