/*
 * Declares the contract between a container and the objects embedded in it, as pure virtual COM
 * interfaces with the records and numbers they pass. The container hands an object its site with
 * SetClientSite and starts it with DoVerb; the object calls back through the site to ask for
 * activation, learn its place and announce each change of state. Painting is asked for by the
 * container, through IViewObject::Draw. A derived interface appends to its base's method table, so
 * the order of the virtual methods is part of the contract: moving one redirects calls from code
 * built with another order.
 */
#pragma once
// The OLE interfaces an object in rich text offers and the site it talks
// back to: the object (IOleObject), its views (IViewObject, IViewObject2,
// IViewObjectEx), windowless in-place activation (IOleInPlaceObject,
// IOleInPlaceObjectWindowless) and the container's client site. The advise
// sink is the transfer layer's (IDataObject reports to it too). Objects and
// sites live on the UI thread of the edit that holds them.
// Below them, what a window that hosts controls offers: the container and
// in-place frame, the control and windowless in-place sites, the bind host,
// the service provider and the ambient property ids.

#include "platform/gfx/gdi.h"
#include "platform/sys/com.h"
#include "platform/sys/com_automation.h"
#include "platform/sys/com_classes.h"
#include "platform/sys/ole_storage.h"
#include "platform/sys/ole_transfer.h"
#include "platform/ui/types.h"

