/*
 * Keeps a control's wanted place and turns it into a rectangle inside its parent's. SetLayoutRect
 * and SetAnchors store their input and mark the layout dirty; Layout and UpdateRect see the mark,
 * let CalcRect work out the edges, store the result with SetRect and clear the mark. CalcRect asks
 * for the natural size through MeasureRect, which subclasses can override. A new dirty mark also
 * invalidates the parent, unless the caller asks for quiet or something up the tree is hidden.
 */
#include "uilib/paint/ctrl_position.h"

#include "uilib/paint/ancestor.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/wnd_context.h"

CxRect CxCtrlPosition::Scaled(const CxRect& rect, bool scale)
{
    if (!scale)
        return rect;
    return CxRect(UiLib::ScaleByDpi(rect.left), UiLib::ScaleByDpi(rect.top), UiLib::ScaleByDpi(rect.right),
                  UiLib::ScaleByDpi(rect.bottom), true);
}

CxPoint CxCtrlPosition::Scaled(const CxPoint& point, bool scale)
{
    if (!scale)
        return point;
    return CxPoint(UiLib::ScaleByDpi(point.x), UiLib::ScaleByDpi(point.y));
}

CxCtrlPosition* CxCtrlPosition::PositionOf(CxAncestor* control) { return control; }
const CxCtrlPosition* CxCtrlPosition::PositionOf(const CxAncestor* control) { return control; }

void CxCtrlPosition::SetLayoutRect(const CxRect& rect, bool scale)
{
    // Compared before scaling, so a repeated scaled call stores again.
    if (rect == m_layoutRect)
        return;
    m_layoutRect = Scaled(rect, scale);
    SetPositioned(UiLib::HasOriginOrAnchor(m_layoutRect, static_cast<uint32_t>(m_anchors)));
    SetLayoutDirty(true, false);
}

void CxCtrlPosition::SetAnchors(int flags)
{
    m_anchors = flags;
    // The flag depends on the rectangle and the anchors together, so both setters work it out
    // again.
    SetPositioned(UiLib::HasOriginOrAnchor(m_layoutRect, static_cast<uint32_t>(m_anchors)));
    SetLayoutDirty(true, false);
}

void CxCtrlPosition::SetOffset(const CxRect& offset, bool scale)
{
    CxRect value = Scaled(offset, scale);
    // Compared after scaling, so repeating the same call changes nothing.
    if (value == m_offset)
        return;
    m_offset = value;
    MarkParentDirty(true);
}

const CxRect& CxCtrlPosition::UpdateRect(const CxRect& parent)
{
    if (NeedsLayout()) {
        CxRect r;
        CalcRect(this, parent, r, false);
        // CalcRect works on stored values that were scaled when set, so scaling here would apply
        // twice.
        SetRect(r, false);
        SetLayoutDirty(false, false);
    }
    return GetRect();
}

const CxRect& CxCtrlPosition::Layout(const CxRect& parent)
{
    if (NeedsLayout())
        UpdateRect(parent);
    return GetRect();
}

void CxCtrlPosition::MeasureRect(const CxRect& parent, CxRect& out, bool apply)
{
    if (!apply) {
        out = m_rect;
        return;
    }
    out = parent;
    out.right = out.left + m_rect.Width();
    out.bottom = out.top + m_rect.Height();
    SetRect(out, false);
}

int CxCtrlPosition::GetLayoutWidth() const { return std::max(m_rect.Width(), m_fixedSize.x); }

int CxCtrlPosition::GetLayoutHeight(const CxRect&) const { return std::max(m_rect.Height(), m_fixedSize.y); }

void CxCtrlPosition::Resize(int width, int height)
{
    int w = UiLib::ScaleByDpi(width);
    int h = UiLib::ScaleByDpi(height);
    m_fixedSize = CxPoint(w, h);
    m_rect.right = m_rect.left + w;
    m_rect.bottom = m_rect.top + h;
}

void CxCtrlPosition::SetLayoutDirty(bool dirty, bool quiet)
{
    // Repeated marks stop here, so a series of setter calls refreshes the parent once until
    // UpdateRect clears the flag.
    if (m_layoutDirty == dirty)
        return;
    m_layoutDirty = dirty;
    if (!quiet && dirty && IsVisibleInTree())
        RefreshParent();
}

