// The clipboard through data objects (see ole_clipboard.h). One lock guards
// the object held; no data object is called while it is taken.

#include "platform/ui/ole_clipboard.h"

#include "platform/ui/clipboard.h"

#include "platform/sys/com_object.h"
#include "platform/sys/format_list.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace ui {
namespace {

using sys::ComPtr;
using sys::DWORD;
using sys::FORMATETC;
using sys::HRESULT;
using sys::IDataObject;
using sys::IEnumFORMATETC;
using sys::STGMEDIUM;
using sys::ULONG;

// The object last set, with the clipboard's sequence number read just after its data went on. Both
// are needed to tell whether that object still stands for the clipboard's content.
struct Held {
    std::mutex mutex;
    ComPtr<IDataObject> object;
    uint32_t sequence { 0 };
};

Held& TheHeld()
{
    static Held* held = new Held; // outlives threads that set it late
    return *held;
}

// Closes the clipboard on every way out.
class OpenedClipboard {
public:
    // Window 0 means no owner window. The result is kept so that the destructor closes only what
    // this instance opened; callers must check Ok before touching the clipboard.
    OpenedClipboard() : m_open(OpenClipboard(0)) {}
    ~OpenedClipboard()
    {
        if (m_open)
            CloseClipboard();
    }
    bool Ok() const { return m_open; }

private:
    bool m_open;
};

// What OleGetClipboard hands out: the clipboard, read at each call.
class ClipboardObject final : public sys::ComObject<IDataObject, sys::IID_IDataObject> {
public:
    // Gives the caller a block of its own, to be freed with the medium. The medium is cleared
    // before the format checks, so on those failures it holds nothing to release.
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium)
            return sys::E_INVALIDARG;
        *medium = STGMEDIUM {};
        if (format->ptd)
            return sys::DV_E_DVTARGETDEVICE;
        // A bit test, since a caller may offer several media at once; global memory only has to be
        // among them.
        if (!(format->tymed & sys::TYMED_HGLOBAL))
            return sys::DV_E_TYMED;
        // Stays open until the function returns, so the lent block cannot be replaced while it is
        // being copied.
        OpenedClipboard open;
        if (!open.Ok())
            return CLIPBRD_E_CANT_OPEN;
        HGLOBAL lent = GetClipboardData(format->cfFormat);
        if (!lent)
            return sys::DV_E_FORMATETC;
        // The clipboard only lends its block.
        HGLOBAL copy = sys::GlobalCopy(lent, sys::GMEM_MOVEABLE);
        if (!copy)
            return sys::E_OUTOFMEMORY;
        medium->tymed = sys::TYMED_HGLOBAL;
        medium->hGlobal = copy;
        return sys::S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return sys::E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override
    {
        if (!format)
            return sys::E_INVALIDARG;
        if (format->ptd)
            return sys::DV_E_DVTARGETDEVICE;
        if (!(format->tymed & sys::TYMED_HGLOBAL))
            return sys::DV_E_TYMED;
        // Asks without opening the clipboard, so a query does not fail because someone else has it
        // open. GetData can still fail after a yes, as the content may change in between.
        return IsClipboardFormatAvailable(format->cfFormat) ? sys::S_OK : sys::DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        // The interface wants the target device nulled even when the call is not supported.
        if (out)
            out->ptd = nullptr;
        return sys::E_NOTIMPL;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, sys::BOOL) override { return sys::E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override
    {
        if (!out)
            return sys::E_INVALIDARG;
        *out = nullptr;
        if (direction != sys::DATADIR_GET)
            return sys::E_NOTIMPL;
        OpenedClipboard open;
        if (!open.Ok())
            return CLIPBRD_E_CANT_OPEN;
        std::vector<FORMATETC> formats;
        // Format 0 starts the walk, each format found leads to the next, and 0 ends it. The
        // clipboard must stay open for this.
        for (uint32_t f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) {
            FORMATETC e;
            e.cfFormat = sys::CLIPFORMAT(f);
            e.tymed = sys::TYMED_HGLOBAL;
            formats.push_back(e);
        }
        *out = sys::MakeFormatList(std::move(formats));
        // The list is a snapshot: formats added later do not appear in an enumerator already
        // handed out.
        return *out ? sys::S_OK : sys::E_OUTOFMEMORY;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, sys::IAdviseSink*, DWORD*) override { return sys::OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return sys::OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(sys::IEnumSTATDATA**) override { return sys::OLE_E_ADVISENOTSUPPORTED; }

private:
    // Private, so the object cannot be placed on the stack or deleted directly and lives by its
    // reference count.
    ~ClipboardObject() = default;
};

// Puts each global-memory format of the object onto the open clipboard.
void Render(IDataObject* data)
{
    ComPtr<IEnumFORMATETC> formats;
    // An object that cannot list its formats leaves the clipboard empty, and the caller still goes
    // on.
    if (sys::Failed(data->EnumFormatEtc(sys::DATADIR_GET, formats.Put())) || !formats)
        return;
    formats->Reset();
    FORMATETC format;
    ULONG got = 0;
    std::vector<uint32_t> done;
    while (formats->Next(1, &format, &got) == sys::S_OK && got == 1) {
        if (format.ptd) {
            // The enumerator hands over ownership of the target device block, so it has to be
            // freed here even though the format is skipped.
            sys::CoTaskMemFree(format.ptd);
            format.ptd = nullptr;
            continue; // device-specific renderings do not go on the clipboard
        }
        // The first global-memory entry of a format wins. An object that lists one format under
        // two aspects has just the first rendered.
        if (!(format.tymed & sys::TYMED_HGLOBAL) || std::find(done.begin(), done.end(), format.cfFormat) != done.end())
            continue;
        done.push_back(format.cfFormat);
        // Asks for global memory alone, even if the entry offered more, because that is all the
        // code below can copy. Index -1 means the whole content.
        FORMATETC request { format.cfFormat, nullptr, format.dwAspect, -1, sys::TYMED_HGLOBAL };
        STGMEDIUM medium;
        if (sys::Failed(data->GetData(&request, &medium)))
            continue;
        if (medium.tymed == sys::TYMED_HGLOBAL) {
            // The medium may belong to the object, whereas the clipboard takes over the block it
            // is given, so it must get a copy.
            HGLOBAL copy = sys::GlobalCopy(medium.hGlobal, sys::GMEM_MOVEABLE);
            // Once SetClipboardData succeeds the clipboard owns the copy and it must not be freed;
            // only a refused one is released here.
            if (copy && !SetClipboardData(format.cfFormat, copy))
                sys::GlobalFree(copy);
        }
        // Runs whatever kind of medium came back, so an unexpected one does not leak.
        sys::ReleaseStgMedium(&medium);
    }
}

} // namespace

HRESULT OleSetClipboard(IDataObject* data)
{
    // Takes a reference of its own, so the object stays alive through the calls made on it and can
    // then be moved into the holder.
    ComPtr<IDataObject> object(data);
    {
        OpenedClipboard open;
        if (!open.Ok())
            return CLIPBRD_E_CANT_OPEN;
        // Comes before rendering so that old formats do not mix with new ones. With a null object
        // this is the whole effect: the clipboard ends up empty.
        EmptyClipboard();
        if (object)
            Render(object.Get());
    }
    // Read after rendering, because putting data on the clipboard moves the number; one taken
    // earlier would not match in OleIsCurrentClipboard.
    uint32_t sequence = GetClipboardSequenceNumber();
    Held& h = TheHeld();
    ComPtr<IDataObject> old;
    {
        std::lock_guard lock(h.mutex);
        old = std::move(h.object);
        h.object = std::move(object);
        h.sequence = sequence;
    }
    return sys::S_OK; // the old object is released here, without the lock
}

HRESULT OleGetClipboard(IDataObject** out)
{
    if (!out)
        return sys::E_INVALIDARG;
    *out = new ClipboardObject;
    return sys::S_OK;
}

HRESULT OleFlushClipboard()
{
    // Nothing is rendered here, since OleSetClipboard has already copied the data. Only the
    // reference is dropped, and it is released after the lock so that the object's own code never
    // runs under it.
    Held& h = TheHeld();
    ComPtr<IDataObject> old;
    {
        std::lock_guard lock(h.mutex);
        old = std::move(h.object);
    }
    return sys::S_OK;
}

HRESULT OleIsCurrentClipboard(IDataObject* data)
{
    if (!data)
        return sys::S_FALSE;
    uint32_t now = GetClipboardSequenceNumber();
    Held& h = TheHeld();
    std::lock_guard lock(h.mutex);
    // Identity alone is not enough: if the object was set at number 7 and another copy made it 8,
    // the pointer still matches but the answer is S_FALSE.
    return h.object.Get() == data && h.sequence == now ? sys::S_OK : sys::S_FALSE;
}

} // namespace ui
