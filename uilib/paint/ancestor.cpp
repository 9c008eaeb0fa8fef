/*
 * Keeps the state, focus, tooltip, border, edge lines and images of a windowless control and turns
 * the messages of its host window into changes of them. Attach gives the control a window and a
 * CxWndContext; HandleMessage then sends each message to a virtual handler, and a change that
 * shows ends in Invalidate or RefreshParent, which ask the context for a repaint. The context also
 * holds the hover control, the focus control and the window's tool tip, so steps that need it must
 * run before Detach or the destructor clears the pointer. Event handlers and timers live outside
 * the control, registered under its address, and must be removed before it dies.
 */
#include "uilib/paint/ancestor.h"

#include "uilib/paint/ctrl_events.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"
#include "uilib/paint/tool_tip.h"
#include "uilib/paint/wnd_context.h"
#include "uilib/paint/wnd_interface.h"

#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <algorithm>

// Defined here because the header only forward-declares CxUiImage, and the unique_ptr needs the
// complete type to delete it.
StImageSlot::StImageSlot() = default;
StImageSlot::~StImageSlot() = default;

namespace {

// A tooltip text that shows no card but still makes ShowToolTip return true, so a hover counts as
// handled.
constexpr const wchar_t* kToolTipIgnore = L"IgNore";

} // namespace

CxAncestor::CxAncestor()
    : m_font(gfx::SystemIconTitleFont())
{
    // By the Windows font convention a negative height means character height, not cell height: 9
    // points are 12 pixels at 96 DPI, stored as -12.
    m_font.height = -UiLib::PointsToPixels(9);
}

void CxAncestor::SetFontSize(int points) { m_font.height = -UiLib::PointsToPixels(points); }

// OnHide must come first, while m_wndContext is still set, because closing the tooltip and
// ForgetControl both go through it. A virtual call in a destructor stays at this class, so an
// override of OnHide in a derived control does not run here. The event bus and the timers would
// otherwise keep a pointer to a dead control.
CxAncestor::~CxAncestor()
{
    OnHide();
    m_wndContext = nullptr;
    FreeImages();
    ClearOverlays();
    CxCtrlEventBus::Instance().RemoveControl(this);
    UiLib::UnregisterControlTimers(this);
}

// Reached through IGifFlushImpl, the interface under which LoadSlot passes this control to
// StartAnimation. A hidden control asks for no repaint.
void CxAncestor::FlushFrame()
{
    if (IsVisibleInTree())
        Invalidate();
}

void CxAncestor::OnHide()
{
    CloseToolTip();
    UiLib::ForgetControl(m_wndContext, this);
}

// Timer and destroy messages come before the IsAttached test, so a hidden control still gets its
// ticks and its teardown. The rest need a host window and visibility in the tree; otherwise the
// answer is 0 and no handler runs.
int CxAncestor::HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    switch (msg) {
    case ui::WM_TIMER:
        return OnTimer(wParam, lParam, result);
    case ui::WM_DESTROY:
        return OnDestroy(wParam, lParam, result);
    default:
        break;
    }
    if (!IsAttached())
        return 0;
    switch (msg) {
    case ui::WM_LBUTTONDOWN:
        return OnLButtonDown(wParam, lParam, result);
    case ui::WM_LBUTTONDBLCLK:
        return OnLButtonDblClk(wParam, lParam, result);
    case ui::WM_LBUTTONUP:
        return OnLButtonUp(wParam, lParam, result);
    case ui::WM_RBUTTONDOWN:
        return OnRButtonDown(wParam, lParam, result);
    case ui::WM_RBUTTONUP:
        return OnRButtonUp(wParam, lParam, result);
    case ui::WM_MOUSEMOVE:
        return OnMouseMove(wParam, lParam, result);
    case ui::WM_MOUSELEAVE:
        return OnMouseLeave(wParam, lParam, result);
    case ui::WM_MOUSEHOVER:
        return OnMouseHover(wParam, lParam, result);
    case ui::WM_MOUSEWHEEL:
        return OnMouseWheel(wParam, lParam, result);
    case ui::WM_SETCURSOR:
        return OnSetCursor(wParam, lParam, result);
    default:
        return 0;
    }
}

