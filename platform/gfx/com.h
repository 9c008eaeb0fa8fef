#pragma once
// Reference counting in the style of the original 3-D and 2-D objects: Release
// deletes at zero. Objects live on the thread that draws with them.

#include <cstdint>

namespace gfx {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = int32_t(0x80004005);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000E);
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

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
