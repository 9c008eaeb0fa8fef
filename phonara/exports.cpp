// The library's only dynamic symbols (the version script hides the rest).

#include <cstring>
#include <new>

#include "phonara/detail/effect_module.h"

namespace {

bool IsModuleId(const void* iid)
{
    return iid && std::memcmp(iid, IID_AudioEffectModule, sizeof(IID_AudioEffectModule)) == 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t CreateAudioEffectModule(
    const void* iid, AudioEffectModule** module)
{
    if (!IsModuleId(iid) || !module)
        return 0;
    try {
        *module = new phonara::AudioEffectModuleImpl;
    } catch (...) {
        *module = nullptr;
    }
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t DestroyAudioEffectModule(
    const void* iid, AudioEffectModule** module)
{
    if (!IsModuleId(iid) || !module)
        return 0;
    // Destructors do not throw here: nothing to catch.
    delete *module;
    *module = nullptr;
    return 0;
}