namespace richedit {

using sys::BOOL;
using sys::CLSID;
using sys::DWORD;
using sys::HRESULT;
using sys::IAdviseSink;
using sys::IDataObject;
using sys::IDropTarget;
using sys::IEnumSTATDATA;
using sys::IMoniker;
using sys::IUnknown;
using sys::LONG;
using sys::LPCOLESTR;
using sys::LPOLESTR;
using sys::REFIID;
using sys::ULONG;
using sys::DVTARGETDEVICE;

using HDC = gfx::HDC;
using SIZEL = ui::SIZE;
using RECTL = ui::RECT; // LONG is 32-bit, so the two are one layout

// An incomplete type: code here can pass a pointer to it but cannot create or read one.
struct LogPaletteTag;
using LOGPALETTE = LogPaletteTag; // palettes are never used: only passed as null
struct IEnumOLEVERB;

// These ids are what QueryInterface compares, so each must keep its published value; a changed
// digit makes the query fail at run time, not at compile time.
inline constexpr sys::IID IID_IOleObject = sys::MakeGuid("00000112-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IOleClientSite = sys::MakeGuid("00000118-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IOleContainer = sys::MakeGuid("0000011B-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IOleWindow = sys::MakeGuid("00000114-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IOleInPlaceObject = sys::MakeGuid("00000113-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IOleInPlaceObjectWindowless = sys::MakeGuid("1C2056CC-5EF4-101B-8BC8-00AA003E3B29");
inline constexpr sys::IID IID_IViewObject = sys::MakeGuid("0000010D-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IViewObject2 = sys::MakeGuid("00000127-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IViewObjectEx = sys::MakeGuid("3AF24292-0C96-11CE-A0CF-00AA00600AB8");

// IOleObject::Close, GetMoniker, DoVerb.
inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
inline constexpr DWORD OLECLOSE_PROMPTSAVE = 2;
// Asks for a moniker only if one exists already, so the call does not create one as a side effect.
inline constexpr DWORD OLEGETMONIKER_ONLYIFTHERE = 1;
inline constexpr DWORD OLEWHICHMK_CONTAINER = 1;
inline constexpr DWORD OLEWHICHMK_OBJREL = 2;
inline constexpr DWORD OLEWHICHMK_OBJFULL = 3;
// Verbs from 0 up are the object's own, with 0 as its default action; the negative ones are
// predefined with one meaning for all objects.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
// The object needs its site before its state is loaded or initialised, so a container has to read
// this bit first and call SetClientSite early.
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;
// IViewObjectEx.
inline constexpr DWORD VIEWSTATUS_OPAQUE = 0x1;
inline constexpr DWORD VIEWSTATUS_SOLIDBKGND = 0x2;
inline constexpr DWORD VIEWSTATUS_DVASPECTOPAQUE = 0x4;
inline constexpr DWORD VIEWSTATUS_DVASPECTTRANSPARENT = 0x8;
inline constexpr DWORD HITRESULT_OUTSIDE = 0;
// Hit results rise from a miss to a sure hit, and they are alternatives: 3 means hit, not
// transparent and close together.
inline constexpr DWORD HITRESULT_TRANSPARENT = 1;
inline constexpr DWORD HITRESULT_CLOSE = 2;
inline constexpr DWORD HITRESULT_HIT = 3;

// The cb field starts as the record's own size, which lets a callee tell which layout it was
// given; keep it when filling the other fields.
struct DVEXTENTINFO {
    ULONG cb { sizeof(DVEXTENTINFO) };
    DWORD dwExtentMode { 0 };
    SIZEL sizelProposed;
};

struct IParseDisplayName : IUnknown {
    // Reports in eaten how many characters of the name were understood, so on failure the caller
    // can point at the place where parsing stopped.
    virtual HRESULT ParseDisplayName(sys::IBindCtx* context, LPOLESTR name, ULONG* eaten, IMoniker** out) = 0;
};

struct IOleContainer : IParseDisplayName {
    virtual HRESULT EnumObjects(DWORD flags, IUnknown** enumOut) = 0;
    // Locks are counted, and each call with true needs one with false; a lock left over keeps the
    // container running with no other user.
    virtual HRESULT LockContainer(BOOL lock) = 0;
};

// The object's way back to its container: these calls run from object to container, the reverse of
// IOleObject.
struct IOleClientSite : IUnknown {
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** out) = 0;
    // The container comes back with a reference the caller releases. A site may have none to
    // offer, so check the result before using the pointer.
    virtual HRESULT GetContainer(IOleContainer** out) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;
};

struct IOleObject : IUnknown {
    // The object holds a reference to the site while the container holds one to the object.
    // Passing null at teardown breaks that cycle; without it neither would be freed.
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** out) = 0;
    virtual HRESULT SetHostNames(LPCOLESTR containerApp, LPCOLESTR containerObject) = 0;
    // The save option decides what happens to unsaved changes; saving runs back through
    // IOleClientSite::SaveObject, so the site must still be set.
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** out) = 0;
    virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
    virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** out) = 0;
    // The position is the object's rectangle in client coordinates of the parent window.
    // Activation calls the site before this returns, so a container must be ready for re-entry.
    virtual HRESULT DoVerb(LONG verb, const ui::MSG* message, IOleClientSite* site, LONG index, ui::HWND parent,
                           const ui::RECT* position) = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB** out) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* out) = 0;
    // The string is allocated for the caller, who frees it with the COM task allocator.
    virtual HRESULT GetUserType(DWORD form, LPOLESTR* out) = 0;
    // HIMETRIC is 0.01 mm, 2540 to the inch, so 48 pixels at 96 dpi are 48 * 2540 / 96 = 1270. An
    // object may refuse a size, so read it back with GetExtent.
    virtual HRESULT SetExtent(DWORD aspect, SIZEL* extent) = 0; // HIMETRIC
    virtual HRESULT GetExtent(DWORD aspect, SIZEL* extent) = 0;
    // Writes a connection number that Unadvise needs later; until then the object keeps a
    // reference to the sink.
    virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** out) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
    virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;
};

using ContinueCallback = BOOL (*)(uintptr_t argument);

