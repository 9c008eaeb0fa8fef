#include "uilib/windows/active_control.h"

#include "uilib/paint/ancestor.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/paint_context.h"
#include "uilib/windows/active_control_module.h"
#include "uilib/base/text.h"
#include "uilib/paint/wnd_region.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/clock.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

using namespace sys;
using richedit::IOleClientSite;
using richedit::SIZEL;

StExOleInfo::StExOleInfo()
{
    font.height = -UiLib::PointsToPixels(9);
}

namespace {

constexpr uintptr_t kAnimationTimerId = 1282;
constexpr uint32_t kAnimationPeriodMs = 50;
constexpr uintptr_t kHoverTimerId = 275;
constexpr uint32_t kHoverPeriodMs = 100;
constexpr unsigned kMinFrameStepMs = 100;
constexpr int kRightButtonNotify = 0x40000008;
constexpr int kHostedAnchors = 12;

int g_markId = 0;
int g_markHoverId = 0;

std::wstring FromBstr(BSTR text) { return text ? UiLib::FromUtf16(std::u16string_view(text, SysStringLen(text))) : std::wstring(); }

HRESULT CopyOut(const std::wstring& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocString(std::u16string_view(UiLib::ToUtf16(text)));
    return *out ? S_OK : E_FAIL;
}

void* ByRef(const VARIANT* v) { return v && v->vt == VT_BYREF ? v->byref : nullptr; }

class CxActiveControl;
std::set<CxActiveControl*> g_animated;
uintptr_t g_animationTimer = 0;
bool g_haveLastTick = false;
uint64_t g_lastTick = 0;
std::map<uintptr_t, CxActiveControl*> g_hovering;

void CALLBACK_Animation(ui::HWND, ui::UINT, uintptr_t, uint32_t) { UiLib::ActiveControlAnimationTick(); }
void CALLBACK_Hover(ui::HWND, ui::UINT, uintptr_t id, uint32_t) { UiLib::ActiveControlHoverTick(id); }

class CxActiveControl final : public IActiveControl,
                              public richedit::IOleObject,
                              public richedit::IViewObjectEx,
                              public richedit::IOleInPlaceObjectWindowless,
                              public IRunnableObject {
public:
    CxActiveControl() { UiLib::LockActiveControlModule(true); }
    ~CxActiveControl()
    {
        m_owner.Check();
        g_animated.erase(this);
        StopHover();
        m_info.reset();
        if (m_host)
            m_host->SetCaptureOwner(CaptureId(), false);
        m_hosted.reset();
        UiLib::LockActiveControlModule(false);
    }

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IActiveControl || iid == IID_IDispatch)
            *out = static_cast<IActiveControl*>(this);
        else if (iid == richedit::IID_IOleObject)
            *out = static_cast<richedit::IOleObject*>(this);
        else if (iid == richedit::IID_IViewObject || iid == richedit::IID_IViewObject2 || iid == richedit::IID_IViewObjectEx)
            *out = static_cast<richedit::IViewObjectEx*>(this);
        else if (iid == richedit::IID_IOleWindow || iid == richedit::IID_IOleInPlaceObject
                 || iid == richedit::IID_IOleInPlaceObjectWindowless)
            *out = static_cast<richedit::IOleInPlaceObjectWindowless*>(this);
        else if (iid == IID_IRunnableObject)
            *out = static_cast<IRunnableObject*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch: no type library here, so only ids reach methods; methods with
    // out arguments are called through the interface only.
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t count, LCID, DISPID* ids) override
    {
        for (uint32_t i = 0; ids && i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, uint32_t*) override;

    // IActiveControl
    HRESULT LoadFromFile(BSTR filename) override
    {
        m_path = FromBstr(filename);
        m_picture.LoadFile(m_path, true);
        CheckAnimation();
        return S_OK;
    }
    HRESULT LoadFromResource(uintptr_t module, int32_t id, BSTR type) override
    {
        m_path.clear();
        m_picture.LoadResource(ModuleHandle(module), FromBstr(type), id);
        CheckAnimation();
        return S_OK;
    }
    HRESULT LoadFromMemory(uintptr_t data, int32_t size, BSTR key) override
    {
        m_path.clear();
        if (data && size > 0)
            m_picture.LoadMemory(reinterpret_cast<const uint8_t*>(data), size, FromBstr(key));
        CheckAnimation();
        return S_OK;
    }
    HRESULT GetMemory(uint8_t** buffer, int32_t* size, uint32_t* type) override
    {
        if (!size)
            return E_POINTER;
        *size = 0;
        if (!m_picture.IsLoaded())
            return S_OK;
        uint8_t* bytes = nullptr;
        int length = 0;
        m_picture.EncodeToMemory(&bytes, &length, 3, 100); // 3: PNG, which keeps the alpha
        if (!bytes || length <= 0) {
            std::free(bytes);
            return S_OK;
        }
        if (type)
            *type = 3;
        if (buffer)
            *buffer = bytes;
        else
            std::free(bytes);
        *size = length;
        return S_OK;
    }
    HRESULT SetShortKey(BSTR key) override { m_shortKey = FromBstr(key); return S_OK; }
    HRESULT GetShortKey(BSTR* key) override { return CopyOut(m_shortKey, key); }
    HRESULT GetImgPath(BSTR* path) override { return CopyOut(m_path, path); }
    HRESULT SetCallBack(uintptr_t host) override { m_host = reinterpret_cast<IRichImpl*>(host); return S_OK; }
    HRESULT GetImageSize(int32_t* width, int32_t* height) override
    {
        int w = 0, h = 0;
        if (m_picture.IsLoaded())
            m_picture.GetSize(&w, &h);
        if (width)
            *width = w;
        if (height)
            *height = h;
        return S_OK;
    }
    HRESULT SetNeedZoomIn(int32_t zoom) override { m_zoom = zoom; return S_OK; }
    HRESULT ReSize(VARIANT* client) override;
    HRESULT SetMarginsSize(VARIANT* margins) override
    {
        if (auto* size = static_cast<ui::SIZE*>(ByRef(margins)))
            m_margins = *size;
        return S_OK;
    }
    HRESULT IsInSelf(VARIANT* point) override;
    HRESULT GetImgWidth(int32_t* cx) override { return FramedSize(cx, true); }
    HRESULT GetImgHeight(int32_t* cy) override { return FramedSize(cy, false); }
    HRESULT GetData(VARIANT* data) override
    {
        if (data && data->vt == VT_BYREF)
            data->byref = m_data;
        return S_OK;
    }
    HRESULT SetData(VARIANT* data) override
    {
        if (data && data->vt == VT_BYREF)
            m_data = data->byref;
        return S_OK;
    }
    HRESULT SetToolTip(BSTR text) override { m_toolTip = FromBstr(text); return S_OK; }
    HRESULT GetToolTip(BSTR* text) override { return CopyOut(m_toolTip, text); }
    HRESULT SetUserData(uint32_t value) override { m_userData = value; return S_OK; }
    HRESULT LoadFromHBitMap(uintptr_t bitmap, BSTR key) override
    {
        m_path.clear();
        if (bitmap)
            m_picture.LoadBitmapHandle(reinterpret_cast<gfx::HBITMAP>(bitmap), FromBstr(key));
        CheckAnimation();
        return S_OK;
    }
    HRESULT SetTextForDrag(BSTR text) override { m_dragText = FromBstr(text); return S_OK; }
    HRESULT GetTextForDrag(BSTR* text) override { return CopyOut(m_dragText, text); }
    HRESULT SetExOleInfo(VARIANT* info) override
    {
        if (!info || info->vt != VT_BYREF)
            return S_OK;
        m_info.reset();
        if (auto* given = static_cast<const StExOleInfo*>(info->byref))
            m_info = std::make_unique<StExOleInfo>(*given);
        return S_OK;
    }
    HRESULT GetExOleInfo(VARIANT* info) override
    {
        if (info && info->vt == VT_BYREF)
            info->byref = m_info.get();
        return S_OK;
    }
    HRESULT SetOleControl(VARIANT* control) override;
    HRESULT HandleMessage(VARIANT* message) override;
    HRESULT SetNeedFrame(int32_t frame) override { m_needFrame = frame; return S_OK; }
    HRESULT SetAdjust(int32_t a, int32_t b) override
    {
        if (m_hosted)
            m_hosted->SetLayoutDirty(a != 0, b != 0);
        return S_OK;
    }
    HRESULT DrawOleControl(uintptr_t graphics) override;
    HRESULT ResetUpdateRect(uint32_t) override { m_box.Clear(); return S_OK; }

    // IOleObject
    HRESULT SetClientSite(IOleClientSite* site) override
    {
        m_site.reset(site);
        if (site)
            site->AddRef();
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** out) override
    {
        if (!out)
            return E_POINTER;
        *out = m_site.get();
        if (*out)
            (*out)->AddRef();
        return S_OK;
    }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override { m_running = false; return S_OK; }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject** out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT DoVerb(LONG, const ui::MSG*, IOleClientSite*, LONG, ui::HWND, const ui::RECT*) override { m_running = true; return S_OK; }
    HRESULT EnumVerbs(richedit::IEnumOLEVERB** out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT Update() override
    {
        SIZEL extent;
        GetExtent(DVASPECT_CONTENT, &extent);
        if (extent.cx > 0 && extent.cy > 0 && m_viewSink)
            m_viewSink->OnViewChange(DVASPECT_CONTENT, -1);
        return S_OK;
    }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* out) override { if (!out) return E_POINTER; *out = CLSID_CxActiveControl; return S_OK; }
    HRESULT GetUserType(DWORD, LPOLESTR* out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT SetExtent(DWORD aspect, SIZEL* extent) override
    {
        if (!extent)
            return E_POINTER;
        if (aspect != DVASPECT_CONTENT)
            return E_FAIL;
        m_extent = *extent;
        return S_OK;
    }
    HRESULT GetExtent(DWORD aspect, SIZEL* extent) override
    {
        if (!extent)
            return E_POINTER;
        if (aspect != DVASPECT_CONTENT)
            return E_FAIL;
        *extent = m_extent;
        return S_OK;
    }
    HRESULT Advise(IAdviseSink*, DWORD* connection) override { if (connection) *connection = 0; return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA** out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override
    {
        if (!status)
            return E_POINTER;
        *status = 131473; // recompose on resize, inside-out, activate when visible, site first
        return S_OK;
    }
    HRESULT SetColorScheme(richedit::LOGPALETTE*) override { return E_NOTIMPL; }

    // IViewObjectEx
    HRESULT Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, richedit::HDC, richedit::HDC drawDc, const richedit::RECTL* bounds,
                 const richedit::RECTL*, richedit::ContinueCallback, uintptr_t) override
    {
        if (aspect != DVASPECT_CONTENT)
            return E_FAIL;
        if (!drawDc || !bounds)
            return E_INVALIDARG;
        OnDraw(drawDc, *bounds);
        return S_OK;
    }
    HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, richedit::HDC, richedit::LOGPALETTE** out) override
    {
        if (out)
            *out = nullptr;
        return S_FALSE;
    }
    HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
    HRESULT SetAdvise(DWORD, DWORD, IAdviseSink* sink) override
    {
        m_viewSink.reset(sink);
        if (sink)
            sink->AddRef();
        return S_OK;
    }
    HRESULT GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) override
    {
        if (aspects)
            *aspects = DVASPECT_CONTENT;
        if (advf)
            *advf = 0;
        if (sink) {
            *sink = m_viewSink.get();
            if (*sink)
                (*sink)->AddRef();
        }
        return S_OK;
    }
    HRESULT GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* out) override { return GetExtent(aspect, out); }
    HRESULT GetRect(DWORD, richedit::RECTL*) override { return E_NOTIMPL; }
    HRESULT GetViewStatus(DWORD* status) override
    {
        if (!status)
            return E_POINTER;
        *status = richedit::VIEWSTATUS_OPAQUE | richedit::VIEWSTATUS_SOLIDBKGND;
        return S_OK;
    }
    HRESULT QueryHitPoint(DWORD aspect, const ui::RECT* bounds, ui::POINT at, LONG, DWORD* hit) override
    {
        if (!hit)
            return E_POINTER;
        if (aspect != DVASPECT_CONTENT || !bounds)
            return E_FAIL;
        bool in = at.x >= bounds->left && at.x < bounds->right && at.y >= bounds->top && at.y < bounds->bottom;
        *hit = in ? richedit::HITRESULT_HIT : richedit::HITRESULT_OUTSIDE;
        return S_OK;
    }
    HRESULT QueryHitRect(DWORD aspect, const ui::RECT* bounds, const ui::RECT* at, LONG, DWORD* hit) override
    {
        if (!hit)
            return E_POINTER;
        if (aspect != DVASPECT_CONTENT || !bounds || !at)
            return E_FAIL;
        bool meet = at->left < bounds->right && at->right > bounds->left && at->top < bounds->bottom && at->bottom > bounds->top;
        *hit = meet ? richedit::HITRESULT_HIT : richedit::HITRESULT_OUTSIDE;
        return S_OK;
    }
    HRESULT GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, richedit::HDC, richedit::DVEXTENTINFO*, SIZEL*) override { return E_NOTIMPL; }

    // IOleInPlaceObjectWindowless: windowless, nothing to activate.
    HRESULT GetWindow(ui::HWND* out) override { if (out) *out = 0; return E_FAIL; }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override { return S_OK; }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const ui::RECT*, const ui::RECT*) override { return S_OK; }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT OnWindowMessage(uint32_t, ui::WPARAM, ui::LPARAM, ui::LRESULT*) override { return S_FALSE; }
    HRESULT GetDropTarget(IDropTarget** out) override { if (out) *out = nullptr; return E_NOTIMPL; }

    // IRunnableObject: what OleRun and OleIsRunning reach.
    HRESULT GetRunningClass(CLSID* out) override { return GetUserClassID(out); }
    HRESULT Run(IBindCtx*) override { m_running = true; return S_OK; }
    BOOL IsRunning() override { return m_running; }
    HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT SetContainedObject(BOOL) override { return S_OK; }

    void AnimationStep(uint32_t elapsed, std::map<CxAncestor*, CxInvalidRegion>& regions);
    void HoverTick();

