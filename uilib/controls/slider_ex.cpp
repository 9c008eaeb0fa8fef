/*
 * Lays out a button and a slider as two children of one list row and keeps the toggled flag, the
 * button's image set and the slider's enabled state in step. Create has to run first, since it
 * lists the children and anchors the slider; SetRect then centres both vertically. A release over
 * the button reaches SetToggled inside a user-change scope, which is what lets the slider's sink
 * hear of it. Both children are members, so they leave the item list before the row goes away.
 */
#include "uilib/controls/slider_ex.h"

#include "uilib/base/dpi.h"
#include "uilib/paint/wnd_context.h"

#include <cmath>

namespace {

// The casts to int16_t keep the sign: a low word of 0xFFFB is x = -5, not 65531.
CxPoint PointOf(ui::LPARAM lParam)
{
    auto bits = static_cast<uintptr_t>(lParam);
    return CxPoint(static_cast<int16_t>(ui::LoWord(bits)), static_cast<int16_t>(ui::HiWord(bits)));
}

int HalfUp(int space) { return static_cast<int>(std::ceil(space / 2.0)); }

} // namespace

CxSliderEx::CxSliderEx()
{
    m_slider.SetStretchBar(false);
    SetHoverEffect(false);
}

CxSliderEx::~CxSliderEx()
{
    // The children are members: the list item must not delete them.
    ClearItems();
}

int CxSliderEx::Create(ui::HWND parent, const CxRect& rect, int)
{
    CheckOwnerThread();
    CxButton::Create(parent, rect, 0);
    // Clearing first keeps a second Create from listing the two members twice.
    ClearItems();
    AddItem(&m_toggle, true);
    AddItem(&m_slider, true);
    m_slider.SetAnchors(kAnchorStretchRight);
    m_slider.SetImageDrawMode(2);
    m_toggle.SetImageDrawMode(2);
    SetImageDrawMode(2);
    m_slider.CxAncestor::SetImageDrawMode(2);
    return 0;
}

void CxSliderEx::SetToggled(bool toggled)
{
    CheckOwnerThread();
    m_toggled = toggled;
    // Toggled means the slider is off. The sink is told only while a CxSliderUserChange is open,
    // as in OnLButtonUp.
    m_slider.SetEnabledNotify(!toggled);
    ApplyToggleImages();
}

void CxSliderEx::ApplyToggleImages()
{
    const int* ids = m_images[m_toggled ? 1 : 0];
    m_toggle.SetStateImages(ids[0], L"PNG", ids[1], L"PNG", ids[2], L"PNG", ids[3], L"PNG");
}

void CxSliderEx::SetToggleImages(int set, int normal, int hover, int pressed, int disabled)
{
    CheckOwnerThread();
    // Adding 2 lifts a negative remainder into range: -1 gives (-1 + 2) % 2 = 1, and 3 gives 1 as
    // well.
    set = ((set % 2) + 2) % 2;
    int* ids = m_images[set];
    ids[0] = normal;
    ids[1] = hover;
    ids[2] = pressed;
    ids[3] = disabled;
    // The set not on show is only stored; SetToggled applies it later, without resizing the
    // button.
    if (set != (m_toggled ? 1 : 0))
        return;
    ApplyToggleImages();
    m_toggle.SizeFromImages(true);
    SetLayoutDirty(true, false);
}

void CxSliderEx::SetPos(unsigned value)
{
    // The user's drag wins over a value pushed from code.
    if (!m_slider.IsDragging())
        m_slider.SetPos(value);
}

void CxSliderEx::SetBarImage(int id, const std::wstring& type)
{
    m_slider.SetBarImage(id, type);
    m_slider.Invalidate();
}

void CxSliderEx::SetTrackImage(int id, const std::wstring& type)
{
    CheckOwnerThread();
    m_slider.SetStateImages(id, type, -1, L"PNG", -1, L"PNG", -1, L"PNG");
    m_slider.SizeFromImages(false);
    SetLayoutDirty(true, false);
}

void CxSliderEx::SetMargins(const CxRect& margins)
{
    // Scaled once here, so SetRect takes the values as pixels. Nothing is laid out yet: new
    // margins count from the next SetRect that gets past its early return.
    m_margins = CxRect(UiLib::ScaleByDpi(margins.left), UiLib::ScaleByDpi(margins.top), UiLib::ScaleByDpi(margins.right),
                       UiLib::ScaleByDpi(margins.bottom), true);
}

void CxSliderEx::SetChildRect(bool slider, const CxRect& rect)
{
    CxAncestor& child = slider ? static_cast<CxAncestor&>(m_slider) : m_toggle;
    child.SetLayoutRect(rect, true);
}

void CxSliderEx::SetThumbVisible(bool visible) { m_slider.GetThumb()->SetVisible(visible); }

void CxSliderEx::SetId(int id)
{
    CxListItem::SetId(id);
    m_slider.SetId(id);
}

void CxSliderEx::SetRect(const CxRect& rect, bool scale)
{
    // Both flags are read before the base call stores the new rectangle; an unchanged, clean row
    // skips the layout.
    const bool same = Scaled(rect, scale) == GetRect();
    const bool dirty = IsLayoutDirty();
    CxListItem::SetRect(rect, scale);
    if (same && !dirty)
        return;
    CxRedrawLock lock(GetWndContext());
    const int H = GetRect().Height();
    const CxRect b = m_toggle.GetRect();
    const int bw = b.Width(), bh = b.Height(), sh = m_slider.GetRect().Height();
    // Odd space rounds down the page: in a row 40 high, a button 21 high gets top = ceil(19 / 2) =
    // 10.
    const int left = m_margins.left, top = HalfUp(H - bh);
    m_toggle.SetLayoutRect(CxRect(left, top, left + bw, top + bh), false);
    const int sliderTop = HalfUp(H - sh);
    m_slider.SetLayoutRect(CxRect(left + bw + m_margins.right, sliderTop, 0, sliderTop + sh), false);
}

void CxSliderEx::SetLayoutDirty(bool dirty, bool quiet)
{
    CxListItem::SetLayoutDirty(dirty, quiet);
    if (!IsLayoutDirty())
        return;
    if (quiet) {
        m_toggle.SetLayoutDirty(dirty, quiet);
        m_slider.SetLayoutDirty(dirty, quiet);
    } else {
        CxRedrawLock lock(GetWndContext());
        m_toggle.SetLayoutDirty(dirty, quiet);
        m_slider.SetLayoutDirty(dirty, quiet);
    }
}

int CxSliderEx::OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    const CxPoint p = PointOf(lParam);
    if (m_toggle.GetRect().ContainsPoint(p.x, p.y)) {
        // The scope has to stay open across SetToggled, or the sink would not be told.
        CxSliderUserChange user(&m_slider);
        SetToggled(!m_toggled);
        return 0;
    }
    return CxListItem::OnLButtonUp(wParam, lParam, result);
}

int CxSliderEx::OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    int r = CxListItem::OnMouseLeave(wParam, lParam, result);
    if (result)
        *result = 0;
    return r;
}

int CxSliderEx::OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    ClearItems();
    return CxListItem::OnDestroy(wParam, lParam, result);
}

CxAncestor* CxSliderEx::HitTest(const ui::POINT* point, int enabledOnly)
{
    return CxAncestor::HitTest(point, enabledOnly);
}