struct IViewObject : IUnknown {
    // The bounds are in the logical units of drawDc. windowBounds matters only when drawDc is a
    // metafile and is null otherwise. A keepGoing callback that returns false abandons a long
    // drawing.
    virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC targetDc, HDC drawDc,
                         const RECTL* bounds, const RECTL* windowBounds, ContinueCallback keepGoing,
                         uintptr_t keepGoingArgument) = 0;
    virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC targetDc,
                                LOGPALETTE** out) = 0;
    // Writes a token for Unfreeze; between the two calls the view keeps its picture although the
    // data may change.
    virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) = 0;
    virtual HRESULT Unfreeze(DWORD freeze) = 0;
    // Holds one sink at a time: a new one replaces the last, and null ends the notifications.
    // IOleObject::Advise, by contrast, accepts several.
    virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) = 0;
    virtual HRESULT GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) = 0;
};

struct IViewObject2 : IViewObject {
    // Gives the size of the view as it would be drawn, where IOleObject::GetExtent asks the object
    // itself; the two share a name but not a signature.
    virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, SIZEL* out) = 0;
};

struct IViewObjectEx : IViewObject2 {
    virtual HRESULT GetRect(DWORD aspect, RECTL* out) = 0;
    virtual HRESULT GetViewStatus(DWORD* status) = 0;
    // Success says only that the test ran; the answer is a HITRESULT_ value in hit. Bounds and
    // location must be in the same coordinates.
    virtual HRESULT QueryHitPoint(DWORD aspect, const ui::RECT* bounds, ui::POINT location, LONG closeHint,
                                  DWORD* hit) = 0;
    virtual HRESULT QueryHitRect(DWORD aspect, const ui::RECT* bounds, const ui::RECT* location, LONG closeHint,
                                 DWORD* hit) = 0;
    virtual HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, HDC targetDc,
                                     DVEXTENTINFO* info, SIZEL* out) = 0;
};

struct IOleWindow : IUnknown {
    // A windowless object has no window of its own to return, so callers must handle failure here.
    virtual HRESULT GetWindow(ui::HWND* out) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
};

struct IOleInPlaceObject : IOleWindow {
    // Covers UIDeactivate too: an object still active in its user interface leaves that state
    // first, then gives up its place.
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    // Position is the whole object and clip the part that may show. Drawing is scaled to the first
    // and cut to the second, so a half-scrolled object keeps its size.
    virtual HRESULT SetObjectRects(const ui::RECT* position, const ui::RECT* clip) = 0;
    virtual HRESULT ReactivateAndUndo() = 0;
};

struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
    // The container owns the window and forwards its messages here. S_FALSE means the object did
    // not handle one, and the container goes on with its default handling; otherwise result holds
    // the reply.
    virtual HRESULT OnWindowMessage(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) = 0;
    virtual HRESULT GetDropTarget(IDropTarget** out) = 0;
};

