/*
 * Receives OLE drags over a window and hands dropped data to m_receiver. A drag begins in
 * DragEnter, which stores the data object and creates the shell's drag-image helper; DragOver uses
 * both, and DragLeave or Drop lets them go. Drop asks for HTML first and turns to the other
 * formats in m_formats only when that request fails. Register ties the object to a window, and
 * Revoke or the destructor undoes it.
 */
#include "uilib/windows/drop_target.h"

#include "uilib/windows/core_ui.h"

#include "platform/sys/com_classes.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/window.h"

using sys::DWORD;
using sys::FORMATETC;
using sys::HRESULT;
using sys::STGMEDIUM;

uint32_t HtmlClipboardFormat()
{
    // Windows gives the same id for the same format name, so one registration per process is
    // enough.
    static const uint32_t format = ui::RegisterClipboardFormat(L"HTML Format");
    return format;
}

CxIDropTargetImpl::CxIDropTargetImpl() { m_formats.PushBack(HtmlClipboardFormat()); }

CxIDropTargetImpl::~CxIDropTargetImpl()
{
    // The registry holds this object by its handle even once the window is
    // gone: it is revoked in either case, so nothing keeps a dead target.
    if (m_hwnd)
        ui::RevokeDragDrop(m_hwnd);
}

HRESULT CxIDropTargetImpl::Register(ui::HWND hwnd)
{
    m_hwnd = hwnd;
    return ui::RegisterDragDrop(hwnd, this);
}

HRESULT CxIDropTargetImpl::Revoke()
{
    HRESULT hr = ui::RevokeDragDrop(m_hwnd);
    // Zero tells the destructor that there is nothing left to revoke.
    m_hwnd = 0;
    return hr;
}

bool CxIDropTargetImpl::Accepts(uint32_t format)
{
    for (auto it = m_formats.Begin(); it != m_formats.End(); ++it) {
        if (*it == format)
            return true;
    }
    return false;
}

void CxIDropTargetImpl::AddFormat(uint32_t format)
{
    // Keeps the list free of duplicates, which is why RemoveFormat can stop at its first match.
    if (!Accepts(format))
        m_formats.PushBack(format);
}

void CxIDropTargetImpl::RemoveFormat(uint32_t format)
{
    for (auto it = m_formats.Begin(); it != m_formats.End(); ++it) {
        if (*it == format) {
            // The iterator is not used again after Erase; the loop is left at once.
            m_formats.Erase(it);
            return;
        }
    }
}

std::vector<uint32_t> CxIDropTargetImpl::Formats()
{
    std::vector<uint32_t> out;
    for (auto it = m_formats.Begin(); it != m_formats.End(); ++it)
        out.push_back(uint32_t(*it));
    return out;
}

HRESULT CxIDropTargetImpl::QueryInterface(sys::REFIID iid, void** out)
{
    if (!out)
        return sys::E_POINTER;
    *out = nullptr;
    if (iid != sys::IID_IUnknown && iid != sys::IID_IDropTarget)
        return sys::E_NOINTERFACE;
    *out = static_cast<sys::IDropTarget*>(this);
    // COM rule: the pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return sys::S_OK;
}

HRESULT CxIDropTargetImpl::DragEnter(sys::IDataObject* data, DWORD, sys::POINTL point, DWORD* effect)
{
    // Each drag gets a fresh helper. If it cannot be created, m_helper stays empty, the later
    // calls skip it, and the drag goes on without the shell's picture.
    m_helper.Reset();
    if (sys::Succeeded(sys::CoCreateInstance(ui::CLSID_DragDropHelper, nullptr, sys::CLSCTX_INPROC_SERVER,
                                             ui::IID_IDropTargetHelper, m_helper.PutVoid()))
        && m_helper) {
        ui::POINT p { point.x, point.y };
        m_helper->DragEnter(m_hwnd, data, &p, effect ? *effect : 0);
    }
    m_data = sys::ComPtr<sys::IDataObject>(data);
    return sys::S_OK; // the effect stays as offered
}