private:
    struct SiteRelease { void operator()(IUnknown* p) const { p->Release(); } };

    intptr_t CaptureId() { return reinterpret_cast<intptr_t>(static_cast<richedit::IOleObject*>(this)); }
    HRESULT FramedSize(int32_t* out, bool width)
    {
        if (!out)
            return E_POINTER;
        if (m_picture.IsLoaded()) {
            int w = 0, h = 0;
            m_picture.GetSize(&w, &h);
            *out = (width ? w : h) + 2; // a one-pixel frame on each side
        }
        return S_OK;
    }
    void CheckAnimation()
    {
        m_owner.Check(); // the timer and the animated set are the UI thread's
        if (m_picture.IsAnimated()) {
            g_animated.insert(this);
            if (!g_animationTimer)
                g_animationTimer = ui::SetTimer(0, kAnimationTimerId, kAnimationPeriodMs, CALLBACK_Animation);
        } else {
            g_animated.erase(this);
        }
    }
    // The box where it is drawn: relative to the text rectangle, moved by the view's origin.
    CxRect DrawnBox()
    {
        ui::RECT view;
        m_host->GetViewRect(&view);
        CxRect box = m_box;
        box.Offset(view.left, view.top);
        return box;
    }
    CxRect MarkRect(const CxRect& drawn) const
    {
        int w = 0, h = 0;
        if (m_mark.IsLoaded())
            m_mark.GetSize(&w, &h);
        return CxRect(drawn.right - w, drawn.bottom - h, drawn.right, drawn.bottom);
    }
    void Repaint(const CxRect& rect)
    {
        if (CxAncestor* control = m_host ? m_host->GetControl() : nullptr)
            control->RepaintRect(rect);
    }
    void StopHover()
    {
        if (!m_hoverTimer)
            return;
        g_hovering.erase(m_hoverTimer);
        ui::KillTimer(0, m_hoverTimer);
        m_hoverTimer = 0;
    }
    void OnDraw(richedit::HDC dc, const ui::RECT& bounds)
    {
        m_box.FromRect(bounds);
        if (!m_host || m_host->IsLayeredHost())
            return;
        ui::RECT view;
        m_host->GetViewRect(&view);
        CxRect clip;
        clip.FromRect(view);
        CxGraphics graphics(dc, clip);
        DrawOleControl(reinterpret_cast<uintptr_t>(&graphics));
    }
    void DrawCaption(CxGraphics* graphics, const CxRect& box);

    sys::OwnerThread m_owner;
    ULONG m_refs { 0 };
    std::unique_ptr<CxAncestor> m_hosted;
    CxUiImage* m_current { nullptr };
    std::unique_ptr<StExOleInfo> m_info;
    int32_t m_zoom { 0 };
    int32_t m_needFrame { 1 };
    ui::SIZE m_margins;
    std::wstring m_shortKey;
    std::wstring m_path;
    std::wstring m_toolTip;
    std::wstring m_dragText;
    CxUiImage m_picture;
    CxUiImage m_mark;
    CxUiImage m_markHover;
    CxRect m_box;
    uint32_t m_userData { 0 };
    IRichImpl* m_host { nullptr };
    void* m_data { nullptr };
    uint32_t m_elapsed { 0 };
    uintptr_t m_hoverTimer { 0 };
    std::unique_ptr<IOleClientSite, SiteRelease> m_site;
    std::unique_ptr<IAdviseSink, SiteRelease> m_viewSink;
    SIZEL m_extent;
    bool m_running { false };
};

