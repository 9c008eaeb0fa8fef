/*
 * Implements a COM data object that serves global memory from private copies, and the enumerator
 * that lists its formats. CreateDataObject fills two parallel lists, one of formats and one of
 * media, and an index found by Lookup is valid in both. CopyFormatEtc is used wherever a format
 * enters or leaves, so each holder has its own target device block to free. Lifetimes follow the
 * reference counts, and the destructors free the copies.
 */
#include "uilib/richedit/data_object.h"

#include <algorithm>
#include <cstring>
#include <new>

using sys::DWORD;
using sys::FORMATETC;
using sys::HRESULT;
using sys::STGMEDIUM;
using sys::ULONG;

// Gives the copy its own target device block, which its holder must release with CoTaskMemFree.
FORMATETC CopyFormatEtc(const FORMATETC& format)
{
    FORMATETC copy = format;
    // Cleared first, so a failed allocation leaves a null pointer instead of one shared with the
    // source.
    copy.ptd = nullptr;
    if (format.ptd) {
        // A device is as long as it says; a short or huge claim is not believed.
        DWORD claimed = format.ptd->tdSize;
        DWORD size = std::clamp<DWORD>(claimed, sizeof(sys::DVTARGETDEVICE), kMaxTargetDeviceBytes);
        if (auto* block = static_cast<uint8_t*>(sys::CoTaskMemAlloc(size))) {
            std::memset(block, 0, size);
            // Copies no more than the source claims to have; if that is less than the structure,
            // the rest stays zero.
            std::memcpy(block, format.ptd, std::min(claimed, size));
            copy.ptd = reinterpret_cast<sys::DVTARGETDEVICE*>(block);
            // The copied header carries the claimed size, so it is replaced by the block's real
            // one, which a later copy will rely on.
            copy.ptd->tdSize = size;
        }
    }
    return copy;
}

// --- CEnumFormatEtc ----------------------------------------------------------

CEnumFormatEtc::CEnumFormatEtc(const FORMATETC* formats, ULONG count, ULONG index) : m_index(index)
{
    m_formats.reserve(count);
    for (ULONG i = 0; i < count; ++i)
        m_formats.push_back(CopyFormatEtc(formats[i]));
}

CEnumFormatEtc::~CEnumFormatEtc()
{
    // CoTaskMemFree accepts null, so formats without a target device need no test.
    for (FORMATETC& f : m_formats)
        sys::CoTaskMemFree(f.ptd);
}

HRESULT CreateEnumFormatEtc(ULONG count, const FORMATETC* formats, sys::IEnumFORMATETC** out)
{
    if (count == 0 || !formats || !out)
        return sys::E_INVALIDARG;
    *out = new (std::nothrow) CEnumFormatEtc(formats, count, 0);
    return *out ? sys::S_OK : sys::E_OUTOFMEMORY;
}

HRESULT CEnumFormatEtc::QueryInterface(sys::REFIID iid, void** out)
{
    if (!out)
        return sys::E_POINTER;
    *out = nullptr;
    if (iid != sys::IID_IUnknown && iid != sys::IID_IEnumFORMATETC)
        return sys::E_NOINTERFACE;
    *out = static_cast<sys::IEnumFORMATETC*>(this);
    // The pointer handed out counts as a reference, which the caller has to release.
    AddRef();
    return sys::S_OK;
}

ULONG CEnumFormatEtc::AddRef() { return ++m_refs; }

