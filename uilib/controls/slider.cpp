/*
 * Runs a slider as a button that owns a second button, the thumb, and keeps one unsigned position
 * inside a range. A press on the thumb starts a drag: mouse moves only record a delta, and the
 * control timer turns it into a position. A press elsewhere may jump straight to the clicked
 * point. Both ways end in SetPos, which clamps, marks the layout dirty and tells the sink only
 * while m_userChange is set. The next SetRect then places the thumb from the position, and Paint
 * draws the button, the filled part up to the thumb's centre, and the thumb on top.
 */
#include "uilib/controls/slider.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/wnd_context.h"

#include "platform/sys/resources.h"
#include "platform/ui/messages.h"

#include <algorithm>
#include <cstdlib>

namespace {

CxPoint PointOf(ui::LPARAM lParam)
{
    // The 16-bit halves are sign-extended, because a captured mouse can be left of or above the
    // window: 0xFFFB has to read as -5, not 65531.
    auto bits = static_cast<uintptr_t>(lParam);
    return CxPoint(static_cast<int16_t>(ui::LoWord(bits)), static_cast<int16_t>(ui::HiWord(bits)));
}

gfx::Rect ToGfx(const CxRect& r) { return gfx::Rect { r.left, r.top, r.right, r.bottom }; }

CxRect Intersect(const CxRect& a, const CxRect& b)
{
    // Rectangles that don't meet give an inverted result, such as left 20 and right 10, so callers
    // test it with HasArea before use.
    return CxRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
}

bool HasArea(const CxRect& r) { return r.left < r.right && r.top < r.bottom; }

} // namespace

CxSlider::CxSlider()
{
    m_thumb.SetImageDrawMode(2);
    m_thumb.CxAncestor::SetImageDrawMode(2);
    m_thumb.SetParent(this);
}

CxSlider::~CxSlider()
{
    // Timers and capture are registered under this control's pointer, so both must go before the
    // object does.
    UiLib::UnregisterControlTimers(this);
    if (UiLib::IsCaptureControl(this))
        UiLib::ReleaseCaptureControl(this);
}

int CxSlider::Create(ui::HWND parent, const CxRect& rect, int extra)
{
    CxButton::Create(parent, rect, extra);
    m_thumb.Create(parent, CxRect(), 0);
    m_thumb.SetParent(this);
    return 0;
}

int CxSlider::SetRange(int minimum, int maximum)
{
    // Refused only when both ends are zero or less; the old range then stays in force.
    if (std::max(minimum, maximum) <= 0)
        return 2;
    m_min = static_cast<unsigned>(minimum);
    m_max = static_cast<unsigned>(maximum);
    return 0;
}

int CxSlider::SetRangeU(unsigned minimum, unsigned maximum)
{
    if (minimum == 0 && maximum == 0)
        return 2;
    if (minimum != m_min || maximum != m_max) {
        m_min = minimum;
        m_max = maximum;
    }
    return 0;
}

void CxSlider::SetPos(unsigned value, int)
{
    CheckOwnerThread();
    if (value >= m_max)
        value = m_max;
    else if (value <= m_min)
        value = m_min;
    // An unchanged value stops here, so the sink hears no repeats: with a range of 0 to 100, a
    // first 130 is stored and reported as 100, and a second 130 does nothing.
    if (value == m_pos)
        return;
    // Stored before the sink is called, so a sink that reads the slider back finds the new
    // position.
    m_pos = value;
    SetLayoutDirty(true, false);
    if (m_sink && m_userChange)
        m_sink->OnPosChanged(this, value);
}

void CxSlider::SetEnabledNotify(bool enabled)
{
    // The sink is called before SetEnabled, so it must use the argument and not the slider's
    // current state.
    if (m_userChange && m_sink)
        m_sink->OnEnableChanged(this, enabled);
    SetEnabled(enabled);
}

bool CxSlider::SetBarImage(int id, const std::wstring& type) { return m_bar.LoadResource(sys::kProgramModule, type, id); }

void CxSlider::SetThumbImages(int normal, int hover, int pressed, int disabled)
{
    CheckOwnerThread();
    m_thumb.SetStateImages(normal, L"PNG", hover, L"PNG", pressed, L"PNG", disabled, L"PNG");
    m_thumb.SizeFromImages(true);
    const CxRect t = m_thumb.GetRect();
    CxRect r = GetRect();
    // The slider grows to hold the thumb but never shrinks: 100x10 with a 16x16 thumb becomes
    // 100x16. The rectangle comes from GetRect, so it is passed back with scaling off.
    if (r.Width() < t.Width() || r.Height() < t.Height()) {
        r.right = r.left + std::max(r.Width(), t.Width());
        r.bottom = r.top + std::max(r.Height(), t.Height());
        CxButton::SetRect(r, false);
    }
}

