/*
 * Allocates and measures BSTRs and manages what a VARIANT owns. Each string is one malloc block
 * with a hidden header, so only SysFreeString can find the address to free. VariantClear and
 * VariantCopy build on these calls and treat a VT_BYREF variant as a plain value, neither freeing
 * nor duplicating its target.
 */
#include "platform/sys/com_automation.h"

#include <cstdlib>
#include <cstring>

namespace sys {

namespace {

// [uint32 byte count][units][end mark], the count kept 8 bytes before the
// text so the units stay aligned for any reader.
constexpr size_t kHeader = 8;

uint32_t& ByteCount(BSTR text)
{
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - 4);
}

} // namespace

BSTR SysAllocStringLen(LPCOLESTR text, uint32_t units)
{
    size_t bytes = size_t(units) * sizeof(OLECHAR);
    // Keeps the byte count within its 32-bit field.
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    // Three units take 8 + 6 + 2 = 16 bytes: the count at offset 4, the text at 8, the end mark at
    // 14.
    auto* block = static_cast<char*>(std::malloc(kHeader + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    auto* units16 = reinterpret_cast<BSTR>(block + kHeader);
    ByteCount(units16) = uint32_t(bytes);
    if (text)
        std::memcpy(units16, text, bytes);
    else
        std::memset(units16, 0, bytes);
    units16[units] = 0;
    return units16;
}

BSTR SysAllocString(LPCOLESTR text)
{
    if (!text)
        return nullptr;
    uint32_t n = 0;
    while (text[n])
        ++n;
    return SysAllocStringLen(text, n);
}

BSTR SysAllocString(std::u16string_view text)
{
    // An empty view gives an empty BSTR, not null.
    return SysAllocStringLen(text.data(), uint32_t(text.size()));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<char*>(text) - kHeader);
}

uint32_t SysStringByteLen(BSTR text)
{
    return text ? ByteCount(text) : 0;
}

uint32_t SysStringLen(BSTR text)
{
    // Uses the stored count, so zero units inside the text are counted too.
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

void VariantInit(VARIANT* v)
{
    if (v)
        *v = VARIANT {};
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    if (!(v->vt & VT_BYREF)) {
        switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (v->punkVal)
                v->punkVal->Release();
            break;
        default:
            break;
        }
    }
    *v = VARIANT {};
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source)
{
    if (!dest || !source)
        return E_INVALIDARG;
    if (dest == source)
        return S_OK;
    // The new value is complete before dest is cleared: a failed allocation leaves dest as it was,
    // and an interface held by both sides cannot reach zero references in between.
    VARIANT copy = *source;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt == VT_BSTR && source->bstrVal) {
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
            source->punkVal->AddRef();
        }
    }
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

} // namespace sys
