/*
 * Reports calls that break a thread rule and keeps the nesting count behind OverlapCheck. A report
 * goes to the installed hook if there is one, otherwise as one line to the debugger sink, after
 * which sanitizer builds abort. The hook is shared by all threads and guarded by g_hookMutex.
 */
#include "platform/sys/owner_thread.h"

#include "platform/sys/output.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace sys {
namespace {

std::mutex g_hookMutex;
std::shared_ptr<OwnerViolationHook> g_hook;

std::string DescribeViolation(const OwnerViolation& v)
{
    char ids[96];
    if (v.overlap)
        std::snprintf(ids, sizeof ids, " overlaps a call on thread %u (from thread %u)\r\n", v.owner, v.caller);
    else
        std::snprintf(ids, sizeof ids, " called on thread %u, owner thread %u\r\n", v.caller, v.owner);
    std::string line = "owner-thread check: ";
    line += v.where;
    line += ids;
    return line;
}

} // namespace

OwnerViolationHook SetOwnerViolationHook(OwnerViolationHook hook)
{
    std::lock_guard lock(g_hookMutex);
    OwnerViolationHook previous = g_hook ? *g_hook : OwnerViolationHook {};
    g_hook = hook ? std::make_shared<OwnerViolationHook>(std::move(hook)) : nullptr;
    return previous;
}

void ReportOwnerViolation(const OwnerViolation& violation)
{
    // The copied pointer keeps the hook alive if another thread replaces it meanwhile. The hook
    // runs with the mutex released, so it may call SetOwnerViolationHook itself without a
    // deadlock.
    std::shared_ptr<OwnerViolationHook> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook) {
        (*hook)(violation);
        return;
    }
    std::string line = DescribeViolation(violation);
    OutputDebugText(line);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A test build stops here, where the wrong thread still is on the stack.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::abort();
#endif
}

bool OverlapCheck::Enter(std::source_location where)
{
    uint32_t caller = CurrentThreadId();
    uint32_t expected = 0;
    if (m_inside.compare_exchange_strong(expected, caller, std::memory_order_acquire)) {
        m_depth = 1;
        return true;
    }
    // The failed exchange left the id of the thread inside in expected, so a match is a nested
    // call.
    if (expected == caller) {
        ++m_depth;
        return true;
    }
    ReportOwnerViolation({ where.function_name(), expected, caller, true });
    return false;
}

// Call only after Enter returned true, on the same thread. The outermost Leave clears m_inside;
// its release store pairs with the acquire in Enter.
void OverlapCheck::Leave()
{
    if (--m_depth == 0)
        m_inside.store(0, std::memory_order_release);
}

} // namespace sys