void CxAncestor::Paint(CxGraphics*, const CxRect&, const CxRect&, int) {}

// Runs one Paint off screen for its effects on the control, then returns the rectangle the control
// has afterwards. The surface reaches from the origin to right and bottom because Paint draws at
// window coordinates: a rectangle 10,20,110,60 gets 110 by 60 pixels. The lower bound of 1 covers
// an empty rectangle.
CxRect CxAncestor::PrePaint(const CxRect& rect)
{
    CheckOwnerThread();
    // A scratch surface the size of the rectangle stands for the memory DC.
    gfx::SurfacePtr scratch = gfx::Surface::Create(std::max(1, rect.right), std::max(1, rect.bottom));
    gfx::HDC dc = gfx::CreateSurfaceDC(scratch);
    if (!dc)
        return GetRect();
    bool visible = IsVisibleInTree();
    {
        // The inner block destroys the graphics before DeleteDC removes the DC it draws on.
        // StoreVisible is used instead of SetVisible to avoid its notices and repaints.
        CxGraphics graphics(dc, rect);
        StoreVisible(true);
        Paint(&graphics, rect, rect, 0);
        StoreVisible(visible);
    }
    gfx::DeleteDC(dc);
    return GetRect();
}

// Only stores the rectangle; the parent window is not used, and the control receives no mouse
// input until Attach gives it a host.
int CxAncestor::Create(ui::HWND, const CxRect& rect, int)
{
    SetRect(rect, true);
    return 0;
}

// Goes through the virtual rectangle form, so a class that overrides that one is reached from here
// too.
int CxAncestor::Create(ui::HWND parent, int left, int top, int right, int bottom, bool scaled, int extra)
{
    return Create(parent, CxRect(left, top, right, bottom, scaled), extra);
}

int CxAncestor::OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    // Must be read before MouseEnterLeave and ResetState, which both put the state back to normal.
    // The parent gets the leave only if this control was active and the hover control lies outside
    // the parent.
    bool wasActive = IsActiveState();
    MouseEnterLeave(false);
    CloseToolTip();
    ResetState();
    CxAncestor* parent = GetParent();
    if (parent && m_wndContext && wasActive && !UiLib::IsSelfOrAncestor(parent, m_wndContext->GetHoverControl()))
        parent->OnMouseLeave(wParam, lParam, result);
    return 0;
}

// Ends the tie to the window but does not delete the object; font, texts and edge lines stay. The
// images go here, not in Detach, so a control that is merely detached keeps them.
int CxAncestor::OnDestroy(ui::WPARAM, ui::LPARAM, ui::LRESULT*)
{
    CheckOwnerThread();
    FreeImages();
    Detach();
    SetId(0);
    m_hostWindow = 0;
    return 0;
}

// A result of 1 means the hover was taken, not that a card is up; see ShowToolTip.
int CxAncestor::OnMouseHover(ui::WPARAM, ui::LPARAM, ui::LRESULT*) { return ShowToolTip(true) ? 1 : 0; }

// Mode 0 adds bits, 1 removes them, 2 replaces the whole value, and other modes change nothing.
// From the initial 1, adding 4 gives 5, and removing 1 then leaves 4.
void CxAncestor::ModifyStyle(int bits, int mode)
{
    CheckOwnerThread();
    switch (mode) {
    case 0:
        m_styleBits |= bits;
        break;
    case 1:
        m_styleBits &= ~bits;
        break;
    case 2:
        m_styleBits = bits;
        break;
    default:
        break;
    }
}

void CxAncestor::Attach(ui::HWND hostWindow, CxWndContext* context)
{
    // From here the control belongs to its window's thread.
    if (hostWindow) {
        // A window thread of 0 falls back to the calling thread. With a null host, as in Detach,
        // the earlier binding stays.
        uint32_t windowThread = ui::GetWindowThreadId(hostWindow);
        m_ownerThread.Bind(windowThread ? windowThread : sys::CurrentThreadId());
    }
    // A card of the old window's tool tip would stay up for a control it no longer has.
    if (context != m_wndContext)
        CloseToolTip();
    m_hostWindow = hostWindow;
    m_wndContext = context;
}

