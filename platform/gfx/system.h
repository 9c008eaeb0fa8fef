#pragma once
// System facilities of the drawing side that have no counterpart here: the
// display-awake request keeps its state for the process, and functions of the
// desktop composition library are looked up and never found, so callers take
// their own fall-backs.

#include <cstdint>
#include <string>

namespace gfx {

constexpr uint32_t ES_SYSTEM_REQUIRED = 0x1, ES_DISPLAY_REQUIRED = 0x2, ES_AWAYMODE_REQUIRED = 0x40, ES_CONTINUOUS = 0x80000000u;

// Returns the state in force before (0 on the first call, as on failure).
uint32_t SetThreadExecutionState(uint32_t flags);
uint32_t CurrentExecutionState();

// A library of the desktop platform by name; always null here.
void* LoadSystemLibrary(const std::wstring& name);
void* GetSystemFunction(void* module, const std::string& name);
void FreeSystemLibrary(void* module);

} // namespace gfx
