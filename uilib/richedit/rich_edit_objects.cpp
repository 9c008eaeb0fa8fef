// Objects in the text: pictures and boxes inserted at the selection as the
// program's own image control, the mouse offered to the object under it, and
// the objects re-fitted to the view. The edit keeps no list of its own: every
// object is found through the services' OLE interface each time.

#include "uilib/richedit/rich_edit.h"

#include "uilib/base/dpi.h"
#include "uilib/windows/active_control.h"
#include "uilib/windows/active_control_module.h"
#include "uilib/base/text.h"

#include "platform/gfx/device_caps.h"
#include "platform/richedit/messages.h"
#include "platform/sys/com_classes.h"
#include "platform/sys/message_box.h"
#include "platform/sys/ole_storage.h"
#include "platform/ui/system.h"

using namespace richedit;
using sys::ComPtr;

namespace {
// One HIMETRIC unit is 0.01 mm, so an inch of 25.4 mm has 2540.
constexpr int kHimetricPerInch = 2540;
// Bits of RouteMouseToObject's mode. The first two choose how the object is asked; the third can
// be added to either, so 6 is a hit test that also hides the tip.
constexpr int kRouteClick = 1;
constexpr int kRouteHitTest = 2;
constexpr int kRouteHideTip = 4;

// A BSTR that frees itself.
class OwnedBstr {
public:
    OwnedBstr() = default;
    explicit OwnedBstr(const std::wstring& text)
        : m_text(sys::SysAllocString(std::u16string_view(UiLib::ToUtf16(text))))
    {
    }
    // Freeing a null string is a no-op, so an empty holder needs no test.
    ~OwnedBstr() { sys::SysFreeString(m_text); }
    // Two holders of one string would free it twice.
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
    sys::BSTR Get() const { return m_text; }
    // For out parameters. The string held so far is freed first, so a holder can be filled
    // repeatedly without a leak.
    sys::BSTR* Put()
    {
        sys::SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    std::wstring Text() const
    {
        // Takes the length from the string's own prefix, so embedded nulls are kept; null gives an
        // empty text.
        return m_text ? UiLib::FromUtf16(std::u16string_view(m_text, sys::SysStringLen(m_text))) : std::wstring();
    }

private:
    sys::BSTR m_text { nullptr };
};

// Falls back to 96 when there is no screen context or it reports nothing usable. Both results are
// always positive, because callers divide by them.
ui::SIZE LogicalDpi()
{
    gfx::HDC dc = ui::GetDC(0);
    ui::SIZE dpi { 96, 96 };
    if (dc) {
        dpi = ui::SIZE { gfx::GetDeviceCaps(dc, gfx::LOGPIXELSX), gfx::GetDeviceCaps(dc, gfx::LOGPIXELSY) };
        ui::ReleaseDC(0, dc);
    }
    if (dpi.cx <= 0)
        dpi.cx = 96;
    if (dpi.cy <= 0)
        dpi.cy = 96;
    return dpi;
}

// Wraps the bare address without copying, so what it points to must live until the call that
// receives it has returned.
sys::VARIANT ByRef(void* pointer)
{
    sys::VARIANT v;
    v.vt = sys::VT_BYREF;
    v.byref = pointer;
    return v;
}

// Used for a packed point as well as for the address of a message record; the receiver has to know
// which one it gets.
sys::VARIANT UintValue(uintptr_t value)
{
    sys::VARIANT v;
    v.vt = sys::VT_UINT;
    v.uintVal = value;
    return v;
}

// Null for a null object or one that does not offer IActiveControl, such as an object of another
// program. The caller owns the reference in the result.
ComPtr<IActiveControl> AsActiveControl(IUnknown* object)
{
    ComPtr<IActiveControl> control;
    if (object)
        object->QueryInterface(IID_IActiveControl, control.PutVoid());
    return control;
}

} // namespace

// Visits the program's own controls in the text and skips other objects. The pointer passed to
// visit is guaranteed only during the call, as the references are dropped right after it.
void CxRichEdit::ForEachObject(const std::function<void(IActiveControl*)>& visit)
{
    if (!HasServices())
        return;
    auto ole = ComPtr<IRichEditOle>::Adopt(GetOleInterface());
    if (!ole)
        return;
    // Runs from the last to the first, so removing the visited object would not shift the indexes
    // still to come.
    for (LONG i = ole->GetObjectCount() - 1; i >= 0; --i) {
        REOBJECT object;
        object.cbStruct = sizeof(REOBJECT);
        if (ole->GetObject(i, &object, REO_GETOBJ_POLEOBJ) != sys::S_OK || !object.poleobj)
            continue;
        // GetObject hands out a counted reference; adopting it is what releases it at the end of
        // the turn.
        auto held = ComPtr<IOleObject>::Adopt(object.poleobj);
        if (ComPtr<IActiveControl> control = AsActiveControl(held.Get()))
            visit(control.Get());
    }
}

// ---- Insertion ----

bool CxRichEdit::InsertActiveObject(const ObjectLoad& load)
{
    ObjectInsertScope follow(*this, m_richEx, m_bubbleMode);
    CHARRANGE selection {};
    SendMessage(EM_EXGETSEL, 0, ui::LPARAM(&selection));
    // Read before the insertion replaces the selection; it is later stored in both the control and
    // the object record.
    const int position = selection.cpMin;

    ComPtr<sys::ILockBytes> bytes;
    // The setup exits down to the client site return true without inserting anything. False is
    // returned only after an error box has been shown, so true alone does not prove that an object
    // is in the text.
    if (sys::CreateILockBytesOnHGlobal(nullptr, 1, bytes.Put()) != sys::S_OK || !bytes)
        return true;
    // Nothing is kept in it: the services only want a storage to hand out.
    ComPtr<sys::IStorage> storage;
    if (sys::StgCreateDocfileOnILockBytes(bytes.Get(), sys::STGM_CREATE | sys::STGM_SHARE_EXCLUSIVE | sys::STGM_READWRITE, 0,
                                          storage.Put()) != sys::S_OK
        || !storage)
        return true;
    if (!HasServices())
        return true;
    auto ole = ComPtr<IRichEditOle>::Adopt(GetOleInterface());
    if (!ole)
        return true;
    ComPtr<IOleClientSite> site;
    if (ole->GetClientSite(site.Put()) != sys::S_OK || !site)
        return true;

    auto fail = [](sys::HRESULT hr) {
        sys::MessageBoxRequest box;
        box.text = sys::HResultText(hr);
        box.caption = "Insert Ole Error!";
        box.flags = sys::kMbOk;
        sys::ShowMessageBox(box);
        return false;
    };
    ComPtr<sys::IClassFactory> factory;
    // The class object is fetched by a direct call, so the control does not have to be registered
    // on the system.
    sys::HRESULT hr = DllGetClassObject(CLSID_CxActiveControl, sys::IID_IClassFactory, factory.PutVoid());
    if (hr != sys::S_OK || !factory)
        return fail(hr == sys::S_OK ? sys::E_FAIL : hr);
    ComPtr<IActiveControl> control;
    hr = factory->CreateInstance(nullptr, IID_IActiveControl, control.PutVoid());
    factory.Reset();
    if (hr != sys::S_OK || !control)
        return fail(hr == sys::S_OK ? sys::E_FAIL : hr);
    ComPtr<IOleObject> object;
    hr = control->QueryInterface(IID_IOleObject, object.PutVoid());
    if (hr != sys::S_OK || !object)
        return fail(hr == sys::S_OK ? sys::E_FAIL : hr);
    hr = object->SetClientSite(site.Get());
    if (hr != sys::S_OK)
        return fail(hr);
    if (!load.toolTip.empty()) {
        OwnedBstr tip(load.toolTip);
        control->SetToolTip(tip.Get());
    }
    std::wstring key = load.key;
    // An object without a key gets a fresh GUID, except an extended one, whose key stays empty.
    // The GUID's 36 characters are also how RangeToHtml recognises a picture.
    if (key.empty() && load.kind != ObjectLoad::Kind::Extended) {
        std::string fresh = UiLib::NewGuidString();
        // The GUID text is plain ASCII, so widening it character by character is enough.
        key.assign(fresh.begin(), fresh.end());
    }
    OwnedBstr keyText(key);
    // Cast to the interface before it becomes a number: the base may sit at another address than
    // the edit itself, and the receiver can only turn the number back into an IRichImpl pointer.
    const auto self = uintptr_t(static_cast<IRichImpl*>(this));
    if (load.kind == ObjectLoad::Kind::File) {
        control->SetShortKey(keyText.Get());
        control->SetCallBack(self);
    } else {
        control->SetCallBack(self);
        control->SetShortKey(keyText.Get());
    }
    // An extended object has no loader, and calling an empty function would throw.
    if (load.kind != ObjectLoad::Kind::Extended) {
        hr = load.loader(control.Get());
        if (hr != sys::S_OK)
            return fail(hr);
    }
    sys::VARIANT user = ByRef(load.userValue);
    control->SetData(&user);

    int width = 0, height = 0;
    if (load.kind == ObjectLoad::Kind::Extended) {
        sys::VARIANT info = ByRef(load.extended);
        control->SetExOleInfo(&info);
        // An extended object takes the caller's size as it is, without the extra pixels or fitting
        // used for pictures.
        width = load.size.right - load.size.left;
        height = load.size.bottom - load.size.top;
    } else {
        control->SetNeedZoomIn(load.fit ? 1 : 0);
        sys::VARIANT margins = ByRef(&m_objectMargins);
        control->SetMarginsSize(&margins);
        int32_t w = 0, h = 0;
        control->GetImageSize(&w, &h);
        // Two pixels are added in each direction, so a picture of 100 x 50 takes 102 x 52.
        width = w + 2;
        height = h + 2;
        ui::RECT view;
        GetViewRect(&view);
        if (load.fit && view.right > view.left && view.bottom > view.top) {
            // Both margin members come off the width. With a view 400 wide and margins of 10 and
            // 10, 380 remain; a picture of 760 x 500 becomes 380 x 250. Smaller pictures keep
            // their size.
            int available = (view.right - view.left) - m_objectMargins.cx - m_objectMargins.cy;
            if (width >= available) {
                height = int(float(available) / float(width) * float(height));
                width = available;
            }
        }
    }
    SIZEL extent {};
    // An unknown or empty size leaves the extent at zero.
    if (width > 0 && height > 0) {
        ui::SIZE dpi = LogicalDpi();
        // Pixels to HIMETRIC: 96 pixels at 96 dpi make 2540. GetObjectRectAt converts the other
        // way.
        extent.cx = UiLib::MulDiv(width, kHimetricPerInch, dpi.cx);
        extent.cy = UiLib::MulDiv(height, kHimetricPerInch, dpi.cy);
    }
    object->SetExtent(sys::DVASPECT_CONTENT, &extent);
    sys::OleSetContainedObject(object.Get(), 1);
    control->SetUserData(uint32_t(position));

    REOBJECT record;
    record.cbStruct = sizeof(REOBJECT);
    // Inserts at the selection and replaces what is selected.
    record.cp = REO_CP_SELECTION;
    object->GetUserClassID(&record.clsid);
    // The record only lends these pointers. The local holders drop their references on return, and
    // the services keep the object through references of their own.
    record.poleobj = object.Get();
    record.pstg = storage.Get();
    record.polesite = site.Get();
    // A zero size leaves it to the object, whose extent was set above.
    record.sizel = SIZEL {};
    record.dvaspect = sys::DVASPECT_CONTENT;
    record.dwFlags = REO_BELOWBASELINE;
    record.dwUser = DWORD(position);
    ole->InsertObject(&record);
    object->Update();
    return true;
}

bool CxRichEdit::InsertBitmapObject(gfx::HBITMAP bitmap, const std::wstring& key, bool fit, void* user, const std::wstring& tip)
{
    if (!bitmap)
        return false;
    ObjectLoad load { ObjectLoad::Kind::Bitmap, key, fit, user, tip };
    // The key is captured by reference. This holds because InsertActiveObject runs the loader
    // before returning; a loader kept for later would refer to a string that may be gone. The same
    // applies to the other loaders.
    load.loader = [bitmap, &key](IActiveControl* control) {
        OwnedBstr k(key);
        return control->LoadFromHBitMap(uintptr_t(bitmap), k.Get());
    };
    return InsertActiveObject(load);
}

bool CxRichEdit::InsertFileObject(const std::wstring& path, const std::wstring& key, bool fit, void* user, const std::wstring& tip)
{
    ObjectLoad load { ObjectLoad::Kind::File, key, fit, user, tip };
    load.loader = [&path](IActiveControl* control) {
        OwnedBstr p(path);
        return control->LoadFromFile(p.Get());
    };
    return InsertActiveObject(load);
}

bool CxRichEdit::InsertResourceObject(uintptr_t module, int id, const std::wstring& key, const std::wstring& type, bool fit,
                                      void* user, const std::wstring& tip)
{
    ObjectLoad load { ObjectLoad::Kind::Resource, key, fit, user, tip };
    load.loader = [module, id, &type](IActiveControl* control) {
        OwnedBstr t(type);
        return control->LoadFromResource(module, id, t.Get());
    };
    return InsertActiveObject(load);
}

bool CxRichEdit::InsertMemoryObject(const uint8_t* data, int size, const std::wstring& key, bool fit, void* user,
                                    const std::wstring& tip)
{
    ObjectLoad load { ObjectLoad::Kind::Memory, key, fit, user, tip };
    load.loader = [data, size, &key](IActiveControl* control) {
        OwnedBstr k(key);
        return control->LoadFromMemory(uintptr_t(data), size, k.Get());
    };
    return InsertActiveObject(load);
}

// The one kind without a loader: the content is described by info, passed on by address, and the
// size comes from the caller.
bool CxRichEdit::InsertExtendedObject(CxExOleInfo* info, const CxRect& size, const std::wstring& key, void* user,
                                      const std::wstring& tip)
{
    ObjectLoad load { ObjectLoad::Kind::Extended, key, false, user, tip };
    load.extended = info;
    load.size = size;
    return InsertActiveObject(load);
}

// ---- The mouse over objects ----

int CxRichEdit::RouteMouseToObject(int mode, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int code)
{
    if (!HasServices())
        return 0;
    // Signed halves, so that points beyond the left or top edge stay negative during capture.
    const int x = int16_t(lParam & 0xFFFF), y = int16_t((lParam >> 16) & 0xFFFF);
    auto noObject = [&]() {
        if (mode & kRouteHideTip)
            ShowToolTip(false);
        return 0;
    };
    auto ole = ComPtr<IRichEditOle>::Adopt(GetOleInterface());
    ComPtr<IOleObject> object;
    if (ole) {
        // CharFromPos may answer with the position after the object when the pointer is on its
        // right half. If position 6 starts at x = 140 and the pointer is at 130, the character
        // under it is 5.
        int cp = CharFromPos(x, y);
        ui::POINT at = PosFromChar(cp);
        if ((x < at.x || y < at.y) && cp > 0)
            --cp;
        REOBJECT record;
        record.cbStruct = sizeof(REOBJECT);
        record.cp = cp;
        if (ole->GetObject(REO_IOB_USE_CP, &record, REO_GETOBJ_POLEOBJ) == sys::S_OK && record.poleobj) {
            object = ComPtr<IOleObject>::Adopt(record.poleobj);
            ui::RECT box;
            GetObjectRect(&box, cp, object.Get());
            // The character may be an object while the point lies beside or above it, so only a
            // point inside the box counts.
            if (x < box.left || x >= box.right || y < box.top || y >= box.bottom)
                object.Reset();
        }
    }
    // The object that took the last move hears that the mouse left it.
    if (msg == ui::WM_MOUSEMOVE && m_captureOwner != 0 && m_captureOwner != intptr_t(object.Get())) {
        auto* left = reinterpret_cast<IOleObject*>(m_captureOwner);
        // Cleared before the call, so a move handled during it does not notify the same object
        // again.
        m_captureOwner = 0;
        if (ComPtr<IActiveControl> previous = AsActiveControl(left)) {
            ui::MSG leave;
            leave.message = ui::WM_MOUSELEAVE;
            sys::VARIANT v = UintValue(uintptr_t(&leave));
            previous->HandleMessage(&v);
        }
    }
    if (!object)
        return noObject();
    // An object of another kind is not routed to, and the tip is left as it is.
    ComPtr<IActiveControl> control = AsActiveControl(object.Get());
    if (!control)
        return 0;
    OwnedBstr key;
    control->GetShortKey(key.Put());
    // The owner receives a pointer into this text, valid only during the notification.
    std::wstring keyText = key.Text();
    auto notify = [&]() { NotifyOwner(code, const_cast<wchar_t*>(keyText.c_str()), 0); };
    int result = 0;
    // Drops the tip bit: 6 becomes 2. Mode 0 matches neither branch and just passes the message
    // on.
    const int kind = mode & (kRouteClick | kRouteHitTest);
    if (kind == kRouteClick) {
        if (code == kRichNotifyObjectHover) {
            OwnedBstr tip;
            control->GetToolTip(tip.Put());
            SetToolTip(tip.Text());
            ShowToolTip(true);
            notify();
        } else if (code != kRichNotifyObjectUp)
            notify();
    } else if (kind == kRouteHitTest) {
        sys::VARIANT point = UintValue(uintptr_t(uint32_t(lParam)));
        // An object that claims the point ends the routing: result is 1 and the message itself is
        // not sent to it.
        if (control->IsInSelf(&point) == sys::S_OK) {
            result = 1;
            if (code != 0)
                notify();
        }
    }
    // Click mode leaves result at 0, so the object always gets the message after the owner's
    // notification. S_OK from it means taken. The record lives on the stack and is valid only for
    // this call.
    if (!result) {
        ui::MSG record;
        record.message = msg;
        record.wParam = wParam;
        record.lParam = lParam;
        sys::VARIANT v = UintValue(uintptr_t(&record));
        result = control->HandleMessage(&v) == sys::S_OK ? 1 : 0;
    }
    return result;
}

// ---- Fitting ----

void CxRichEdit::ResizeObjects()
{
    if (!HasServices())
        return;
    ui::RECT view;
    GetViewRect(&view);
    // With no visible area there is nothing to fit to; the objects keep their size until the view
    // has one.
    if (view.right <= view.left || view.bottom <= view.top)
        return;
    ForEachObject([&view](IActiveControl* control) {
        sys::VARIANT v = ByRef(&view);
        control->ReSize(&v);
    });
}

void CxRichEdit::AdjustObjects(bool flag)
{
    if (!HasServices())
        return;
    ForEachObject([flag](IActiveControl* control) { control->SetAdjust(1, flag ? 1 : 0); });
}

// Finds the object's box in pixels from its extent and the position of its character. On a null
// object *out is left empty.
void CxRichEdit::GetObjectRectAt(ui::RECT* out, int cp, int length, IOleObject* object)
{
    if (!out)
        return;
    *out = ui::RECT {};
    if (!object)
        return;
    SIZEL extent {};
    object->GetExtent(sys::DVASPECT_CONTENT, &extent);
    ui::SIZE dpi = LogicalDpi();
    const int width = UiLib::MulDiv(extent.cx, dpi.cx, kHimetricPerInch);
    const int height = UiLib::MulDiv(extent.cy, dpi.cy, kHimetricPerInch);
    ui::POINT p = PosFromChar(cp);
    // The object stands on the bottom of its line, which may be higher than the object. The first
    // later character with another y marks that bottom, and the box is measured up from there: an
    // object of 60 x 40 at (10, 100) with the next line at 150 gives (10, 110) to (70, 150). On
    // the last line no such character exists and the box runs down from the character's own
    // position.
    for (int next = cp + 1; next <= length; ++next) {
        ui::POINT q = PosFromChar(next);
        if (q.y != p.y) {
            *out = ui::RECT { p.x, q.y - height, p.x + width, q.y };
            return;
        }
    }
    *out = ui::RECT { p.x, p.y, p.x + width, p.y + height };
}

void CxRichEdit::GetObjectRect(ui::RECT* out, int position, IOleObject* object)
{
    GetObjectRectAt(out, position, GetTextLength(), object);
}