// The order matters: the sink goes first so that later steps cannot notify the owner, then
// KillFocus and ForgetControl run while parent and context are still known. Attach(0, nullptr) and
// SetParent(nullptr) cut those links only afterwards. The second clearing of the sink catches one
// set during the virtual calls between. Event handlers go too, so a control that is attached again
// must call Listen anew.
void CxAncestor::Detach()
{
    CheckOwnerThread();
    m_notifySink = nullptr;
    CloseToolTip();
    KillFocus();
    UiLib::ForgetControl(m_wndContext, this);
    SetChildrenParent(nullptr);
    Attach(0, nullptr);
    SetParent(nullptr);
    m_notifySink = nullptr;
    CxCtrlEventBus::Instance().RemoveControl(this);
}

// The second argument is not used here, so a disabled control is still hit. A null point gives
// null.
CxAncestor* CxAncestor::HitTest(const ui::POINT* point, int)
{
    if (!point || !IsVisibleInTree())
        return nullptr;
    return GetRect().ContainsPoint(point->x, point->y) ? this : nullptr;
}

// An empty name matches a control that was never named, so callers should not search for one.
CxAncestor* CxAncestor::FindByName(const std::wstring& name, int) { return name == m_name ? this : nullptr; }

CxAncestor* CxAncestor::FindById(int id) { return id == GetId() ? this : nullptr; }

namespace {

// The Windows focus step of SetFocus and SetFocusState.
void TakeWindowFocus(ui::HWND host)
{
    if (!host)
        return;
    ui::HWND focus = ui::GetFocus();
    // When a child window of the host has the focus, it is first taken away altogether and then
    // given to the host. If the host already has it, neither branch runs.
    if (focus && focus != host && ui::IsChild(host, focus)) {
        ui::SetFocus(0);
        ui::SetFocus(host);
    } else if (focus != host) {
        ui::SetFocus(host);
    }
}

} // namespace

// The host window takes the Windows focus even when the control is not focusable; only the
// control's own focus, the context's record and the parent's notice depend on m_focusable.
void CxAncestor::SetFocus()
{
    CheckOwnerThread();
    TakeWindowFocus(m_hostWindow);
    if (!m_focusable)
        return;
    m_focused = true;
    if (m_wndContext)
        m_wndContext->SetFocusControl(this);
    if (CxAncestor* parent = GetParent())
        parent->OnChildFocus(this);
    if (IsVisibleInTree())
        Invalidate();
}

// Unlike SetFocus, this does not register the control with the context; it sets the flag and tells
// the parent of a gain only. A control that is not focusable can still have its flag cleared.
void CxAncestor::SetFocusState(bool focused)
{
    CheckOwnerThread();
    TakeWindowFocus(m_hostWindow);
    if (!m_focusable && focused)
        return;
    if (focused) {
        if (CxAncestor* parent = GetParent())
            parent->OnChildFocus(this);
    }
    m_focused = focused;
    if (IsVisibleInTree())
        Invalidate();
}

bool CxAncestor::KillFocus()
{
    CheckOwnerThread();
    m_focused = false;
    if (CxAncestor* parent = GetParent())
        parent->OnChildKillFocus(this);
    if (m_wndContext)
        m_wndContext->ClearFocusIf(this);
    ResetState();
    if (IsVisibleInTree())
        Invalidate();
    // Read again after the callbacks, so the result is false unless one of them gave the focus
    // back.
    return m_focused;
}

// Disabled survives a reset; otherwise a mouse leave or a lost focus would enable the control
// again.
void CxAncestor::ResetState()
{
    CheckOwnerThread();
    if (m_state != kStateDisabled)
        m_state = kStateNormal;
}

bool CxAncestor::SetSelected(bool selected)
{
    CheckOwnerThread();
    m_selected = selected;
    if (IsVisibleInTree())
        Invalidate();
    return m_selected;
}

// Without a context there is nothing to defer to, so the answer is true.
bool CxAncestor::IsDirectInvalidate() const { return !m_wndContext || !m_wndContext->IsDeferringInvalidate(); }

void CxAncestor::RepaintRgn(const CxInvalidRegion* region)
{
    CheckOwnerThread();
    if (m_wndContext)
        m_wndContext->InvalidateRgn(region);
}

