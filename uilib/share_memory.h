#pragma once
// CxShareMemory: a named shared-memory block that two processes take turns on,
// with a named mutex around the block, one "written" event per side and a quit
// event the creator sets when it closes. Layout, names and signalling are a
// contract with the other process (the AI-video helper carries the same class):
//   offset 0: u32 length of the last write, 4: u32 the writer's capacity, 8: payload.
// The payload room is size - 4 bytes; writes beyond it are refused and reads
// never copy past it. An optional watcher thread waits for the other side and
// calls a sink; clearing or replacing the sink wakes the watcher.

#include "uilib/lock.h"
#include "uilib/thread.h"

#include "platform/sys/named.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

// What the watcher hands its sink: {0xF001, 0, 0}.
struct StMemNotify {
    int32_t code;
    int32_t param1;
    int32_t param2;
};

class IMemShareSink {
public:
    virtual ~IMemShareSink() = default;
    virtual void OnMemShare(int kind, const StMemNotify* notify) = 0;
};

class CxMemShare {
public:
    virtual ~CxMemShare() = default;
    virtual bool Open(const std::wstring& name, int size, bool create) = 0;
    virtual void Close() = 0;
    virtual void SetWatch(IMemShareSink* sink) = 0;
    virtual bool Write(const void* data, uint32_t size) = 0;
    virtual uint32_t Read(void* buffer, uint32_t bufferSize) = 0;
    virtual int Wait(uint32_t ms) = 0;
};

class CxShareMemory : public CxMemShare, public CxThread {
public:
    static constexpr uint32_t kHeaderBytes = 8;
    static constexpr int32_t kNotifyCode = 0xF001;

    CxShareMemory();
    ~CxShareMemory() override;

    bool Open(const std::wstring& name, int size, bool create) override;
    void Close() override;
    void SetWatch(IMemShareSink* sink) override;
    bool Write(const void* data, uint32_t size) override;
    uint32_t Read(void* buffer, uint32_t bufferSize) override;
    // 1 signalled, 0 time-out, -1 not open, -2 the wait failed.
    int Wait(uint32_t ms) override;
    bool CheckQuit();
    void Signal();

    // Writes a typed header at offset 8 and the payload after it; with a fill
    // callable, the callable writes the payload in place at (block, 8 + header size).
    template<class Header, class Fill>
    bool WriteWithHeader(const Header& header, const void* data, uint32_t size, Fill&& fill);
    template<class Header>
    bool WriteWithHeader(const Header& header, const void* data, uint32_t size)
    {
        return WriteWithHeader(header, data, size, nullptr);
    }

    void SetCapacity(int capacity) { m_capacity = capacity; }
    bool IsCreator() const { return m_creator; }
    bool IsOpen();
    // Bytes the payload may take: size - 4 as the block was opened.
    uint32_t PayloadRoom();

protected:
    void Run() override;
    void WakeForStop() override;

private:
    bool CanWrite(uint64_t size);
    void CloseLocked();
    std::shared_ptr<sys::NamedEvent> OwnEvent();
    std::shared_ptr<sys::NamedEvent> PeerEvent();

    // Serialises Open and Close against the block operations of this process;
    // m_lock (the named mutex once open) serialises the two processes.
    std::recursive_mutex m_openLock;
    std::unique_ptr<sys::SharedMapping> m_mapping;
    uint8_t* m_view { nullptr };
    uint32_t m_room { 0 };
    int m_capacity { 0 };
    bool m_creator { false };
    std::shared_ptr<sys::NamedEvent> m_quitEvent;
    std::shared_ptr<sys::NamedEvent> m_creatorEvent;
    std::shared_ptr<sys::NamedEvent> m_consumerEvent;
    CxLock m_lock;
    std::mutex m_sinkMutex;
    IMemShareSink* m_sink { nullptr };
    std::shared_ptr<sys::NamedEvent> m_watched;
};

template<class Header, class Fill>
bool CxShareMemory::WriteWithHeader(const Header& header, const void* data, uint32_t size, Fill&& fill)
{
    std::lock_guard open(m_openLock);
    if (!CanWrite(uint64_t(size) + sizeof(Header)))
        return false;
    {
        CxAutoLock lock(&m_lock);
        if (!m_view)
            return false;
        uint32_t length = size + static_cast<uint32_t>(sizeof(Header));
        int32_t capacity = m_capacity;
        std::memcpy(m_view, &length, 4);
        std::memcpy(m_view + 4, &capacity, 4);
        std::memcpy(m_view + kHeaderBytes, &header, sizeof(Header));
        if constexpr (!std::is_same_v<std::decay_t<Fill>, std::nullptr_t>) {
            fill(m_view, kHeaderBytes + static_cast<uint32_t>(sizeof(Header)));
        } else if (data) {
            std::memcpy(m_view + kHeaderBytes + sizeof(Header), data, size);
        }
    }
    Signal();
    return true;
}
