#pragma once
// Automation types: BSTR, VARIANT (the kinds the program passes) and IDispatch
// without type information. A BSTR is UTF-16 with a 32-bit byte count before
// its first unit and an end mark after its last; the pointer names the first
// unit. VariantClear frees what the variant owns (a BSTR, an interface
// reference) and never follows a VT_BYREF pointer, which the caller owns.

#include "platform/sys/com.h"

namespace sys {

using BSTR = OLECHAR*;

BSTR SysAllocString(LPCOLESTR text); // null for a null text
BSTR SysAllocStringLen(LPCOLESTR text, uint32_t units); // text may be null: zeroed units
BSTR SysAllocString(std::u16string_view text);
void SysFreeString(BSTR text); // null is fine
uint32_t SysStringLen(BSTR text); // units, 0 for null
uint32_t SysStringByteLen(BSTR text);

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_INT = 22;
inline constexpr VARTYPE VT_UINT = 23;
inline constexpr VARTYPE VT_BYREF = 0x4000;

using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct IDispatch;

struct VARIANT {
    VARTYPE vt { VT_EMPTY };
    uint16_t reserved1 { 0 };
    uint16_t reserved2 { 0 };
    uint16_t reserved3 { 0 };
    union {
        int64_t llVal { 0 };
        int32_t lVal;
        int16_t iVal;
        uint32_t ulVal;
        int32_t intVal;
        // Pointer-sized here: the program hands message records and points
        // through VT_UINT, which was a pointer's width where it was written.
        uintptr_t uintVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        void* byref;
    };
};
static_assert(sizeof(VARIANT) == 8 + sizeof(void*)); // held in memory only, never in a file or block
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees a BSTR, releases an interface, leaves a VT_BYREF target alone; the
// variant is then empty. E_INVALIDARG for null.
HRESULT VariantClear(VARIANT* v);
// Clears dest, then copies: a BSTR is duplicated, an interface AddRef'd.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);

using DISPID = int32_t;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;

struct DISPPARAMS {
    VARIANTARG* rgvarg { nullptr }; // last argument first
    DISPID* rgdispidNamedArgs { nullptr };
    uint32_t cArgs { 0 };
    uint32_t cNamedArgs { 0 };
};

struct EXCEPINFO {
    WORD wCode { 0 };
    WORD wReserved { 0 };
    BSTR bstrSource { nullptr };
    BSTR bstrDescription { nullptr };
    BSTR bstrHelpFile { nullptr };
    DWORD dwHelpContext { 0 };
    void* pvReserved { nullptr };
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) { nullptr };
    HRESULT scode { 0 };
};

struct ITypeInfo; // no type libraries here: never defined

inline constexpr IID IID_IDispatch = MakeGuid("00020400-0000-0000-C000-000000000046");

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** out) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, uint32_t* argError) = 0;
};

// The type-information half every dispatch object here answers alike: no
// type information.
struct DispatchWithoutTypeInfo : IDispatch {
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
};

} // namespace sys
