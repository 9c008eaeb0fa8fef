#include "platform/gfx/system.h"

#include <atomic>

namespace gfx {
namespace {
std::atomic<uint32_t> g_state { 0 };
}

uint32_t SetThreadExecutionState(uint32_t flags)
{
    // Continuous requests replace the state in force; others are one-shot.
    if (flags & ES_CONTINUOUS)
        return g_state.exchange(flags);
    return g_state.load();
}

uint32_t CurrentExecutionState() { return g_state.load(); }

void* LoadSystemLibrary(const std::wstring&) { return nullptr; }
void* GetSystemFunction(void*, const std::string&) { return nullptr; }
void FreeSystemLibrary(void*) {}

} // namespace gfx
