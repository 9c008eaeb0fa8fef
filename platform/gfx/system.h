#pragma once
// System facilities of the drawing side that have no counterpart here: the
// display-awake request keeps its state for the process, and functions of the
// desktop composition library are looked up and never found, so callers take
// their own fall-backs. A test may install stand-in libraries so that the
// paths behind a found function run too.

#include <cstdint>
#include <string>

namespace gfx {

constexpr uint32_t ES_SYSTEM_REQUIRED = 0x1, ES_DISPLAY_REQUIRED = 0x2, ES_AWAYMODE_REQUIRED = 0x40, ES_CONTINUOUS = 0x80000000u;

// Returns the state in force before (0 on the first call, as on failure).
uint32_t SetThreadExecutionState(uint32_t flags);
uint32_t CurrentExecutionState();

// A library of the desktop platform by name; null here unless stand-ins
// answer for it.
void* LoadSystemLibrary(const std::wstring& name);
void* GetSystemFunction(void* module, const std::string& name);
// 1 when the library was freed, 0 for none.
int FreeSystemLibrary(void* module);

// What answers the three calls above (tests only).
class ISystemLibraries {
public:
    virtual ~ISystemLibraries() = default;
    virtual void* Load(const std::wstring& name) = 0;
    virtual void* Find(void* module, const std::string& name) = 0;
    virtual int Free(void* module) = 0;
};
// Returns the stand-ins in force before; null puts back "nothing found".
// Install before the code under test runs, on the same thread.
ISystemLibraries* SetSystemLibraries(ISystemLibraries* libraries);

} // namespace gfx