void CxSlider::SetThumbOnHover(bool on)
{
    m_thumbOnHover = on;
    if (on)
        m_thumb.SetVisible(IsHot() && m_thumb.IsHot());
}

bool CxSlider::IsDragging() const { return UiLib::IsCaptureControl(this); }

float CxSlider::Fraction() const
{
    const unsigned range = m_max - m_min;
    return range == 0 ? 0.0f : static_cast<float>(m_pos) / static_cast<float>(range);
}

CxRect CxSlider::ThumbRect()
{
    CxRect r;
    CxCtrlPosition::CalcRect(&m_thumb, GetRect(), r, false);
    return r;
}

// ---- layout ----

void CxSlider::SetRect(const CxRect& rect, bool scale)
{
    // Both flags are read before the base call, which can change them. An unchanged rectangle
    // still places the thumb if the layout was dirty, and that is how a new position from SetPos
    // reaches the screen.
    const bool same = Scaled(rect, scale) == GetRect();
    const bool dirty = IsLayoutDirty();
    CxButton::SetRect(rect, scale);
    if (same && !dirty)
        return;
    PlaceThumb();
}

void CxSlider::PlaceThumb()
{
    if (m_max - m_min == 0)
        return;
    CxRedrawLock lock(GetWndContext());
    const CxRect S = GetRect();
    const CxRect t = m_thumb.GetRect();
    const int W = S.Width(), H = S.Height(), tw = t.Width(), th = t.Height();
    const float f = Fraction();
    // A thumb wider than its slider sits at the start: a negative offset
    // would count from the far edge.
    int x = 0, y = 0;
    // The offset is the fraction of the free length, and a vertical slider counts from the bottom.
    // With length 220, thumb 20 and fraction 0.25, the thumb goes to x = 50 when horizontal and y
    // = 150 when vertical.
    if (m_vertical) {
        x = (W - tw) / 2;
        y = std::max(0, static_cast<int>((1.0f - f) * static_cast<float>(H - th)));
    } else {
        x = std::max(0, static_cast<int>(static_cast<float>(W - tw) * f));
        y = (H - th) / 2;
    }
    x = std::max(0, x);
    y = std::max(0, y);
    CxRect record = m_thumb.GetLayoutRect();
    // A layout record with its own nonzero offset across the track keeps it, and only the offset
    // along the track is replaced. Otherwise the thumb is centred across the track.
    if (!m_vertical && record.top != 0)
        record.left = x;
    else if (m_vertical && record.left != 0)
        record.top = y;
    else
        record = CxRect(x, y, 0, 0);
    m_thumb.SetLayoutRect(record, false);
    // The bar image is resized to end at the thumb's centre: with S.left 10, left margin 4, x 50
    // and thumb width 20 it runs from 14 to 70, so 56 wide.
    if (m_stretchBar && !m_vertical && m_bar.IsLoaded()) {
        const CxRect m = GetImageMargins();
        const int left = S.left + m.left, right = S.left + x + tw / 2;
        const int top = S.top + m.top, bottom = S.bottom - m.bottom;
        if (right > left && bottom > top)
            m_bar.Resize(right - left, bottom - top);
    }
}

void CxSlider::SetLayoutDirty(bool dirty, bool quiet)
{
    CxButton::SetLayoutDirty(dirty, quiet);
    // A call that leaves the slider clean ends here, so only dirtiness is passed down to the
    // thumb.
    if (!IsLayoutDirty())
        return;
    if (quiet) {
        m_thumb.SetLayoutDirty(dirty, quiet);
    } else {
        CxRedrawLock lock(GetWndContext());
        m_thumb.SetLayoutDirty(dirty, quiet);
    }
}

// ---- paint ----