void CxAncestor::RepaintRect(const CxRect& rect)
{
    CheckOwnerThread();
    if (m_wndContext)
        m_wndContext->InvalidateRect(&rect);
}

// SetVisible calls this after storing the flag. OnHide makes the context forget this control
// alone; ForgetSubtree is for its descendants, whose own OnHide is not called by SetVisible.
void CxAncestor::OnNotify(int code, bool value)
{
    CheckOwnerThread();
    if (code == kNotifyVisibility && !value) {
        CloseToolTip();
        if (m_wndContext)
            m_wndContext->ForgetSubtree(this);
    }
}

void CxAncestor::Listen(const std::string& event, std::function<void(CxAncestor*)> handler)
{
    CheckOwnerThread();
    CxCtrlEventBus::Instance().Listen(this, event, std::move(handler));
}

void CxAncestor::Listen(const std::string& event, std::function<void()> handler)
{
    CheckOwnerThread();
    CxCtrlEventBus::Instance().Listen(this, event, std::move(handler));
}

void CxAncestor::Unlisten(const std::string& event)
{
    CheckOwnerThread();
    CxCtrlEventBus::Instance().Unlisten(this, event);
}

void CxAncestor::SetBorder(uint32_t color, bool smooth)
{
    m_borderColor = color;
    m_borderSmooth = smooth;
    if (IsVisibleInTree())
        Invalidate();
}

// A null pointer or a disabled control changes nothing, yet the result is still true. No repaint
// is requested, so the caller must ask for one. Setting 3 here locks the state until
// SetEnabled(true).
bool CxAncestor::SetState(const int* state)
{
    CheckOwnerThread();
    if (state && *state != m_state && m_state != kStateDisabled)
        m_state = *state;
    return true;
}

// Marks this control and then the nearest ancestor that is still clean, and stops there. With a
// dirty parent and a clean grandparent, the grandparent is marked and Redraw is not called. Redraw
// comes only when there is no clean ancestor, which includes a control without a parent.
void CxAncestor::MarkLayoutDirty()
{
    CheckOwnerThread();
    SetLayoutDirty(true, false);
    for (CxAncestor* a = GetParent(); a; a = a->GetParent()) {
        if (!a->IsLayoutDirty()) {
            a->SetLayoutDirty(true, false);
            return;
        }
    }
    if (m_wndContext)
        m_wndContext->Redraw();
}

void CxAncestor::MarkLayoutDirtyAndRefresh()
{
    CheckOwnerThread();
    SetLayoutDirty(true, false);
    RefreshParent();
}

// Does not test visibility; callers in this class check IsVisibleInTree first where a hidden
// control should stay quiet.
void CxAncestor::Invalidate()
{
    CheckOwnerThread();
    if (m_wndContext) {
        CxRect r = GetRect();
        m_wndContext->InvalidateRect(&r);
    }
}

// Repaints the parent, not the control, so that what lies behind a hidden control is drawn again.
// A control without a parent redraws the window.
void CxAncestor::RefreshParent()
{
    CheckOwnerThread();
    if (CxAncestor* parent = GetParent())
        parent->Invalidate();
    else if (m_wndContext)
        m_wndContext->Redraw();
}

void CxAncestor::SetVisible(bool visible)
{
    CheckOwnerThread();
    // Compares the control's own flag, whereas the tests below ask about the whole tree. Showing a
    // control under a hidden parent therefore stores true but still runs OnHide and skips the
    // layout marks.
    if (visible == IsVisible())
        return;
    StoreVisible(visible);
    if (!IsVisibleInTree())
        OnHide();
    if (IsVisibleInTree()) {
        // A newly shown control needs a layout, and so does what holds it: the parent, or the host
        // when there is no parent.
        SetLayoutDirty(true, false);
        if (CxAncestor* parent = GetParent())
            parent->SetLayoutDirty(true, false);
        else
            UiLib::HostSetFlag(m_wndContext, true);
    }
    OnNotify(kNotifyVisibility, visible);
    RefreshParent();
}