HRESULT CxActiveControl::ReSize(VARIANT* client)
{
    m_owner.Check();
    auto* rect = static_cast<const ui::RECT*>(ByRef(client));
    if (!m_zoom || !rect)
        return S_OK;
    int32_t w = 0, h = 0;
    GetImgWidth(&w);
    GetImgHeight(&h);
    int32_t available = rect->right - m_margins.cx - m_margins.cy;
    if (w <= 0 || w < available)
        return S_OK;
    h = int32_t(float(h) * (float(available) / float(w)));
    w = std::max(available, 0);
    int dpi = UiLib::GetDpi();
    SIZEL extent { UiLib::MulDiv(w, 2540, dpi), UiLib::MulDiv(h, 2540, dpi) };
    DWORD misc = 0;
    GetMiscStatus(DVASPECT_CONTENT, &misc);
    IUnknown* self = static_cast<IActiveControl*>(this);
    bool ran = false;
    if (!OleIsRunning(self)) {
        OleRun(self);
        ran = true;
    }
    SetExtent(DVASPECT_CONTENT, &extent);
    Update();
    if (ran)
        Close(richedit::OLECLOSE_SAVEIFDIRTY);
    return S_OK;
}

HRESULT CxActiveControl::DrawOleControl(uintptr_t address)
{
    m_owner.Check();
    auto* graphics = reinterpret_cast<CxGraphics*>(address);
    if (!graphics || m_box.IsEmpty() || !m_host)
        return S_OK;
    ui::RECT viewRect;
    m_host->GetViewRect(&viewRect);
    CxRect view;
    view.FromRect(viewRect);
    CxRect drawn = DrawnBox();
    CxRect clip(std::max(drawn.left, view.left), std::max(drawn.top, view.top), std::min(drawn.right, view.right),
                std::min(drawn.bottom, view.bottom));
    if (clip.left >= clip.right || clip.top >= clip.bottom)
        return S_OK;
    if (m_info && m_info->colors.size() > 2 && (m_info->colors[2] >> 24) != 0)
        UiFillRect(graphics, gfx::Rect { drawn.left, drawn.top, drawn.right, drawn.bottom }, CxArgb(m_info->colors[2]));
    if (m_picture.IsLoaded())
        m_picture.Draw(graphics, drawn);
    if (m_hosted)
        m_hosted->Paint(graphics, drawn, clip, 0);
    if (m_info && !m_info->text.empty())
        DrawCaption(graphics, drawn);
    int pw = 0, ph = 0;
    if (m_picture.IsLoaded())
        m_picture.GetSize(&pw, &ph);
    if (pw <= drawn.Width())
        return S_OK;
    if (!m_current)
        m_current = &m_mark;
    if (g_markId && g_markHoverId && !m_mark.IsLoaded() && !m_markHover.IsLoaded()) {
        m_mark.LoadResource(kProgramModule, L"PNG", g_markId);
        m_markHover.LoadResource(kProgramModule, L"PNG", g_markHoverId);
    }
    if (!m_current->IsLoaded())
        return S_OK;
    int w = 0, h = 0;
    m_current->GetSize(&w, &h);
    if (w < drawn.Width() && h < drawn.Height())
        m_current->Draw(graphics, drawn.right - w, drawn.bottom - h, w, h);
    return S_OK;
}