void CxSlider::Paint(CxGraphics* graphics, const CxRect& clip, const CxRect& dirty, int extra)
{
    CheckOwnerThread();
    if (!graphics || (!IsVisibleInTree() && !extra))
        return;
    CxButton::Paint(graphics, clip, dirty, extra);
    const CxRect S = GetRect();
    const CxRect thumb = ThumbRect();
    const int tw = thumb.Width(), th = thumb.Height();
    // A fill colour with a nonzero alpha byte takes precedence over the bar image and also selects
    // which margins apply.
    const bool useColour = (m_fillColor >> 24) != 0;
    const CxRect m = useColour ? GetAuxRect() : GetImageMargins();
    const float f = Fraction();
    const bool thumbShown = m_thumb.IsVisible();
    // F is the filled part: from the left edge to the thumb's centre, or from the thumb's centre
    // down to the bottom. With the thumb hidden, the fraction sets the moving edge instead.
    CxRect F = S;
    F.left += m.left;
    F.top += m.top;
    F.bottom -= std::abs(m.bottom);
    if (m_vertical) {
        F.right -= m.right;
        F.top = thumbShown ? thumb.top + th / 2 : S.top + static_cast<int>(static_cast<float>(S.Height()) * (1.0f - f));
    } else {
        F.right = thumbShown ? thumb.left + tw / 2 : F.left + static_cast<int>(static_cast<float>(S.Width()) * f);
    }
    // T is the whole track inside the margins; F is measured against it to choose the matching
    // slice of the image.
    const CxRect T(S.left + m.left, S.top + m.top, S.right - m.right, S.bottom - std::abs(m.bottom));
    CxRect limit = Intersect(S, dirty);
    if (CxWndContext* context = GetWndContext()) {
        CxRect painted;
        // When no paint rectangle comes back, the limit is emptied and the method returns below
        // without drawing fill or thumb.
        if (UiLib::PaintClipRect(context, &limit, &painted, UiLib::PaintIsFlagSet(context)))
            limit = painted;
        else
            limit = CxRect();
    }
    if (!HasArea(limit))
        return;
    if (HasArea(F)) {
        CxGraphicsClip scope(graphics);
        scope.SetClip(ToGfx(limit), ToGfx(limit), 0, 0, false);
        if (useColour) {
            UiFillRect(graphics, ToGfx(F), CxArgb(m_fillColor));
        } else if (m_bar.IsLoaded() && T.Width() > 0 && T.Height() > 0) {
            int iw = 0, ih = 0;
            m_bar.GetSize(&iw, &ih);
            // The slice is proportional to the fill and taken from the end it touches. A vertical
            // fill 50 high in a track of 200, with an image 100 high, uses the bottom 25 rows,
            // from sy = 75.
            const int sw = F.Width() * iw / T.Width(), sh = F.Height() * ih / T.Height();
            const int sx = F.left == T.left ? 0 : iw - sw;
            const int sy = F.top == T.top ? 0 : ih - sh;
            m_bar.DrawPart(graphics, F.left, F.top, F.Width(), F.Height(), sx, sy, sw, sh);
        }
    }
    CxGraphicsClip scope(graphics);
    scope.SetClip(ToGfx(limit), ToGfx(limit), 0, 0, false);
    m_thumb.Paint(graphics, S, limit, extra);
}

// ---- mouse ----

void CxSlider::JumpTo(CxPoint p)
{
    const CxRect S = GetRect();
    const CxRect t = m_thumb.GetRect();
    // No track to jump along when the thumb fills the slider.
    const int span = m_vertical ? S.Height() - t.Height() : S.Width() - t.Width();
    if (span <= 0)
        return;
    // Half a thumb is taken off so that the thumb's centre lands on the click. With S.left 10,
    // width 220, thumb 20 and a range of 0 to 200, a click at x = 70 gives d = 50 and position 50.
    int d = m_vertical ? S.bottom - p.y - t.Height() / 2 : p.x - t.Width() / 2 - S.left;
    if (d < 1)
        d = 0;
    const float value = static_cast<float>(d) / static_cast<float>(span) * static_cast<float>(m_max - m_min);
    CxSliderUserChange user(this);
    // A click in the last half thumb gives a value above the maximum, which SetPos clamps.
    SetPos(static_cast<unsigned>(static_cast<int64_t>(value)));
}

int CxSlider::OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    if (!IsVisibleInTree())
        return 0;
    CxButton::OnLButtonDown(wParam, lParam, result);
    const CxPoint p = PointOf(lParam);
    if (ThumbRect().ContainsPoint(p.x, p.y)) {
        m_press = p;
        m_dragDelta = 0;
        // The drag is measured from this position and press point, so each delta is a total and
        // rounding errors don't add up.
        m_dragStart = m_pos;
        UiLib::RegisterControlTimer(this, 0, kSliderDragPeriodMs);
        UiLib::SetCaptureControl(this);
        m_thumb.HandleMessage(ui::WM_LBUTTONDOWN, wParam, lParam, result);
    } else if (m_clickToJump) {
        JumpTo(p);
    }
    return 1;
}