void CxAncestor::SetEnabled(bool enabled)
{
    CheckOwnerThread();
    int target = enabled ? kStateNormal : kStateDisabled;
    // Enabling acts only on a disabled control, so a hot or pressed one keeps its state. Disabling
    // overwrites the state: hot (1) becomes 3, and enabling again gives 0, not 1.
    if (enabled ? m_state != kStateDisabled : m_state == kStateDisabled)
        return;
    m_state = target;
    if (IsVisibleInTree())
        Invalidate();
}

// One disabled ancestor disables everything below it, although the states of the controls below
// stay as they are.
bool CxAncestor::IsEnabledInTree() const
{
    for (const CxAncestor* c = this; c; c = c->GetParent()) {
        if (c->m_state == kStateDisabled)
            return false;
    }
    return true;
}

// Includes visibility, so HandleMessage gives a hidden control no mouse input even while it has a
// host window.
bool CxAncestor::IsAttached() const { return m_hostWindow != 0 && IsVisibleInTree(); }

// Leaves entry 4, the focus colour, alone; SetStateColor sets that one.
void CxAncestor::SetStateColors(uint32_t normal, uint32_t hot, uint32_t pressed, uint32_t disabled)
{
    m_stateColors[0] = normal;
    m_stateColors[1] = hot;
    m_stateColors[2] = pressed;
    m_stateColors[3] = disabled;
    if (IsVisibleInTree())
        Invalidate();
}

// An index outside 0 to 4 is ignored. No repaint is requested, unlike in SetStateColors.
void CxAncestor::SetStateColor(int index, uint32_t color)
{
    if (index >= 0 && index < 5)
        m_stateColors[index] = color;
}

// Shape 0 is a rectangle, 1 and 2 are rounded, 3 and 4 are ellipses, and other values draw no
// border. A radius of 0 lets DrawBorder derive one. The caller must request the repaint.
void CxAncestor::SetBorderStyle(int shape, int radius, bool smooth)
{
    m_borderShape = shape;
    m_borderRadius = radius;
    m_borderSmooth = smooth;
}

void CxAncestor::SetBorderEllipse(float a, float b)
{
    m_ellipseA = a;
    m_ellipseB = b;
    if (IsVisibleInTree())
        Invalidate();
}

// Takes unscaled values and stores scaled ones: 10 becomes 15 at 150 percent. Passing back the
// result of GetImagePlacement would scale it a second time.
void CxAncestor::SetImagePlacement(const CxRect& placement)
{
    m_imagePlacement = CxRect(UiLib::ScaleByDpi(placement.left), UiLib::ScaleByDpi(placement.top),
                              UiLib::ScaleByDpi(placement.right), UiLib::ScaleByDpi(placement.bottom), true);
}

void CxAncestor::AddOverlay(int mask, int side, uint32_t color, bool skip, int width)
{
    // The fields follow the order of StEdgeLine, not that of the parameters. The control owns the
    // line until ClearOverlays.
    auto* line = new StEdgeLine { mask, width, color, skip, side, nullptr };
    // Walking the address of each link lets an empty list need no special case. Appending keeps
    // the drawing order, so a later line lies over an earlier one.
    StEdgeLine** tail = &m_overlays;
    while (*tail)
        tail = &(*tail)->next;
    *tail = line;
}

void CxAncestor::ClearOverlays()
{
    while (m_overlays) {
        // The link must be read before the delete. Pointers obtained from FirstOverlay are invalid
        // afterwards.
        StEdgeLine* next = m_overlays->next;
        delete m_overlays;
        m_overlays = next;
    }
}

bool CxAncestor::IsOverlayDrawn(const StEdgeLine& line, int stateIndex) const
{
    // Turns the state index into its mask bit. Mask 6 means hot and pressed: index 1 gives bit 2
    // and matches, index 0 gives bit 1 and does not. Index 4 has no bit, so no line is drawn for
    // it.
    static constexpr int kMaskOf[] = { 1, 2, 4, 8 };
    if (stateIndex < 0 || stateIndex > 3 || !(line.stateMask & kMaskOf[stateIndex]))
        return false;
    if (line.skipAtParentEdge && GetParent()) {
        const CxRect& own = GetRect();
        const CxRect& parent = GetParent()->GetRect();
        // A line is skipped only when its own side has exactly the parent's coordinate; a gap of
        // one pixel keeps it.
        bool flush = (line.side == 0 && own.left == parent.left) || (line.side == 1 && own.top == parent.top)
            || (line.side == 2 && own.right == parent.right) || (line.side == 3 && own.bottom == parent.bottom);
        if (flush)
            return false;
    }
    return (line.color >> 24) != 0;
}