void CxActiveControl::DrawCaption(CxGraphics* graphics, const CxRect& box)
{
    gfx::HDC dc = graphics->GetHdc();
    if (!dc)
        return;
    const CxRect& o = m_info->textRect;
    gfx::Rect r { box.left, box.top, box.right, box.bottom };
    if (!o.IsNull()) {
        r.top = (o.top >= 0 ? box.top : box.bottom) + o.top;
        r.left = (o.left >= 0 ? box.left : box.right) + o.left;
        r.right = o.right == 0 ? box.right : (o.right > 0 ? box.left : box.right) + o.right;
        r.bottom = o.bottom == 0 ? box.bottom : (o.bottom > 0 ? box.top : box.bottom) + o.bottom;
    }
    gfx::HFONT font = gfx::CreateFontIndirectW(&m_info->font);
    gfx::HGDIOBJ old = gfx::SelectObject(dc, font);
    gfx::SetBkMode(dc, gfx::TRANSPARENT);
    uint32_t c = m_info->colors.empty() ? 0 : m_info->colors[0];
    gfx::SetTextColor(dc, gfx::Rgb(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)));
    gfx::DrawTextW(dc, m_info->text, &r, m_info->format);
    gfx::SelectObject(dc, old);
    gfx::DeleteObject(font);
    graphics->ReleaseHdc(dc);
}