inline constexpr sys::IID IID_NULL {};
inline constexpr sys::IID IID_IParseDisplayName = sys::MakeGuid("0000011A-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IOleInPlaceUIWindow = sys::MakeGuid("00000115-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IOleInPlaceFrame = sys::MakeGuid("00000116-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IOleInPlaceSite = sys::MakeGuid("00000119-0000-0000-C000-000000000046");
inline constexpr sys::IID IID_IOleInPlaceSiteEx = sys::MakeGuid("9C2CAD80-3424-11CF-B670-00AA004CD6D8");
inline constexpr sys::IID IID_IOleInPlaceSiteWindowless = sys::MakeGuid("922EADA0-3424-11CF-B670-00AA004CD6D8");
inline constexpr sys::IID IID_IOleControlSite = sys::MakeGuid("B196B289-BAB4-101A-B69C-00AA00341D07");
inline constexpr sys::IID IID_IBindHost = sys::MakeGuid("FC4801A1-2BA9-11CF-A229-00AA003D7352");
inline constexpr sys::IID IID_IServiceProvider = sys::MakeGuid("6D5140C1-7436-11CE-8034-00AA006009FA");
inline constexpr sys::IID IID_IWebBrowserApp = sys::MakeGuid("0002DF05-0000-0000-C000-000000000046");
// The service a control asks of its host for the host's own objects.
inline constexpr sys::GUID SID_ContainerService = sys::MakeGuid("1B36028E-B491-4BB2-8584-8A9E0A677D6E");

// The cast gives the value its sign, -2147221087, and failure tests on an HRESULT look for a
// negative number.
inline constexpr HRESULT INPLACE_E_NOTOOLSPACE = int32_t(0x800401A1);
// IOleInPlaceSiteEx::OnInPlaceActivateEx, IOleInPlaceSiteWindowless::GetDC.
inline constexpr DWORD ACTIVATE_WINDOWLESS = 1;
// Hints about the use of the device context: no drawing at all, background painted first, or
// drawing off screen to avoid flicker.
inline constexpr DWORD OLEDC_NODRAW = 0x1;
inline constexpr DWORD OLEDC_PAINTBKGND = 0x2;
inline constexpr DWORD OLEDC_OFFSCREEN = 0x4;

// Ambient properties a site answers through IDispatch::Invoke.
inline constexpr sys::DISPID DISPID_AMBIENT_BACKCOLOR = -701;
inline constexpr sys::DISPID DISPID_AMBIENT_FORECOLOR = -704;
inline constexpr sys::DISPID DISPID_AMBIENT_LOCALEID = -705;
inline constexpr sys::DISPID DISPID_AMBIENT_USERMODE = -709;
inline constexpr sys::DISPID DISPID_AMBIENT_UIDEAD = -710;
inline constexpr sys::DISPID DISPID_AMBIENT_SHOWGRABHANDLES = -711;
inline constexpr sys::DISPID DISPID_AMBIENT_SHOWHATCHING = -712;
inline constexpr sys::DISPID DISPID_AMBIENT_SUPPORTSMNEMONICS = -714;

struct IOleInPlaceActiveObject;
struct IBindStatusCallback;
struct AccelTableTag;
struct MenuTag;
using HMENU = MenuTag*; // menus are never merged here: only passed as null
using HOLEMENU = uintptr_t;
using HACCEL = AccelTableTag*;
using BORDERWIDTHS = ui::RECT;

// Six menu groups in turn: the container fills entries 0, 2 and 4, the object 1, 3 and 5.
struct OLEMENUGROUPWIDTHS {
    LONG width[6] {};
};

struct OLEINPLACEFRAMEINFO {
    uint32_t cb { sizeof(OLEINPLACEFRAMEINFO) };
    BOOL fMDIApp { 0 };
    ui::HWND hwndFrame { 0 };
    HACCEL haccel { nullptr };
    uint32_t cAccelEntries { 0 };
};

struct POINTF {
    float x { 0 };
    float y { 0 };
};

struct IOleInPlaceUIWindow : IOleWindow {
    virtual HRESULT GetBorder(ui::RECT* border) = 0;
    // Asks whether the border space can be had; SetBorderSpace then takes it, so a refusal here
    // leaves the layout unchanged.
    virtual HRESULT RequestBorderSpace(const BORDERWIDTHS* widths) = 0;
    virtual HRESULT SetBorderSpace(const BORDERWIDTHS* widths) = 0;
    virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) = 0;
};

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
    // Menus are shared in steps: the container inserts its groups, the object adds its own,
    // SetMenu shows the result and RemoveMenus takes the container's groups out again.
    virtual HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) = 0;
    virtual HRESULT SetMenu(HMENU shared, HOLEMENU oleMenu, ui::HWND activeObject) = 0;
    virtual HRESULT RemoveMenus(HMENU shared) = 0;
    virtual HRESULT SetStatusText(LPCOLESTR text) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
    virtual HRESULT TranslateAccelerator(ui::MSG* message, sys::WORD id) = 0;
};

struct IBindHost : IUnknown {
    virtual HRESULT CreateMoniker(LPOLESTR name, sys::IBindCtx* context, IMoniker** out, DWORD reserved) = 0;
    virtual HRESULT MonikerBindToStorage(IMoniker* moniker, sys::IBindCtx* context, IBindStatusCallback* callback,
                                         REFIID iid, void** out) = 0;
    virtual HRESULT MonikerBindToObject(IMoniker* moniker, sys::IBindCtx* context, IBindStatusCallback* callback,
                                        REFIID iid, void** out) = 0;
};