// The same text returns early. Otherwise the tool tip is told at once, so a card that is already
// up need not wait for the next hover.
void CxAncestor::SetToolTip(const std::wstring& text)
{
    if (text == m_toolTipText)
        return;
    m_toolTipText = text;
    if (CxToolTip* tip = m_wndContext ? m_wndContext->FindToolTip() : nullptr)
        tip->SetText(this, text);
}

// The result says whether the control has a tooltip to answer for, not whether a card appeared: a
// failed Show still returns true. The ignore text is not eligible but returns true as well, even
// on a disabled control.
bool CxAncestor::ShowToolTip(bool show)
{
    CheckOwnerThread();
    const std::wstring& shown = GetShownToolTip();
    bool eligible = IsEnabledInTree() && !shown.empty() && shown != kToolTipIgnore;
    if (!show) {
        CloseToolTip();
        return eligible || m_toolTipText == kToolTipIgnore;
    }
    // A control whose card is already up does not start it again.
    if (eligible && !GetToolTipWnd()) {
        // The host window's one tool tip; a context without one shows nothing.
        CxToolTip* tip = m_wndContext ? m_wndContext->GetToolTip() : nullptr;
        if (!tip || !tip->Show(this, m_hostWindow, shown))
            return eligible;
    }
    return eligible || m_toolTipText == kToolTipIgnore;
}

CxPoPupMenu* CxAncestor::GetToolTipWnd() const
{
    CxToolTip* tip = m_wndContext ? m_wndContext->FindToolTip() : nullptr;
    return tip ? tip->CardOf(this) : nullptr;
}

void CxAncestor::CloseToolTip()
{
    if (CxToolTip* tip = m_wndContext ? m_wndContext->FindToolTip() : nullptr)
        tip->Hide(this);
}

// The low 16 bits pass through unchanged and the high 16 bits are a distance scaled by DPI. At 150
// percent 0x00080002 becomes 0x000C0002, since 8 becomes 12. GetContentPlacement returns the
// scaled value, which must not be fed back in.
void CxAncestor::SetContentPlacement(uint32_t packed)
{
    uint32_t distance = static_cast<uint32_t>(UiLib::ScaleByDpi(static_cast<int>(packed >> 16))) & 0xFFFF;
    m_contentPlacement = (packed & 0xFFFF) | (distance << 16);
}

// Without a sink the result is 0, which a caller cannot tell from a sink that returned 0. The info
// is a local, so changes the sink makes to its fields are lost; answers travel through the result
// or through data.
int CxAncestor::NotifyOwner(int code, void* data, int value)
{
    CheckOwnerThread();
    if (!m_notifySink)
        return 0;
    StCtrlNotifyInfo info { code, data, value };
    return m_notifySink->OnCtrlNotify(this, info);
}

void CxAncestor::MouseEnterLeave(bool enter)
{
    CheckOwnerThread();
    if (enter) {
        // Only a normal control becomes hot, and the climb to the parents ends at the first one
        // that is not normal. An ancestor that is already hot thus gets no second enter event.
        if (m_state != kStateNormal)
            return;
        m_state = kStateHot;
        // The hot look shows only once drawn: nothing else repaints a layered
        // window, where a frame is made on request only.
        if (IsVisibleInTree())
            Invalidate();
        CxCtrlEventBus::Instance().Fire(this, kEventMouseEnter);
        if (CxAncestor* parent = GetParent())
            parent->MouseEnterLeave(true);
        return;
    }
    if (!IsActiveState())
        return;
    if (m_state != kStateDisabled) {
        m_state = kStateNormal;
        if (IsVisibleInTree())
            Invalidate();
    }
    CxCtrlEventBus::Instance().Fire(this, kEventMouseLeave);
    // Tested after Fire because a leave handler may have detached the control.
    if (!m_wndContext)
        return;
    // The context must already hold the new hover control. When the mouse goes from one child to
    // its sibling, the shared parent contains the new one and stays hot; with the old value the
    // climb would stop at the first parent.
    CxAncestor* hover = m_wndContext->GetHoverControl();
    for (CxAncestor* a = GetParent(); a; a = a->GetParent()) {
        if (UiLib::IsSelfOrAncestor(a, hover))
            break;
        // This call climbs by itself too, but ancestors already reset return at once and fire no
        // second event. The loop still matters for getting past an inactive ancestor, which
        // returns without climbing.
        a->MouseEnterLeave(false);
    }
}

