/*
 * Keeps two process-wide atomics, the execution state and the installed library provider, and
 * answers the calls from them. Without a provider, or with a null module, lookups give null and
 * frees give 0.
 */
#include "platform/gfx/system.h"

#include <atomic>

namespace gfx {
namespace {
std::atomic<uint32_t> g_state { 0 };
std::atomic<ISystemLibraries*> g_libraries { nullptr };
}

// After storing 0x80000002, a call with ES_CONTINUOUS alone returns 0x80000002 and leaves
// 0x80000000 in force.
uint32_t SetThreadExecutionState(uint32_t flags)
{
    // Continuous requests replace the state in force; others are one-shot.
    if (flags & ES_CONTINUOUS)
        return g_state.exchange(flags);
    return g_state.load();
}

uint32_t CurrentExecutionState() { return g_state.load(); }

void* LoadSystemLibrary(const std::wstring& name)
{
    ISystemLibraries* libraries = g_libraries.load();
    return libraries ? libraries->Load(name) : nullptr;
}

void* GetSystemFunction(void* module, const std::string& name)
{
    ISystemLibraries* libraries = g_libraries.load();
    return libraries && module ? libraries->Find(module, name) : nullptr;
}

int FreeSystemLibrary(void* module)
{
    ISystemLibraries* libraries = g_libraries.load();
    return libraries && module ? libraries->Free(module) : 0;
}

// The pointer is borrowed: it must outlive its installation.
ISystemLibraries* SetSystemLibraries(ISystemLibraries* libraries) { return g_libraries.exchange(libraries); }

} // namespace gfx
