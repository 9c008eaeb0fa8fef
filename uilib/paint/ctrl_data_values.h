#pragma once
// Typed values in a control's keyed store (ICtrlData): the flags and
// pointer-sized values that lists and drop-down boxes keep per row.
#include "uilib/base/ctrl_data.h"

#include <cstdint>
#include <string>

namespace UiLib {

// The flag under the key, or the default without a store or such a key.
inline bool CtrlDataGetBool(const ICtrlData* data, const std::string& key, bool fallback)
{
    if (!data)
        return fallback;
    void* value = data->GetNamedData(key);
    return value ? *static_cast<bool*>(value) : fallback;
}

inline void CtrlDataSetBool(ICtrlData* data, const std::string& key, bool flag)
{
    if (data)
        data->SetNamedData<bool>(key, flag);
}

// Pointer-sized, so a stored address survives on 64-bit.
inline void CtrlDataSetULong(ICtrlData* data, const std::string& key, uintptr_t value)
{
    if (data)
        data->SetNamedData<uintptr_t>(key, value);
}

} // namespace UiLib
