#pragma once
// The COM base: result codes and their texts, GUIDs, IUnknown and a smart
// pointer for it, task memory and the (empty) apartment start-up. Objects
// count their own references; nothing here marshals between threads, and an
// object is used on the thread its creator says. The other COM headers of
// this layer (automation, global memory, classes, transfer, storage) build on
// this one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace sys {

// The fixed-width words of the interfaces (the original's long is 32-bit).
using HRESULT = int32_t;
using BOOL = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using LCID = uint32_t;
using OLECHAR = char16_t; // text crosses these interfaces as UTF-16
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = int32_t(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002);
inline constexpr HRESULT E_POINTER = int32_t(0x80004003);
inline constexpr HRESULT E_ABORT = int32_t(0x80004004);
inline constexpr HRESULT E_FAIL = int32_t(0x80004005);
inline constexpr HRESULT E_PENDING = int32_t(0x8000000A);
inline constexpr HRESULT E_UNEXPECTED = int32_t(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = int32_t(0x80070005);
inline constexpr HRESULT E_HANDLE = int32_t(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = int32_t(0x80040003);
inline constexpr HRESULT OLE_E_NOTRUNNING = int32_t(0x80040005);
inline constexpr HRESULT OLE_S_USEREG = 0x00040000;
inline constexpr HRESULT DV_E_FORMATETC = int32_t(0x80040064);
inline constexpr HRESULT DV_E_DVTARGETDEVICE = int32_t(0x80040065);
inline constexpr HRESULT DV_E_LINDEX = int32_t(0x80040068);
inline constexpr HRESULT DV_E_TYMED = int32_t(0x80040069);
inline constexpr HRESULT DV_E_DVASPECT = int32_t(0x8004006B);
inline constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;
inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = int32_t(0x80040100);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = int32_t(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = int32_t(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = int32_t(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = int32_t(0x800401F3);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = int32_t(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = int32_t(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = int32_t(0x80020006);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = int32_t(0x8002000E);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = int32_t(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = int32_t(0x80030002);
inline constexpr HRESULT STG_E_ACCESSDENIED = int32_t(0x80030005);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = int32_t(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = int32_t(0x80030009);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = int32_t(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = int32_t(0x80030057);
inline constexpr HRESULT STG_E_INVALIDNAME = int32_t(0x800300FC);
inline constexpr HRESULT STG_E_INVALIDFLAG = int32_t(0x800300FF);

// The system's text for a result, UTF-8, for message boxes and logs. A value
// without a text gives "Unknown error 0x8000ABCD".
std::string HResultText(HRESULT hr);

struct GUID {
    uint32_t Data1 { 0 };
    uint16_t Data2 { 0 };
    uint16_t Data3 { 0 };
    uint8_t Data4[8] {};

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

inline constexpr GUID GUID_NULL {};
inline constexpr CLSID CLSID_NULL {};

namespace detail {
constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
constexpr uint32_t HexField(std::string_view s, size_t at, size_t digits)
{
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = HexDigit(s[at + i]);
        if (d < 0)
            throw "not a hex digit"; // only reached while compiling a constant
        v = (v << 4) | uint32_t(d);
    }
    return v;
}
} // namespace detail

// A GUID constant from its 36-character text, checked while compiling:
// MakeGuid("00000000-0000-0000-C000-000000000046").
consteval GUID MakeGuid(std::string_view s)
{
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        throw "a GUID text has 36 characters in 8-4-4-4-12 groups";
    GUID g;
    g.Data1 = detail::HexField(s, 0, 8);
    g.Data2 = uint16_t(detail::HexField(s, 9, 4));
    g.Data3 = uint16_t(detail::HexField(s, 14, 4));
    g.Data4[0] = uint8_t(detail::HexField(s, 19, 2));
    g.Data4[1] = uint8_t(detail::HexField(s, 21, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = uint8_t(detail::HexField(s, 24 + size_t(i) * 2, 2));
    return g;
}

// Braced, upper case: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its end
// mark, 39 units. Returns the units written with the end mark, 0 when the
// buffer is smaller.
int StringFromGUID2(REFGUID guid, OLECHAR* out, int capacity);
// Only the braced form, either case; anything else (no braces, wrong length,
// a non-hex digit, a null text) is CO_E_CLASSSTRING and leaves *out zero.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
std::u16string GuidText(REFGUID guid); // StringFromGUID2 into a string

inline constexpr IID IID_IUnknown = MakeGuid("00000000-0000-0000-C000-000000000046");

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default; // released, never deleted through the interface
};

// Owns one reference. Put() hands the address to an out parameter after
// dropping what it held.
template<typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(T* p) : m_p(p) { if (m_p) m_p->AddRef(); } // takes its own reference
    ComPtr(const ComPtr& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& o)
    {
        if (o.m_p)
            o.m_p->AddRef();
        Reset();
        m_p = o.m_p;
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        if (this != &o) {
            Reset();
            m_p = std::exchange(o.m_p, nullptr);
        }
        return *this;
    }

    static ComPtr Adopt(T* p) // takes over a reference the caller holds
    {
        ComPtr c;
        c.m_p = p;
        return c;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T** Put() { Reset(); return &m_p; }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }

    template<typename U>
    HRESULT As(REFIID iid, ComPtr<U>* out) const
    {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(iid, out->PutVoid());
    }

private:
    T* m_p { nullptr };
};

// Task memory: malloc-backed; Free and Realloc take null.
void* CoTaskMemAlloc(size_t bytes);
void* CoTaskMemRealloc(void* block, size_t bytes);
void CoTaskMemFree(void* block);

// Apartments: there is nothing to set up; every call succeeds.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

} // namespace sys