struct IOleControlSite : IUnknown {
    virtual HRESULT OnControlInfoChanged() = 0;
    // Counted: each lock needs its unlock, and while one is held the container should not
    // deactivate the control.
    virtual HRESULT LockInPlaceActive(BOOL lock) = 0;
    virtual HRESULT GetExtendedControl(sys::IDispatch** out) = 0;
    // Converts either way between HIMETRIC integers and container units in floating point. The
    // flags choose the direction and tell a position from a size, so one pointer is input and the
    // other output.
    virtual HRESULT TransformCoords(ui::POINT* himetric, POINTF* container, DWORD flags) = 0;
    virtual HRESULT TranslateAccelerator(ui::MSG* message, DWORD modifiers) = 0;
    virtual HRESULT OnFocus(BOOL gotFocus) = 0;
    virtual HRESULT ShowPropertyFrame() = 0;
};

struct IOleInPlaceSite : IOleWindow {
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    // Fills everything the object needs to place itself: the frame and document windows, its
    // position and clip. The two interfaces come with references to release, and document is null
    // when it is the same window as the frame.
    virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, ui::RECT* position,
                                     ui::RECT* clip, OLEINPLACEFRAMEINFO* frameInfo) = 0;
    virtual HRESULT Scroll(ui::SIZE extent) = 0;
    virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    // The object asks for a new rectangle; it takes effect when the container answers with
    // IOleInPlaceObject::SetObjectRects, often before this call returns.
    virtual HRESULT OnPosRectChange(const ui::RECT* position) = 0;
};

struct IOleInPlaceSiteEx : IOleInPlaceSite {
    // Takes the place of OnInPlaceActivate. ACTIVATE_WINDOWLESS in flags says the object runs
    // without a window, and noRedraw reports whether its picture is already right.
    virtual HRESULT OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) = 0;
    virtual HRESULT OnInPlaceDeactivateEx(BOOL noRedraw) = 0;
    virtual HRESULT RequestUIActivate() = 0;
};

struct IOleInPlaceSiteWindowless : IOleInPlaceSiteEx {
    // Asked before windowless activation; on a refusal the object creates a window of its own.
    virtual HRESULT CanWindowlessActivate() = 0;
    // Capture and focus belong to the container's window, so the site tracks which object has
    // them. The answer is the HRESULT itself, S_OK for yes and S_FALSE for no.
    virtual HRESULT GetCapture() = 0;
    virtual HRESULT SetCapture(BOOL capture) = 0;
    virtual HRESULT GetFocus() = 0;
    virtual HRESULT SetFocus(BOOL focus) = 0;
    // Each context taken must go back through ReleaseDC before another is asked for; keep it no
    // longer than one piece of drawing.
    virtual HRESULT GetDC(const ui::RECT* rect, DWORD flags, HDC* out) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
    // A null rectangle means the whole object. The area is in coordinates of the container's
    // window, since the object has none.
    virtual HRESULT InvalidateRect(const ui::RECT* rect, BOOL erase) = 0;
    virtual HRESULT InvalidateRgn(gfx::HRGN region, BOOL erase) = 0;
    virtual HRESULT ScrollRect(int dx, int dy, const ui::RECT* scroll, const ui::RECT* clip) = 0;
    virtual HRESULT AdjustRect(ui::RECT* rect) = 0;
    virtual HRESULT OnDefWindowMessage(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) = 0;
};

struct IServiceProvider : IUnknown {
    // The service names what is wanted and iid the interface on it. The answer may come from
    // another object than the host, so it need not lead back to it through QueryInterface.
    virtual HRESULT QueryService(sys::REFGUID service, REFIID iid, void** out) = 0;
};

} // namespace richedit