HRESULT CxActiveControl::IsInSelf(VARIANT* point)
{
    m_owner.Check();
    if (m_box.IsEmpty())
        return S_FALSE;
    if (!m_host)
        return S_OK;
    auto packed = uint32_t(point ? point->uintVal : 0);
    int x = int16_t(packed & 0xFFFF), y = int16_t(packed >> 16);
    CxRect drawn = DrawnBox();
    if (!MarkRect(drawn).ContainsPoint(x, y))
        return S_FALSE;
    if (!m_hoverTimer) {
        m_current = &m_markHover;
        m_hoverTimer = ui::SetTimer(0, kHoverTimerId, kHoverPeriodMs, CALLBACK_Hover);
        if (m_hoverTimer)
            g_hovering[m_hoverTimer] = this;
        Repaint(drawn);
    } else {
        ui::SetCursor(ui::LoadCursor(ui::IDC_HAND));
    }
    return S_OK;
}

void CxActiveControl::HoverTick()
{
    m_owner.Check();
    if (m_box.IsEmpty() || !m_host)
        return;
    CxAncestor* control = m_host->GetControl();
    ui::POINT at;
    ui::GetCursorPos(&at);
    if (control)
        ui::ScreenToClient(control->GetHostWindow(), &at);
    CxRect drawn = DrawnBox();
    if (MarkRect(drawn).ContainsPoint(at.x, at.y))
        return;
    m_current = &m_mark;
    StopHover();
    Repaint(drawn);
}

