#pragma once
// The rich edit's OLE side: IRichEditOle, which the services hand out for
// EM_GETOLEINTERFACE (objects in the text, the client site), the REOBJECT
// record that describes one object, and IRichEditOleCallback, which the
// edit registers with EM_SETOLECALLBACK to decide on storage, insertion,
// paste, copy and the context menu. UI thread only.

#include "platform/richedit/formats.h"
#include "platform/richedit/ole_object.h"

namespace richedit {

using sys::CLIPFORMAT;
using sys::HGLOBAL;
using sys::IStorage;

inline constexpr sys::IID IID_IRichEditOle = sys::MakeGuid("00020D00-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IRichEditOleCallback = sys::MakeGuid("00020D03-0000-0000-C000-000000000046");

// Holds pointers, so cbStruct is this record's size here, not the 56 bytes
// of a 32-bit build.
struct REOBJECT {
    DWORD cbStruct { sizeof(REOBJECT) };
    LONG cp { 0 };                   // REO_CP_SELECTION on insertion
    CLSID clsid;
    IOleObject* poleobj { nullptr };
    IStorage* pstg { nullptr };
    IOleClientSite* polesite { nullptr };
    SIZEL sizel;                     // HIMETRIC; 0 by 0 takes the object's extent
    DWORD dvaspect { sys::DVASPECT_CONTENT };
    DWORD dwFlags { 0 };             // REO_*
    DWORD dwUser { 0 };
};

struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct OLEINPLACEFRAMEINFO;
struct MenuTag;
using HMENU = MenuTag*; // the edit shows its own menus; the services get none

struct IRichEditOle : IUnknown {
    virtual HRESULT GetClientSite(IOleClientSite** out) = 0;
    virtual LONG GetObjectCount() = 0;
    virtual LONG GetLinkCount() = 0;
    // iob: an index, REO_IOB_SELECTION, or REO_IOB_USE_CP with the position in
    // object->cp. Interfaces asked for by flags come back with a reference.
    virtual HRESULT GetObject(LONG iob, REOBJECT* object, DWORD flags) = 0;
    virtual HRESULT InsertObject(REOBJECT* object) = 0;
    virtual HRESULT ConvertObject(LONG iob, sys::REFCLSID clsidNew, const char* userTypeNew) = 0;
    virtual HRESULT ActivateAs(sys::REFCLSID clsid, sys::REFCLSID clsidAs) = 0;
    virtual HRESULT SetHostNames(const char* containerApp, const char* containerObject) = 0;
    virtual HRESULT SetLinkAvailable(LONG iob, BOOL available) = 0;
    virtual HRESULT SetDvaspect(LONG iob, DWORD aspect) = 0;
    virtual HRESULT HandsOffStorage(LONG iob) = 0;
    virtual HRESULT SaveCompleted(LONG iob, IStorage* storage) = 0;
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
    virtual HRESULT GetClipboardData(CHARRANGE* range, DWORD reco, IDataObject** out) = 0;
    virtual HRESULT ImportDataObject(IDataObject* data, CLIPFORMAT format, HGLOBAL metaPicture) = 0;
};

struct IRichEditOleCallback : IUnknown {
    virtual HRESULT GetNewStorage(IStorage** out) = 0;
    virtual HRESULT GetInPlaceContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                      OLEINPLACEFRAMEINFO* info) = 0;
    virtual HRESULT ShowContainerUI(BOOL show) = 0;
    virtual HRESULT QueryInsertObject(CLSID* clsid, IStorage* storage, LONG cp) = 0;
    virtual HRESULT DeleteObject(IOleObject* object) = 0;
    virtual HRESULT QueryAcceptData(IDataObject* data, CLIPFORMAT* format, DWORD reco, BOOL really,
                                    HGLOBAL metaPicture) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
    virtual HRESULT GetClipboardData(CHARRANGE* range, DWORD reco, IDataObject** out) = 0;
    virtual HRESULT GetDragDropEffect(BOOL drag, DWORD keyState, DWORD* effect) = 0;
    virtual HRESULT GetContextMenu(uint16_t selectionType, IOleObject* object, CHARRANGE* range, HMENU* out) = 0;
};

} // namespace richedit
