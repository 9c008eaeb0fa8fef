#pragma once
// CxShareMemory: a named shared-memory block that two processes take turns on,
// with a named mutex around the block, one "written" event per side and a quit
// event the creator sets when it closes. Layout, names and signalling are a
// contract with the other process (the AI-video helper carries the same class):
//   offset 0: u32 length of the last write, 4: u32 the writer's capacity, 8: payload.
// The payload room is size - 4 bytes; writes beyond it are refused and reads
// never copy past it. An optional watcher thread waits for the other side and
// calls a sink; clearing or replacing the sink wakes the watcher.

#include "uilib/base/lock.h"
#include "uilib/base/thread.h"

#include "platform/sys/named.h"

#include <algorithm>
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

    // The first reader and writer of a header record (StMemHeader,
    // StMaskInfoHeader): header at offset 8, payload at 8 + its size. A
    // callback, called as callback(Header&, block base, payload offset) while
    // the block's lock is held, may change the block in place; when writing it
    // fills the payload instead of the copy of data.
    template<class Header, class Callback>
    bool WriteWithHeader(const Header& header, const void* data, uint32_t size, Callback&& callback);
    template<class Header>
    bool WriteWithHeader(const Header& header, const void* data, uint32_t size)
    {
        return WriteWithHeader(header, data, size, nullptr);
    }
    // Copies the header and at most bufferSize payload bytes (never past the
    // block, whatever length the other process stored); returns the payload
    // bytes copied. Resets the event this side waits on; does not signal.
    template<class Header, class Callback>
    uint32_t ReadWithHeader(Header& header, void* buffer, uint32_t bufferSize, Callback&& callback);
    template<class Header>
    uint32_t ReadWithHeader(Header& header, void* buffer, uint32_t bufferSize)
    {
        return ReadWithHeader(header, buffer, bufferSize, nullptr);
    }
    // The names the room media code uses for the same operations.
    template<class Header>
    uint32_t ReadFrame(Header& header, void* buffer, uint32_t bufferSize)
    {
        return ReadWithHeader(header, buffer, bufferSize);
    }
    bool IsQuit() { return CheckQuit(); }
    bool IsLost() { return CheckQuit(); }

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

template<class Header, class Callback>
bool CxShareMemory::WriteWithHeader(const Header& header, const void* data, uint32_t size, Callback&& callback)
{
    std::lock_guard open(m_openLock);
    if (!CanWrite(uint64_t(size) + sizeof(Header)))
        return false;
    {
        CxAutoLock lock(&m_lock);
        if (!m_view)
            return false;
        const uint32_t length = size + static_cast<uint32_t>(sizeof(Header));
        const int32_t reserved = 0;
        std::memcpy(m_view, &length, 4);
        std::memcpy(m_view + 4, &reserved, 4);
        std::memcpy(m_view + kHeaderBytes, &header, sizeof(Header));
        const uint32_t offset = kHeaderBytes + static_cast<uint32_t>(sizeof(Header));
        if constexpr (!std::is_same_v<std::decay_t<Callback>, std::nullptr_t>) {
            Header copy = header;
            callback(copy, m_view, offset);
        } else if (data) {
            std::memcpy(m_view + offset, data, size);
        }
    }
    Signal();
    return true;
}

template<class Header, class Callback>
uint32_t CxShareMemory::ReadWithHeader(Header& header, void* buffer, uint32_t bufferSize, Callback&& callback)
{
    constexpr uint32_t H = static_cast<uint32_t>(sizeof(Header));
    std::lock_guard open(m_openLock);
    if (!m_view)
        return 0;
    uint32_t n = 0;
    {
        CxAutoLock lock(&m_lock);
        if (!m_view || m_room < H)
            return 0;
        std::memcpy(&header, m_view + kHeaderBytes, H);
        uint32_t length;
        std::memcpy(&length, m_view, 4);
        // The length word is the other process's: the copy stays inside the block.
        n = length < H ? 0 : std::min({ length - H, bufferSize, m_room - H });
        if (n && buffer)
            std::memcpy(buffer, m_view + kHeaderBytes + H, n);
        if constexpr (!std::is_same_v<std::decay_t<Callback>, std::nullptr_t>)
            callback(header, m_view, kHeaderBytes + H);
        if (auto waited = m_creator ? m_consumerEvent : m_creatorEvent)
            waited->Reset();
    }
    return n;
}