void CxActiveControl::AnimationStep(uint32_t elapsed, std::map<CxAncestor*, CxInvalidRegion>& regions)
{
    m_owner.Check();
    CxAncestor* control = m_host ? m_host->GetControl() : nullptr;
    if (!control || !ui::IsWindowVisible(control->GetHostWindow()) || m_box.IsEmpty() || !m_picture.IsLoaded())
        return;
    m_elapsed += elapsed;
    if (m_elapsed < std::max(m_picture.GetFrameDelay(), kMinFrameStepMs))
        return;
    CxRect drawn = DrawnBox();
    m_box.Clear(); // stepped again only after the edit drew it again
    m_elapsed = 0;
    m_picture.AdvanceFrame(false);
    regions[control].Add(drawn);
}

HRESULT CxActiveControl::SetOleControl(VARIANT* given)
{
    m_owner.Check();
    if (!given || given->vt != VT_BYREF)
        return S_OK;
    auto* control = static_cast<CxAncestor*>(given->byref);
    if (control != m_hosted.get()) {
        m_hosted.reset(control);
        if (m_host) {
            ui::RECT view;
            m_host->GetViewRect(&view);
            CxRect rect;
            rect.FromRect(view);
            Repaint(rect);
        }
    }
    if (m_hosted)
        m_hosted->SetAnchors(kHostedAnchors);
    return S_OK;
}