HRESULT CxIDropTargetImpl::DragOver(DWORD, sys::POINTL point, DWORD* effect)
{
    if (m_helper) {
        ui::POINT p { point.x, point.y };
        m_helper->DragOver(&p, effect ? *effect : 0);
    }
    if (!m_data)
        return sys::S_FALSE;
    sys::ComPtr<sys::IEnumFORMATETC> formats;
    if (sys::Failed(m_data->EnumFormatEtc(sys::DATADIR_GET, formats.Put())) || !formats)
        return sys::S_FALSE;
    formats->Reset();
    FORMATETC f;
    sys::ULONG got = 0;
    while (formats->Next(1, &f, &got) == sys::S_OK && got == 1) {
        // Next leaves ptd to the caller to free. Only cfFormat is read afterwards, and that lies
        // in the structure itself.
        sys::CoTaskMemFree(f.ptd);
        if (Accepts(f.cfFormat))
            break;
    }
    return sys::S_OK; // the effect stays as offered either way
}

HRESULT CxIDropTargetImpl::DragLeave()
{
    if (m_helper)
        m_helper->DragLeave();
    m_helper.Reset();
    m_data.Reset();
    return sys::S_OK;
}

HRESULT CxIDropTargetImpl::Drop(sys::IDataObject* data, DWORD, sys::POINTL point, DWORD* effect)
{
    // The helper is told first, so the shell's drag image is finished before the receiver starts
    // its work.
    if (m_helper) {
        ui::POINT p { point.x, point.y };
        m_helper->Drop(data, &p, effect ? *effect : 0);
        m_helper.Reset();
    }
    bool handled = false;
    uint32_t html = HtmlClipboardFormat();
    FORMATETC request { sys::CLIPFORMAT(html), nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL };
    STGMEDIUM medium;
    // Once HTML is delivered, the other formats are not tried, even if the receiver turns it down.
    if (data && sys::Succeeded(data->GetData(&request, &medium))) {
        if (medium.tymed == sys::TYMED_HGLOBAL && m_receiver)
            handled = m_receiver->OnDropData(html, &medium);
        // The medium is released as soon as OnDropData returns, so a receiver must copy what it
        // wants to keep.
        sys::ReleaseStgMedium(&medium);
    } else if (m_data) {
        sys::ComPtr<sys::IEnumFORMATETC> formats;
        if (sys::Succeeded(m_data->EnumFormatEtc(sys::DATADIR_GET, formats.Put())) && formats) {
            formats->Reset();
            FORMATETC f;
            sys::ULONG got = 0;
            while (formats->Next(1, &f, &got) == sys::S_OK && got == 1) {
                // HTML is passed over here because it was already asked for above.
                bool wanted = f.cfFormat != html && Accepts(f.cfFormat);
                STGMEDIUM m;
                if (wanted && sys::Succeeded(m_data->GetData(&f, &m))) {
                    if (m.pUnkForRelease) {
                        // Media another object keeps alive are not handed on.
                    } else if (m.tymed == sys::TYMED_HGLOBAL && m_receiver && m_receiver->OnDropData(f.cfFormat, &m)) {
                        // The loop goes on after a success: with two accepted formats on offer the
                        // receiver is called for both, and one true is enough for S_OK.
                        handled = true;
                    }
                    sys::ReleaseStgMedium(&m);
                }
                // Freed only now because GetData above still reads the request with its ptd;
                // formats that were not wanted pass through here as well.
                sys::CoTaskMemFree(f.ptd);
            }
        }
    }
    m_data.Reset();
    // With no receiver, no matching format or a refusal of everything, the drop is answered with
    // E_INVALIDARG; effect is not changed here.
    return handled ? sys::S_OK : sys::E_INVALIDARG;
}
