#pragma once
// Owner-thread checks. An object that belongs to one thread keeps an
// OwnerThread and calls its Check() at the top of each operation that only
// that thread may run. The check is compiled into debug
// builds and into the test builds (the sanitizer builds) and is free
// elsewhere. A call from another thread writes one line to the debugger sink;
// a test build then aborts, so a data race shows in the test that made it
// instead of in the field. Tests that want to see a violation install a hook.
//
// OverlapCheck is for records that any thread may use, one call at a time:
// it reports two calls that overlap, not a foreign thread.

#include "platform/sys/thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <source_location>
#include <string_view>

namespace sys {

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kOwnerChecks = true;
#else
inline constexpr bool kOwnerChecks = false;
#endif

struct OwnerViolation {
    std::string_view where; // the operation, as the compiler spells its signature
    uint32_t owner { 0 };
    uint32_t caller { 0 };
    bool overlap { false }; // two calls at once, rather than a call from a foreign thread
};

using OwnerViolationHook = std::function<void(const OwnerViolation&)>;

// Replaces what a violation does (an empty hook restores the default: the
// debug line, then an abort in test builds); returns the hook before.
OwnerViolationHook SetOwnerViolationHook(OwnerViolationHook hook);
void ReportOwnerViolation(const OwnerViolation& violation);

class OwnerThread {
public:
    // Owned by the constructing thread.
    OwnerThread() noexcept
        : m_owner(CurrentThreadId())
    {
    }
    // Owned by nobody until Bind: for objects built on one thread and run on another.
    struct Unbound {
    };
    explicit OwnerThread(Unbound) noexcept { }
    // A copy belongs to the thread that makes it.
    OwnerThread(const OwnerThread&) noexcept
        : m_owner(CurrentThreadId())
    {
    }
    OwnerThread& operator=(const OwnerThread&) noexcept { return *this; }

    // Reports a call from any thread but the owner; an unbound object accepts every thread.
    void Check(std::source_location where = std::source_location::current()) const
    {
        if constexpr (kOwnerChecks) {
            uint32_t owner = m_owner.load(std::memory_order_relaxed);
            uint32_t caller = CurrentThreadId();
            if (owner != 0 && owner != caller)
                ReportOwnerViolation({ where.function_name(), owner, caller, false });
        }
    }
    // Makes the thread (the calling one by default) the owner.
    void Bind(uint32_t threadId = CurrentThreadId()) noexcept { m_owner.store(threadId, std::memory_order_relaxed); }
    void Unbind() noexcept { m_owner.store(0, std::memory_order_relaxed); }
    // Binds an unbound object to the calling thread, else checks it.
    void BindOrCheck(std::source_location where = std::source_location::current())
    {
        uint32_t expected = 0;
        if (!m_owner.compare_exchange_strong(expected, CurrentThreadId(), std::memory_order_relaxed))
            Check(where);
    }
    uint32_t Owner() const noexcept { return m_owner.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_owner { 0 };
};

class OverlapCheck {
public:
    OverlapCheck() = default;
    OverlapCheck(const OverlapCheck&) noexcept { }
    OverlapCheck& operator=(const OverlapCheck&) noexcept { return *this; }

    // Held for the length of one call; nested calls on the same thread are fine.
    class Scope {
    public:
        explicit Scope(OverlapCheck& check, std::source_location where = std::source_location::current())
            : m_check(check)
        {
            if constexpr (kOwnerChecks)
                m_entered = check.Enter(where);
        }
        ~Scope()
        {
            if constexpr (kOwnerChecks) {
                if (m_entered)
                    m_check.Leave();
            }
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        OverlapCheck& m_check;
        bool m_entered { false };
    };

private:
    bool Enter(std::source_location where);
    void Leave();

    std::atomic<uint32_t> m_inside { 0 }; // the thread inside a call, or 0
    int m_depth { 0 };                    // touched only by that thread
};

} // namespace sys