bool CxCtrlPosition::IsLayoutDirty() const
{
    if (m_layoutDirty)
        return true;
    CxWndContext* context = GetWndContext();
    return context && context->IsRelayoutAll();
}

bool CxCtrlPosition::NeedsLayout() const
{
    if (IsLayoutDirty())
        return true;
    // Asked again because IsLayoutDirty is virtual and an override may leave the context out.
    CxWndContext* context = GetWndContext();
    return context && context->IsRelayoutAll();
}

void CxCtrlPosition::RefreshParent()
{
    if (m_parent)
        PositionOf(m_parent)->Invalidate();
}

void CxCtrlPosition::MarkParentDirty(bool quiet)
{
    if (m_parent)
        PositionOf(m_parent)->SetLayoutDirty(true, quiet);
    else
        SetLayoutDirty(true, quiet);
}

bool CxCtrlPosition::IsVisibleInTree() const
{
    for (const CxCtrlPosition* p = this; p; p = p->m_parent ? PositionOf(p->m_parent) : nullptr) {
        if (!p->IsVisible())
            return false;
    }
    return true;
}

void CxCtrlPosition::CalcRect(CxCtrlPosition* position, const CxRect& parent, CxRect& out, bool measure)
{
    if (!position)
        return;
    const CxRect& L = position->m_layoutRect;
    const CxRect& M = position->m_margins;
    const CxPoint& X = position->m_maxSize;
    const CxPoint& F = position->m_fixedSize;
    const int A = position->m_anchors;
    const CxRect& O = position->m_offset;

    // The offset moves the left and top of the area but not its right and bottom, so a control
    // placed from the left and stretched to the right gets narrower with a positive offset.
    CxRect P = parent;
    if (O.left != 0)
        P.left += O.left;
    if (O.top != 0)
        P.top += O.top;

    out = position->m_rect;

    out.top = L.top >= 0 ? P.top + L.top + M.top : P.bottom + L.top;

    // Centring uses GetLayoutWidth because the right edge is not known yet: a width of 200 in a
    // parent from 0 to 800 gives left = 300, plus L.left and M.left.
    if (A & kAnchorCenterH)
        out.left = P.left + (P.Width() - position->GetLayoutWidth()) / 2 + L.left + M.left;
    else if (L.left >= 0)
        out.left = P.left + L.left + M.left;
    else
        out.left = P.right + L.left + M.left;

    // A fixed width wins over stretching, and stretching over L.right. With a parent from 0 to
    // 800, L.right = 110 puts the edge at 110, and L.right = -20 with a right margin of 5 puts it
    // at 775.
    if (F.x != 0) {
        out.right = out.left + F.x;
    } else if (A & kAnchorStretchRight) {
        out.right = P.right - M.right;
    } else if (L.right == 0) {
        CxRect tmp;
        position->MeasureRect(parent, tmp, measure);
        out.right = out.left + tmp.Width();
    } else if (L.right > 0) {
        out.right = P.left + L.right;
    } else {
        out.right = P.right + L.right - M.right;
    }

    if (F.y != 0) {
        out.bottom = out.top + F.y;
    } else if (A & kAnchorStretchBottom) {
        out.bottom = P.bottom - M.bottom;
    } else if (L.bottom == 0) {
        // The width is settled by now, so the control is measured in that width with practically
        // no height limit; a height that depends on the width needs this order.
        CxRect q = out;
        q.bottom = q.top + kLayoutUnlimited;
        CxRect tmp;
        position->MeasureRect(q, tmp, measure);
        out.bottom = out.top + tmp.Height();
    } else if (L.bottom > 0) {
        out.bottom = P.top + L.bottom;
    } else {
        out.bottom = P.bottom + L.bottom;
    }

    if (out.Width() > X.x)
        out.right = out.left + X.x;
    if (out.Height() > X.y)
        out.bottom = out.top + X.y;

    // Done after the height limit so that the final height is centred. This replaces the top found
    // above: height 100 and top margin 20 in a parent from 0 to 600 give 20 + 480 / 2 = 260.
    if (A & kAnchorCenterV) {
        int h = out.Height();
        out.top = P.top + M.top + (P.Height() - M.top - h) / 2;
        out.bottom = out.top + h;
    }
}
