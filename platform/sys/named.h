#pragma once
// Named objects shared between the processes of one user: file mappings,
// events and a re-entrant mutex, as POSIX shared memory (mode 0600).
//
// Every object has a small control segment holding a robust, process-shared
// lock and the processes that hold it; the last holder to close unlinks the
// object, and holders that died are dropped the next time someone opens it.
// So a name exists exactly while some live process holds it. Names carry the
// user id, since /dev/shm is machine-wide.

#include "platform/sys/wait.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sys {

inline constexpr uint32_t kWaitCancelled = 0x80;

enum class NamedKind : char { Mapping = 'm', Event = 'e', Mutex = 'x', Control = 'c' };

// The /dev/shm name of a program object name such as L"Global\\mutex-abc":
// "/corvana.<uid>.<kind>.<escaped name>", under 255 bytes.
std::string ShmName(NamedKind kind, const std::wstring& name);

struct NamedControl;

// One hold on a control segment; releasing the last hold unlinks the object.
class NamedHold {
public:
    static std::unique_ptr<NamedHold> Acquire(NamedKind kind, const std::wstring& name, bool create, bool* created = nullptr);
    ~NamedHold();
    NamedControl* Control() const { return m_control; }

private:
    NamedHold() = default;
    NamedKind m_kind { NamedKind::Control };
    std::wstring m_name;
    NamedControl* m_control { nullptr };
};

class SharedMapping {
public:
    // Creates the mapping of that name (size bytes, zeroed) or returns the existing one.
    static std::unique_ptr<SharedMapping> Create(const std::wstring& name, size_t size);
    // Opens an existing mapping; null when no live process holds one of that name.
    static std::unique_ptr<SharedMapping> Open(const std::wstring& name);
    ~SharedMapping();

    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    SharedMapping() = default;
    // Maps the whole segment; createSize 0 opens an existing one only.
    static std::unique_ptr<SharedMapping> Map(std::unique_ptr<NamedHold> hold, const std::wstring& name, size_t createSize, bool fresh);
    std::unique_ptr<NamedHold> m_hold;
    uint8_t* m_data { nullptr };
    size_t m_size { 0 };
};

class NamedEvent {
public:
    // Creates or opens; an existing event keeps its state.
    static std::unique_ptr<NamedEvent> Create(const std::wstring& name, bool manualReset, bool initiallySet);
    static std::unique_ptr<NamedEvent> Open(const std::wstring& name);
    ~NamedEvent();

    void Set();
    void Reset();
    bool IsSet() const;
    // kWaitObject0 when set (an auto-reset event is then cleared), kWaitTimeout, or kWaitFailed.
    // With a cancel test, Wake() makes the wait look at it and return kWaitCancelled when it holds.
    uint32_t Wait(uint32_t ms, bool (*cancelled)(void*) = nullptr, void* context = nullptr);
    // Wakes this event's waiters in every process without setting it.
    void Wake();

private:
    NamedEvent() = default;
    std::unique_ptr<NamedHold> m_hold;
};

// Re-entrant within a thread; a holder that died leaves it usable for the next one.
class NamedMutex {
public:
    // alreadyExisted: whether a live process held the name before this call
    // (a holder that died no longer counts).
    static std::unique_ptr<NamedMutex> CreateOrOpen(const std::wstring& name, bool* alreadyExisted = nullptr);
    ~NamedMutex();

    bool Lock();
    void Unlock();

private:
    NamedMutex() = default;
    std::unique_ptr<NamedHold> m_hold;
};

} // namespace sys
