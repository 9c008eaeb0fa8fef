#include "uilib/richedit/rich_ole_callback.h"

#include "uilib/windows/active_control.h"
#include "uilib/windows/drop_target.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/richedit/text_host.h"
#include "uilib/base/text.h"

#include "platform/richedit/messages.h"
#include "platform/sys/com_automation.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/ole_clipboard.h"

using namespace richedit;
using sys::DWORD;
using sys::FORMATETC;
using sys::HRESULT;
using sys::STGMEDIUM;

CxRichOleCallBack::CxRichOleCallBack(CTxtWinHost* host, CxRichEdit* edit)
    : m_host(host)
    , m_edit(edit)
{
}

CxRichOleCallBack::~CxRichOleCallBack()
{
    // The clipboard holds the data object by pointer; it must not outlive
    // this. What was copied stays on the clipboard.
    if (m_offered)
        ui::OleFlushClipboard();
}

void CxRichOleCallBack::Detach()
{
    Check();
    m_edit = nullptr;
    m_host = nullptr;
}

HRESULT CxRichOleCallBack::QueryInterface(sys::REFIID iid, void** out)
{
    if (!out)
        return sys::E_POINTER;
    *out = nullptr;
    if (iid != sys::IID_IUnknown && iid != IID_IRichEditOleCallback)
        return sys::E_NOINTERFACE;
    *out = static_cast<IRichEditOleCallback*>(this);
    AddRef();
    return sys::S_OK;
}

sys::ULONG CxRichOleCallBack::AddRef()
{
    Check();
    return ++m_refs;
}

sys::ULONG CxRichOleCallBack::Release()
{
    Check();
    sys::ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CxRichOleCallBack::GetNewStorage(sys::IStorage**) { return sys::E_NOTIMPL; }

HRESULT CxRichOleCallBack::GetInPlaceContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, OLEINPLACEFRAMEINFO*)
{
    return sys::S_OK;
}

HRESULT CxRichOleCallBack::ShowContainerUI(sys::BOOL) { return sys::S_OK; }

HRESULT CxRichOleCallBack::QueryInsertObject(sys::CLSID*, sys::IStorage*, sys::LONG)
{
    Check();
    return m_host ? m_host->GetAllowInsertObject() : sys::S_OK;
}

HRESULT CxRichOleCallBack::DeleteObject(IOleObject*) { return sys::S_OK; }

HRESULT CxRichOleCallBack::QueryAcceptData(sys::IDataObject*, sys::CLIPFORMAT*, DWORD reco, sys::BOOL, sys::HGLOBAL)
{
    Check();
    if (reco != RECO_PASTE)
        return sys::S_OK;
    // The edit pastes from the clipboard itself; the services import nothing.
    if (m_edit)
        m_edit->Paste();
    return sys::S_FALSE;
}

HRESULT CxRichOleCallBack::ContextSensitiveHelp(sys::BOOL) { return sys::S_OK; }

HRESULT CxRichOleCallBack::GetClipboardData(CHARRANGE* range, DWORD reco, sys::IDataObject** out)
{
    Check();
    if (!out)
        return sys::E_INVALIDARG;
    *out = nullptr;
    if (!m_edit || !range || (reco != RECO_COPY && reco != RECO_CUT))
        return sys::E_NOTIMPL; // a drag takes the services' own object
    // An earlier copy's formats must not be offered again with this one.
    m_data.ReleaseAll();
    const uint32_t formats[] = { ui::CF_UNICODETEXT, HtmlClipboardFormat() };
    for (uint32_t format : formats) {
        FORMATETC request { sys::CLIPFORMAT(format), nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL };
        STGMEDIUM medium;
        medium.tymed = sys::TYMED_HGLOBAL;
        m_edit->GetDragAndDropData(format, &medium, range);
        if (medium.hGlobal && sys::Failed(m_data.SetData(&request, &medium, 1)))
            sys::ReleaseStgMedium(&medium);
    }
    m_offered = true;
    *out = &m_data;
    return sys::S_OK;
}

HRESULT CxRichOleCallBack::GetDragDropEffect(sys::BOOL, DWORD, DWORD*) { return sys::S_OK; }

HRESULT CxRichOleCallBack::GetContextMenu(uint16_t selectionType, IOleObject* object, CHARRANGE*, HMENU*)
{
    Check();
    std::wstring key;
    if ((selectionType & SEL_OBJECT) && !(selectionType & SEL_MULTIOBJECT) && object) {
        sys::ComPtr<IActiveControl> control;
        if (object->QueryInterface(IID_IActiveControl, control.PutVoid()) == sys::S_OK && control) {
            sys::BSTR text = nullptr;
            if (sys::Succeeded(control->GetShortKey(&text)) && text)
                key = UiLib::FromUtf16(std::u16string_view(text, sys::SysStringLen(text)));
            sys::SysFreeString(text);
        }
    }
    if (m_edit)
        m_edit->OnNotify(kRichNotifyContextMenu, const_cast<wchar_t*>(key.c_str()), 0);
    return sys::S_OK;
}