// The alpha of colour 4 is the switch: a focused, pressed control paints as 4 with colour
// 0xFF0000FF, and as 2 when the colour is 0. Focus and selection win over every other state,
// disabled included.
int CxAncestor::PaintStateIndex(int stateIndex) const
{
    if ((m_focused || m_selected) && (m_stateColors[4] >> 24) != 0)
        return 4;
    return stateIndex;
}

void CxAncestor::DrawBorder(CxGraphics* graphics, const CxRect& rect)
{
    if (!graphics || (m_borderColor >> 24) == 0)
        return;
    CxArgb colour(m_borderColor);
    gfx::Rect r { rect.left, rect.top, rect.right, rect.bottom };
    float pen = static_cast<float>(UiLib::ScaleByDpi(1));
    switch (m_borderShape) {
    case 0:
        UiDrawRectOutline(graphics, r, colour, 0, 1, m_borderSmooth);
        break;
    case 1:
    case 2: {
        int radius = m_borderRadius;
        // A radius of 0 is derived from the size. For 100 by 40, shape 1 takes the height, 40, and
        // shape 2 a fifth of the shorter side, 8.
        if (radius == 0)
            radius = m_borderShape == 1 ? rect.Height() : std::min(rect.Width(), rect.Height()) / 5;
        UiDrawRoundRectOutline(graphics, static_cast<float>(rect.left), static_cast<float>(rect.top),
                               static_cast<float>(rect.Width()), static_cast<float>(rect.Height()),
                               static_cast<float>(radius), colour, pen, 0, m_borderSmooth);
        break;
    }
    case 3:
    case 4:
        UiDrawEllipseOutline(graphics, r, colour, pen, m_ellipseA, m_ellipseB, 0);
        break;
    default:
        break;
    }
}

// The list may start at any line the caller passes, but positions come from this control's
// rectangle.
void CxAncestor::DrawOverlays(CxGraphics* graphics, int stateIndex, const StEdgeLine* first)
{
    if (!graphics)
        return;
    bool d3d = m_wndContext && m_wndContext->IsUseD3D();
    const CxRect& rc = GetRect();
    for (const StEdgeLine* line = first; line; line = line->next) {
        if (!IsOverlayDrawn(*line, stateIndex))
            continue;
        // Right and bottom lines are moved inward by this much. With width 3 and a right edge at
        // 110, the line lies at 108 under D3D, where half the width is rounded up, and at 107
        // otherwise.
        int offset = d3d ? (line->width + 1) / 2 : line->width;
        int x1 = rc.left, y1 = rc.top, x2 = rc.left, y2 = rc.bottom;
        switch (line->side) {
        case 0:
            y1 = d3d ? rc.top - offset : rc.top;
            break;
        case 1:
            x2 = rc.right;
            y2 = rc.top;
            break;
        case 2:
            x1 = x2 = rc.right - offset;
            break;
        case 3:
            y1 = y2 = rc.bottom - offset;
            x2 = rc.right;
            break;
        default:
            // Continues the loop over the lines, so an unknown side is left out and the rest are
            // still drawn.
            continue;
        }
        UiDrawLine(graphics, CxArgb(line->color), x1, y1, x2, y2, static_cast<float>(line->width));
    }
}

void CxAncestor::FreeImages()
{
    for (auto& slot : m_images)
        slot.reset();
}

