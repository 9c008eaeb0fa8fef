#pragma once
// CxRichOleCallBack: the rich edit's answers to its text services on
// insertion, paste, copy and the context menu. The edit makes one right
// after its services and registers it; the services hold it and it deletes
// itself when they let go. A paste runs the edit's own paste chain; a copy or
// cut hands the services this callback's data object, emptied first and then
// filled with the range as text and as "HTML Format"; a drag is left to the
// services' own object (plain text without object characters). It never gives
// the services a menu: a right click reaches the edit with the clicked
// object's key. UI thread of the edit only.

#include "uilib/richedit/drag_drop_source.h"

#include "platform/richedit/rich_edit_ole.h"
#include "platform/sys/owner_thread.h"

class CxRichEdit;
class CTxtWinHost;

class CxRichOleCallBack final : public richedit::IRichEditOleCallback, private sys::OwnerThread {
public:
    CxRichOleCallBack(CTxtWinHost* host, CxRichEdit* edit);
    CxRichOleCallBack(const CxRichOleCallBack&) = delete;
    CxRichOleCallBack& operator=(const CxRichOleCallBack&) = delete;

    // The edit goes before its services may: nothing is asked of it after this.
    void Detach();
    sys::IDataObject* GetDataObject() { return &m_data; }

    sys::HRESULT QueryInterface(sys::REFIID iid, void** out) override;
    sys::ULONG AddRef() override;
    sys::ULONG Release() override;
    sys::HRESULT GetNewStorage(sys::IStorage** out) override;
    sys::HRESULT GetInPlaceContext(richedit::IOleInPlaceFrame** frame, richedit::IOleInPlaceUIWindow** document,
                                   richedit::OLEINPLACEFRAMEINFO* info) override;
    sys::HRESULT ShowContainerUI(sys::BOOL show) override;
    sys::HRESULT QueryInsertObject(sys::CLSID* clsid, sys::IStorage* storage, sys::LONG cp) override;
    sys::HRESULT DeleteObject(richedit::IOleObject* object) override;
    sys::HRESULT QueryAcceptData(sys::IDataObject* data, sys::CLIPFORMAT* format, sys::DWORD reco, sys::BOOL really,
                                 sys::HGLOBAL metaPicture) override;
    sys::HRESULT ContextSensitiveHelp(sys::BOOL enter) override;
    sys::HRESULT GetClipboardData(richedit::CHARRANGE* range, sys::DWORD reco, sys::IDataObject** out) override;
    sys::HRESULT GetDragDropEffect(sys::BOOL drag, sys::DWORD keyState, sys::DWORD* effect) override;
    sys::HRESULT GetContextMenu(uint16_t selectionType, richedit::IOleObject* object, richedit::CHARRANGE* range,
                                richedit::HMENU* out) override;

private:
    ~CxRichOleCallBack();

    CTxtWinHost* m_host { nullptr };
    sys::ULONG m_refs { 0 };
    CxRichEdit* m_edit { nullptr };
    CComObjectStack2<CxDragDropSource> m_data;
    bool m_offered { false }; // the data object went to the clipboard at least once
};