HRESULT CxActiveControl::HandleMessage(VARIANT* message)
{
    m_owner.Check();
    // The record comes by address only in these two kinds; other bits are no address.
    const ui::MSG* record = nullptr;
    if (message && message->vt == VT_UINT)
        record = reinterpret_cast<const ui::MSG*>(message->uintVal);
    else if (message && message->vt == VT_BYREF)
        record = static_cast<const ui::MSG*>(message->byref);
    if (!m_hosted || !record)
        return S_FALSE;
    HRESULT result = S_FALSE;
    ui::LRESULT answer = 0;
    int x = int16_t(record->lParam & 0xFFFF), y = int16_t((record->lParam >> 16) & 0xFFFF);
    switch (record->message) {
    case ui::WM_MOUSEMOVE:
        if (m_hosted->GetRect().ContainsPoint(x, y))
            result = HRESULT(m_hosted->HandleMessage(record->message, record->wParam, record->lParam, &answer));
        else
            m_hosted->HandleMessage(ui::WM_MOUSELEAVE, 0, 0, &answer);
        if (m_host)
            m_host->SetCaptureOwner(CaptureId(), true);
        return result;
    case ui::WM_RBUTTONDOWN:
        return S_OK;
    case ui::WM_MOUSELEAVE:
        m_hosted->HandleMessage(ui::WM_MOUSELEAVE, 0, 0, &answer);
        return S_FALSE;
    case ui::WM_RBUTTONUP:
        result = S_OK;
        if (m_host)
            m_host->OnNotify(kRightButtonNotify, const_cast<wchar_t*>(m_shortKey.c_str()), 0);
        break;
    default:
        break;
    }
    int consumed = m_hosted->HandleMessage(record->message, record->wParam, record->lParam, &answer);
    if (result == S_FALSE && consumed == 1)
        result = S_OK;
    return result;
}