// An existing slot and its image object are reused, so margins survive a successful reload. A
// failed load frees the whole slot, with the old picture and the margins, and pointers from
// GetStateImage then dangle. Animation starts only after the load has succeeded. Repainting is
// left to the callers.
template <class Load>
bool CxAncestor::LoadSlot(int index, bool animate, Load load)
{
    if (index < 0 || index > 4)
        return false;
    if (!m_images[index])
        m_images[index] = std::make_unique<StImageSlot>();
    StImageSlot& slot = *m_images[index];
    if (!slot.image)
        slot.image = std::make_unique<CxUiImage>();
    if (!load(*slot.image)) {
        m_images[index].reset();
        return false;
    }
    if (animate)
        slot.image->StartAnimation(this);
    return true;
}

// Each slot is loaded on its own: a failure empties that slot and the others go on. One repaint
// follows at the end, and slot 4 is not touched.
void CxAncestor::SetStateImages(int id0, const std::wstring& type0, int id1, const std::wstring& type1, int id2,
                                const std::wstring& type2, int id3, const std::wstring& type3)
{
    const int ids[] = { id0, id1, id2, id3 };
    const std::wstring* types[] = { &type0, &type1, &type2, &type3 };
    for (int i = 0; i < 4; ++i)
        SetStateImageResource(i, ids[i], *types[i], true);
    if (IsVisibleInTree())
        Invalidate();
}

bool CxAncestor::SetStateImageResource(int index, int id, const std::wstring& type, bool animate)
{
    // The range must be checked here as well, because clearing a slot with -1 does not pass
    // through LoadSlot. Clearing returns true.
    if (index < 0 || index > 4)
        return false;
    if (id == -1) {
        m_images[index].reset();
        return true;
    }
    return LoadSlot(index, animate,
                    [&](CxUiImage& image) { return image.LoadResource(sys::kProgramModule, type, id); });
}

bool CxAncestor::SetStateImageFile(int index, const std::wstring& path, bool animate)
{
    return LoadSlot(index, animate, [&](CxUiImage& image) { return image.LoadFile(path); });
}

bool CxAncestor::SetImageFile(const std::wstring& path, bool fit)
{
    bool ok = LoadSlot(0, true, [&](CxUiImage& image) {
        // With fit the loader gets the control's present layout size, so the rectangle should be
        // set first; a later resize does not load the file again.
        return fit ? image.LoadFileSized(path, GetLayoutWidth(), GetLayoutHeight(GetRect())) : image.LoadFile(path);
    });
    // Repaints after a failure too, since slot 0 is then empty and the old picture must go.
    if (IsVisibleInTree())
        Invalidate();
    return ok;
}

bool CxAncestor::SetImageMemory(const uint8_t* data, int size, const std::wstring& key, int)
{
    bool ok = LoadSlot(0, true, [&](CxUiImage& image) { return image.LoadMemory(data, size, key); });
    if (IsVisibleInTree())
        Invalidate();
    return ok;
}

// Margins live in the slot, so they are dropped when no image is loaded there: load first, then
// set them. No repaint is requested.
void CxAncestor::SetStateImageMargins(int index, const CxRect& margins)
{
    if (index >= 0 && index < 5 && m_images[index])
        m_images[index]->margins = margins;
}

// The slot keeps ownership. An empty slot or an index outside 0 to 4 gives null.
CxUiImage* CxAncestor::GetStateImage(int index) const
{
    return index >= 0 && index < 5 && m_images[index] ? m_images[index]->image.get() : nullptr;
}

// Applies only to images loaded at this moment; a value for an empty slot is not remembered, so
// call it after loading. Slot 4 keeps its opacity.
void CxAncestor::SetStateImageAlpha(float a0, float a1, float a2, float a3)
{
    const float alphas[] = { a0, a1, a2, a3 };
    for (int i = 0; i < 4; ++i)
        if (CxUiImage* image = GetStateImage(i))
            image->SetAlpha(alphas[i]);
    if (IsVisibleInTree())
        Invalidate();
}

// As with the opacity, empty slots are passed over and their value is lost.
void CxAncestor::SetStateImagesGray(bool g0, bool g1, bool g2, bool g3)
{
    const bool greys[] = { g0, g1, g2, g3 };
    for (int i = 0; i < 4; ++i)
        if (CxUiImage* image = GetStateImage(i))
            image->SetGray(greys[i]);
    if (IsVisibleInTree())
        Invalidate();
}
