/*
 * Turns result codes into messages, converts GUIDs to and from their braced text, and backs task
 * memory with the C heap. Both GUID directions work on fixed offsets within 38 units: writing
 * sends each field through AppendHex, while reading checks length and punctuation first and then
 * sends each field through ReadHex. The apartment calls only report success, and no state is kept
 * between calls.
 */
#include "platform/sys/com.h"

#include <cstdio>
#include <cstdlib>

namespace sys {

namespace {

struct ResultText {
    HRESULT hr;
    const char* text;
};

// The texts the system gives for the results this program meets.
constexpr ResultText kResultTexts[] = {
    { S_OK, "The operation completed successfully." },
    { S_FALSE, "Incorrect function." },
    { E_NOTIMPL, "Not implemented" },
    { E_NOINTERFACE, "No such interface supported" },
    { E_POINTER, "Invalid pointer" },
    { E_ABORT, "Operation aborted" },
    { E_FAIL, "Unspecified error" },
    { E_PENDING, "The data necessary to complete this operation is not yet available." },
    { E_UNEXPECTED, "Catastrophic failure" },
    { E_ACCESSDENIED, "Access is denied." },
    { E_HANDLE, "The handle is invalid." },
    { E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation." },
    { E_INVALIDARG, "The parameter is incorrect." },
    { OLE_E_ADVISENOTSUPPORTED, "This implementation doesn't take advises" },
    { OLE_E_NOTRUNNING, "Need to run the object to perform this operation" },
    { DV_E_FORMATETC, "Invalid FORMATETC structure" },
    { DV_E_DVTARGETDEVICE, "Invalid DVTARGETDEVICE structure" },
    { DV_E_LINDEX, "Invalid lindex" },
    { DV_E_TYMED, "Invalid tymed" },
    { DV_E_DVASPECT, "Invalid aspect(s)" },
    { DRAGDROP_E_NOTREGISTERED, "Trying to revoke a drop target that has not been registered" },
    { CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)" },
    { CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class" },
    { REGDB_E_CLASSNOTREG, "Class not registered" },
    { CO_E_CLASSSTRING, "Invalid class string" },
    { DISP_E_MEMBERNOTFOUND, "Member not found." },
    { DISP_E_TYPEMISMATCH, "Type mismatch." },
    { DISP_E_UNKNOWNNAME, "Unknown name." },
    { DISP_E_BADPARAMCOUNT, "Invalid number of parameters." },
    { STG_E_INVALIDFUNCTION, "Unable to perform requested operation." },
    { STG_E_FILENOTFOUND, "The storage object could not be found." },
    { STG_E_ACCESSDENIED, "Access Denied." },
    { STG_E_INSUFFICIENTMEMORY, "There is insufficient memory available to complete operation." },
    { STG_E_INVALIDPOINTER, "Invalid pointer error." },
    { STG_E_FILEALREADYEXISTS, "The storage object already exists." },
    { STG_E_INVALIDPARAMETER, "Invalid parameter error." },
    { STG_E_INVALIDNAME, "Invalid name." },
    { STG_E_INVALIDFLAG, "Invalid flag error." },
};

// Fills exactly the asked number of units from the right, four bits at a time, so leading zeros
// come out by themselves: 0x46 with 4 digits gives 0046. No end mark is written.
void AppendHex(OLECHAR* out, uint32_t value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = OLECHAR(kDigits[value & 0xF]);
        value >>= 4;
    }
}

int Hex(OLECHAR c)
{
    // Must come before the narrowing to char, which would let other characters pass as digits:
    // U+0130 would be cut to 0x30, the digit 0.
    if (c > 0x7F)
        return -1;
    return detail::HexDigit(char(c));
}

// Shifts digits in from the left, so "C0" goes 0xC, then 0xC0. More than 8 digits would push the
// first ones out of the value. On a bad digit *out keeps what it had.
bool ReadHex(LPCOLESTR text, int digits, uint32_t* out)
{
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = Hex(text[i]);
        if (d < 0)
            return false;
        v = (v << 4) | uint32_t(d);
    }
    *out = v;
    return true;
}

constexpr int kGuidTextUnits = 38; // with its braces, without the end mark

} // namespace

std::string HResultText(HRESULT hr)
{
    for (const auto& row : kResultTexts)
        if (row.hr == hr)
            return row.text;
    char buf[32];
    // The cast shows a negative result as its plain 32-bit pattern. OLE_S_USEREG has no row, so it
    // gives "Unknown error 0x00040000".
    std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", uint32_t(hr));
    return buf;
}

int StringFromGUID2(REFGUID guid, OLECHAR* out, int capacity)
{
    // The capacity counts units, not bytes, and a short buffer is left untouched.
    if (!out || capacity < kGuidTextUnits + 1)
        return 0;
    out[0] = u'{';
    AppendHex(out + 1, guid.Data1, 8);
    out[9] = u'-';
    AppendHex(out + 10, guid.Data2, 4);
    out[14] = u'-';
    AppendHex(out + 15, guid.Data3, 4);
    out[19] = u'-';
    // The fourth group is the first two bytes of Data4 and the last group the other six, written
    // in array order.
    AppendHex(out + 20, guid.Data4[0], 2);
    AppendHex(out + 22, guid.Data4[1], 2);
    out[24] = u'-';
    for (int i = 0; i < 6; ++i)
        AppendHex(out + 25 + i * 2, guid.Data4[2 + i], 2);
    out[37] = u'}';
    out[38] = 0;
    return kGuidTextUnits + 1;
}

std::u16string GuidText(REFGUID guid)
{
    OLECHAR buf[kGuidTextUnits + 1];
    StringFromGUID2(guid, buf, kGuidTextUnits + 1);
    return std::u16string(buf, kGuidTextUnits);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = CLSID {};
    if (!text)
        return CO_E_CLASSSTRING;
    // Counting stops at 39, so a long text is not scanned to its end and still fails the length
    // test. That test stands first below, so the fixed offsets are read only once 38 units are
    // known to exist.
    size_t n = 0;
    while (n <= kGuidTextUnits && text[n])
        ++n;
    if (n != kGuidTextUnits || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-'
        || text[19] != u'-' || text[24] != u'-')
        return CO_E_CLASSSTRING;
    // Parsed into a local, so a bad digit in a late group still leaves *out zero.
    CLSID g;
    uint32_t v = 0;
    if (!ReadHex(text + 1, 8, &v))
        return CO_E_CLASSSTRING;
    g.Data1 = v;
    if (!ReadHex(text + 10, 4, &v))
        return CO_E_CLASSSTRING;
    g.Data2 = uint16_t(v);
    if (!ReadHex(text + 15, 4, &v))
        return CO_E_CLASSSTRING;
    g.Data3 = uint16_t(v);
    // Where each byte of Data4 starts in the text; the step from 22 to 25 skips the dash at 24.
    static constexpr int kByteAt[8] = { 20, 22, 25, 27, 29, 31, 33, 35 };
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text + kByteAt[i], 2, &v))
            return CO_E_CLASSSTRING;
        g.Data4[i] = uint8_t(v);
    }
    *out = g;
    return S_OK;
}

void* CoTaskMemAlloc(size_t bytes)
{
    // Asking for at least one byte keeps null as a sign of failure only.
    return std::malloc(bytes ? bytes : 1);
}

void* CoTaskMemRealloc(void* block, size_t bytes)
{
    // A size of zero keeps a live block here and does not free it. On failure the old block stays
    // valid and the caller still owns it.
    return std::realloc(block, bytes ? bytes : 1);
}

void CoTaskMemFree(void* block)
{
    std::free(block);
}

HRESULT CoInitializeEx(void*, DWORD)
{
    return S_OK;
}

void CoUninitialize() {}

HRESULT OleInitialize(void*)
{
    return S_OK;
}

void OleUninitialize() {}

} // namespace sys