int CxSlider::OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    if (!IsVisibleInTree())
        return 0;
    CxButton::OnMouseMove(wParam, lParam, result);
    const CxPoint p = PointOf(lParam);
    const bool capturing = UiLib::IsCaptureControl(this);
    if (capturing) {
        const CxRect S = GetRect(), t = m_thumb.GetRect();
        const int span = m_vertical ? S.Height() - t.Height() : S.Width() - t.Width();
        const int moved = m_vertical ? m_press.y - p.y : p.x - m_press.x;
        // Pixels become range units: 30 pixels over a span of 200 with a range of 1000 give 150.
        // The product is taken in 64 bits so that a large range can't overflow it.
        if (span > 0)
            m_dragDelta = static_cast<int>(static_cast<int64_t>(moved) * static_cast<int64_t>(m_max - m_min) / span);
    }
    if (ThumbRect().ContainsPoint(p.x, p.y))
        m_thumb.HandleMessage(ui::WM_MOUSEMOVE, wParam, lParam, result);
    else if (!capturing && m_thumb.IsHot())
        m_thumb.HandleMessage(ui::WM_MOUSELEAVE, 0, 0, result);
    if (m_thumbOnHover)
        m_thumb.SetVisible(true);
    return 1;
}

int CxSlider::OnTimer(ui::WPARAM, ui::LPARAM, ui::LRESULT*)
{
    // A negative start means no drag is running. Ticks without mouse movement compute the same
    // value again, and SetPos ignores it.
    if (m_dragStart >= 0) {
        int64_t value = m_dragStart + m_dragDelta;
        // Clamped before the unsigned conversion: start 20 and delta -50 give -30, which would
        // otherwise wrap to a huge value and land on the maximum.
        if (value <= 0)
            value = 0;
        CxSliderUserChange user(this);
        SetPos(static_cast<unsigned>(std::min<int64_t>(value, UINT32_MAX)));
    }
    return 1;
}

int CxSlider::OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    // Cleared before the visibility check, so a slider hidden in mid-drag no longer moves on timer
    // ticks.
    m_dragDelta = 0;
    m_dragStart = -1;
    if (!IsVisibleInTree())
        return 0;
    CxButton::OnLButtonUp(wParam, lParam, result);
    UiLib::UnregisterControlTimers(this);
    if (m_thumbOnHover && !IsHot() && !m_thumb.IsHot())
        m_thumb.SetVisible(false);
    if (UiLib::IsCaptureControl(this)) {
        const CxRect t = ThumbRect();
        const int cx = (t.left + t.right) / 2, cy = (t.top + t.bottom) / 2;
        // The thumb gets its button-up at its own centre, because after a drag the pointer may be
        // well outside it.
        const ui::LPARAM centre = ui::MakeLParam(cx, cy);
        m_thumb.HandleMessage(ui::WM_LBUTTONUP, wParam, centre, result);
        UiLib::ReleaseCaptureControl(this);
    }
    return 1;
}

int CxSlider::OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxButton::OnMouseLeave(wParam, lParam, result);
    if (m_thumbOnHover) {
        m_thumb.SetVisible(false);
        m_thumb.OnMouseLeave(0, 0, result);
    }
    // Written last, so it replaces whatever the base or the thumb left in the result.
    if (result)
        *result = 0;
    return 1;
}

int CxSlider::OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxButton::OnDestroy(wParam, lParam, result);
    UiLib::UnregisterControlTimers(this);
    return 0;
}

void CxSlider::OnStateChange(int state) { m_thumb.OnStateChange(state); }

void CxSlider::Attach(ui::HWND hostWindow, CxWndContext* context)
{
    CxButton::Attach(hostWindow, context);
    m_thumb.Attach(hostWindow, context);
    m_thumb.SetParent(this);
    // Registered with each attach: a detach drops a control's handlers.
    if (hostWindow)
        m_thumb.OnMouseLeave([this] {
            // Moving from the thumb onto the rest of the slider keeps it shown; it hides only when
            // neither is hot. Capturing this is sound because the thumb is a member and dies with
            // the slider.
            if (m_thumbOnHover && !IsHot() && !m_thumb.IsHot())
                m_thumb.SetVisible(false);
        });
}

void CxSlider::Detach()
{
    CxButton::Detach();
    m_thumb.Detach();
}
