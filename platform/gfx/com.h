#pragma once
// Reference counting in the style of the original 3-D and 2-D objects: Release
// deletes at zero. Objects live on the thread that draws with them.

#include "platform/sys/com.h"

#include <cstdint>

namespace gfx {

// One set of result codes for the whole program: the COM base's.
using sys::E_FAIL;
using sys::E_INVALIDARG;
using sys::E_OUTOFMEMORY;
using sys::Failed;
using sys::HRESULT;
using sys::S_OK;
using sys::Succeeded;

class RefCounted {
public:
    uint32_t AddRef() { return ++m_refs; }
    uint32_t Release()
    {
        uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

private:
    uint32_t m_refs { 1 };
};

} // namespace gfx