HRESULT CxActiveControl::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, uint32_t*)
{
    uint32_t count = params ? params->cArgs : 0;
    auto arg = [&](uint32_t i) -> VARIANT* { return &params->rgvarg[count - 1 - i]; }; // last argument first
    auto needs = [&](uint32_t n) { return count == n && params->rgvarg; };
    auto text = [&](uint32_t i) { return arg(i)->vt == VT_BSTR ? arg(i)->bstrVal : nullptr; };
    switch (id) {
    case 1: return needs(1) ? LoadFromFile(text(0)) : DISP_E_BADPARAMCOUNT;
    case 2: return needs(3) ? LoadFromResource(arg(0)->uintVal, arg(1)->lVal, text(2)) : DISP_E_BADPARAMCOUNT;
    case 3: return needs(3) ? LoadFromMemory(arg(0)->uintVal, arg(1)->lVal, text(2)) : DISP_E_BADPARAMCOUNT;
    case 5: return needs(1) ? SetShortKey(text(0)) : DISP_E_BADPARAMCOUNT;
    case 9: return needs(1) ? SetCallBack(arg(0)->uintVal) : DISP_E_BADPARAMCOUNT;
    case 11: return needs(1) ? SetNeedZoomIn(arg(0)->lVal) : DISP_E_BADPARAMCOUNT;
    case 12: return needs(1) ? ReSize(arg(0)) : DISP_E_BADPARAMCOUNT;
    case 13: return needs(1) ? SetMarginsSize(arg(0)) : DISP_E_BADPARAMCOUNT;
    case 14: return needs(1) ? IsInSelf(arg(0)) : DISP_E_BADPARAMCOUNT;
    case 17: return needs(1) ? GetData(arg(0)) : DISP_E_BADPARAMCOUNT;
    case 18: return needs(1) ? SetData(arg(0)) : DISP_E_BADPARAMCOUNT;
    case 19: return needs(1) ? SetToolTip(text(0)) : DISP_E_BADPARAMCOUNT;
    case 21: return needs(1) ? SetUserData(arg(0)->ulVal) : DISP_E_BADPARAMCOUNT;
    case 22: return needs(2) ? LoadFromHBitMap(arg(0)->uintVal, text(1)) : DISP_E_BADPARAMCOUNT;
    case 23: return needs(1) ? SetTextForDrag(text(0)) : DISP_E_BADPARAMCOUNT;
    case 25: return needs(1) ? SetExOleInfo(arg(0)) : DISP_E_BADPARAMCOUNT;
    case 26: return needs(1) ? GetExOleInfo(arg(0)) : DISP_E_BADPARAMCOUNT;
    case 27: return needs(1) ? SetOleControl(arg(0)) : DISP_E_BADPARAMCOUNT;
    case 28: return needs(1) ? HandleMessage(arg(0)) : DISP_E_BADPARAMCOUNT;
    case 29: return needs(1) ? SetNeedFrame(arg(0)->lVal) : DISP_E_BADPARAMCOUNT;
    case 30: return needs(2) ? SetAdjust(arg(0)->lVal, arg(1)->lVal) : DISP_E_BADPARAMCOUNT;
    case 31: return needs(1) ? DrawOleControl(arg(0)->uintVal) : DISP_E_BADPARAMCOUNT;
    case 32: return ResetUpdateRect(0);
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

} // namespace

namespace UiLib {

void SetObjectMarkImages(int normalId, int hoverId)
{
    g_markId = normalId;
    g_markHoverId = hoverId;
}

uintptr_t ActiveControlAnimationTimer() { return g_animationTimer; }

void ActiveControlAnimationTick()
{
    uint64_t now = sys::TickCount64();
    uint32_t elapsed = g_haveLastTick ? uint32_t(now - g_lastTick) : 0;
    g_lastTick = now;
    g_haveLastTick = true;
    std::map<CxAncestor*, CxInvalidRegion> regions;
    for (CxActiveControl* control : std::vector<CxActiveControl*>(g_animated.begin(), g_animated.end()))
        control->AnimationStep(elapsed, regions);
    for (auto& [control, region] : regions)
        control->RepaintRgn(&region);
    sys::SleepMs(10);
}

void ActiveControlHoverTick(uintptr_t timerId)
{
    auto it = g_hovering.find(timerId);
    if (it != g_hovering.end())
        it->second->HoverTick();
}

HRESULT CreateActiveControl(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    sys::ComPtr<CxActiveControl> control(new CxActiveControl());
    return control->QueryInterface(iid, out);
}

} // namespace UiLib