ULONG CEnumFormatEtc::Release()
{
    // The count is kept in a local because the member is gone once the object deletes itself.
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// Without a place for the count only a single item may be asked for, since the caller could not
// tell how many arrived. With three formats and the index at 2, asking for two yields one and
// S_FALSE. The caller owns the target device of each item it receives.
HRESULT CEnumFormatEtc::Next(ULONG count, FORMATETC* out, ULONG* fetched)
{
    if (!out || (!fetched && count != 1))
        return sys::E_INVALIDARG;
    ULONG n = 0;
    while (n < count && m_index < m_formats.size())
        out[n++] = CopyFormatEtc(m_formats[m_index++]);
    if (fetched)
        *fetched = n;
    return n == count ? sys::S_OK : sys::S_FALSE;
}

HRESULT CEnumFormatEtc::Skip(ULONG count)
{
    // Added in 64 bits, as a 32-bit sum would wrap: index 2 plus 0xFFFFFFFF would come out as 1
    // and move the position back.
    uint64_t to = uint64_t(m_index) + count;
    if (to > m_formats.size()) {
        m_index = ULONG(m_formats.size());
        return sys::S_FALSE;
    }
    m_index = ULONG(to);
    return sys::S_OK;
}

HRESULT CEnumFormatEtc::Reset()
{
    m_index = 0;
    return sys::S_OK;
}

// The clone has its own copies and starts at the current position; afterwards the two move
// independently.
HRESULT CEnumFormatEtc::Clone(sys::IEnumFORMATETC** out)
{
    if (!out)
        return sys::E_INVALIDARG;
    *out = new (std::nothrow) CEnumFormatEtc(m_formats.data(), ULONG(m_formats.size()), m_index);
    return *out ? sys::S_OK : sys::E_OUTOFMEMORY;
}

// --- CDataObject -------------------------------------------------------------

HRESULT CreateDataObject(const FORMATETC* formats, const STGMEDIUM* media, ULONG count, sys::IDataObject** out)
{
    if (!out)
        return sys::E_INVALIDARG;
    *out = nullptr;
    if (count && (!formats || !media))
        return sys::E_INVALIDARG;
    auto* object = new (std::nothrow) CDataObject;
    if (!object)
        return sys::E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i) {
        STGMEDIUM held = media[i];
        // The duplicate belongs to this object, so ReleaseStgMedium must free it directly and not
        // go through the source's release interface.
        held.pUnkForRelease = nullptr;
        if (media[i].tymed == sys::TYMED_HGLOBAL) {
            held.hGlobal = sys::OleDuplicateData(media[i].hGlobal, formats[i].cfFormat, sys::GMEM_MOVEABLE);
            // A null source handle is accepted and stored as null; only a failed duplication of a
            // real one ends the call.
            if (!held.hGlobal && media[i].hGlobal) {
                // Drops the half-built object, whose destructor frees the copies stored so far.
                object->Release();
                return sys::E_OUTOFMEMORY;
            }
        } else {
            // Only global memory is handed out; other kinds are listed, not kept.
            held.tymed = media[i].tymed;
            held.hBitmap = nullptr;
        }
        // Both lists grow together, which keeps a format and its medium at the same index.
        object->m_formats.push_back(CopyFormatEtc(formats[i]));
        object->m_media.push_back(held);
    }
    *out = object;
    return sys::S_OK;
}

CDataObject::~CDataObject()
{
    // The object owns the copies it made.
    for (STGMEDIUM& m : m_media) {
        // Entries of other kinds hold no handle of their own, so there is nothing to release.
        if (m.tymed == sys::TYMED_HGLOBAL)
            sys::ReleaseStgMedium(&m);
    }
    for (FORMATETC& f : m_formats)
        sys::CoTaskMemFree(f.ptd);
}

HRESULT CDataObject::QueryInterface(sys::REFIID iid, void** out)
{
    if (!out)
        return sys::E_POINTER;
    *out = nullptr;
    if (iid != sys::IID_IUnknown && iid != sys::IID_IDataObject)
        return sys::E_NOINTERFACE;
    *out = static_cast<sys::IDataObject*>(this);
    AddRef();
    return sys::S_OK;
}

ULONG CDataObject::AddRef() { return ++m_refs; }

ULONG CDataObject::Release()
{
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// The medium field is a bit mask, so one shared bit is enough, while clipboard format and aspect
// must be equal. The first match wins, and -1 means none.
int CDataObject::Lookup(const FORMATETC& request) const
{
    for (size_t i = 0; i < m_formats.size(); ++i) {
        const FORMATETC& f = m_formats[i];
        if ((f.tymed & request.tymed) && f.cfFormat == request.cfFormat && f.dwAspect == request.dwAspect)
            return int(i);
    }
    return -1;
}

HRESULT CDataObject::GetData(FORMATETC* format, STGMEDIUM* medium)
{
    if (!format || !medium)
        return sys::E_INVALIDARG;
    int i = Lookup(*format);
    if (i < 0)
        return sys::DV_E_FORMATETC;
    medium->tymed = m_formats[size_t(i)].tymed;
    medium->pUnkForRelease = nullptr;
    if (m_formats[size_t(i)].tymed != sys::TYMED_HGLOBAL || m_media[size_t(i)].tymed != sys::TYMED_HGLOBAL)
        return sys::DV_E_FORMATETC;
    // The caller gets a fresh duplicate; with no release interface set, its ReleaseStgMedium frees
    // that memory and leaves the stored copy intact.
    medium->hGlobal = sys::OleDuplicateData(m_media[size_t(i)].hGlobal, format->cfFormat, sys::GMEM_FIXED);
    return sys::S_OK;
}

HRESULT CDataObject::QueryGetData(FORMATETC* format)
{
    if (!format)
        return sys::E_INVALIDARG;
    return Lookup(*format) >= 0 ? sys::S_OK : sys::DV_E_FORMATETC;
}

HRESULT CDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out)
{
    // Callers may look at this pointer even when the call fails, so it is cleared.
    if (out)
        out->ptd = nullptr;
    return sys::E_NOTIMPL;
}

HRESULT CDataObject::EnumFormatEtc(DWORD direction, sys::IEnumFORMATETC** out)
{
    if (!out)
        return sys::E_INVALIDARG;
    *out = nullptr;
    // Only formats that can be fetched are listed.
    if (direction != sys::DATADIR_GET)
        return sys::E_NOTIMPL;
    if (m_formats.empty())
        return sys::E_INVALIDARG; // the enumerator takes no empty list
    // The enumerator copies the list, so it stays usable after this object is gone.
    return CreateEnumFormatEtc(ULONG(m_formats.size()), m_formats.data(), out);
}
