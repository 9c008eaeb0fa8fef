/*
 * Arranges a list item's children in one of three ways: a row that shares the width, a row that
 * flows and may wrap, or a vertical stack. Layout picks the way from orientation and arrange mode,
 * and each way can place the children, measure the space they need, or both. SetRect lays out when
 * the rectangle changed or was dirty, while MeasureRect and GetPreferredHeight ask for
 * measurements. Distances are scaled for DPI when they are set, so the layout code works in
 * pixels.
 */
#include "uilib/controls/tab.h"

#include "uilib/base/dpi.h"

#include <algorithm>

namespace {

// The returned point holds a size: x is the width, y the height.
CxPoint SizeIn(CxAncestor* child, const CxRect& within)
{
    CxRect out;
    CxCtrlPosition::CalcRect(child, within, out, true);
    return CxPoint(out.Width(), out.Height());
}

void SetChildOffset(CxAncestor* child, int x, int y) { child->SetOffset(CxRect(x, y, 0, 0), false); }

} // namespace

void CxTab::SetIndent(int indent) { m_indent = UiLib::ScaleByDpi(indent); }

// The gap between children is kept in left. A negative top or bottom is not a distance to add but
// a switch to another alignment, as FillRow shows.
void CxTab::SetPadding(int gap, int top, int third, int bottom)
{
    m_padding = CxRect(UiLib::ScaleByDpi(gap), UiLib::ScaleByDpi(top), UiLib::ScaleByDpi(third), UiLib::ScaleByDpi(bottom), true);
}

void CxTab::SetSpacing(int start, int end)
{
    m_spacingStart = UiLib::ScaleByDpi(start);
    m_spacingEnd = UiLib::ScaleByDpi(end);
}

// The low word switches wrapping on, the high word is the gap between rows: 0x00080001 wraps with
// a gap of 8 before scaling.
void CxTab::SetWrap(int packed)
{
    m_wrap = (packed & 0xFFFF) != 0;
    m_rowGap = UiLib::ScaleByDpi((packed >> 16) & 0xFFFF);
}

// Positioned children are put at the indent and take no part in the flow; of the rest, only
// visible ones are returned.
std::vector<CxAncestor*> CxTab::Participants()
{
    std::vector<CxAncestor*> out;
    for (int i = 0; i < GetChildCount(); ++i) {
        CxAncestor* c = GetChild(i);
        if (c->IsPositioned())
            SetChildOffset(c, m_indent, 0);
        else if (c->IsVisibleInTree())
            out.push_back(c);
    }
    return out;
}

void CxTab::Layout(const CxRect& area, CxRect* measured, bool apply)
{
    CheckOwnerThread();
    // Without a measured rectangle the call can only mean placing; with one, the children move
    // only if apply is set.
    const bool place = !measured || apply;
    // Measuring starts from the whole area. A mode that leaves an edge alone, as FillRow does with
    // the bottom, therefore reports the area's own edge.
    if (measured)
        *measured = area;
    if (m_orientation == 0 && m_arrangeMode == 0)
        FillRow(area, measured, place);
    else if (m_orientation == 0 && m_arrangeMode == 1)
        FlowRow(area, measured, place);
    else if (m_orientation == 1 && m_arrangeMode == 1)
        Stack(area, measured, place);
}

void CxTab::FillRow(const CxRect& area, CxRect* measured, bool place)
{
    std::vector<CxAncestor*> kids = Participants();
    const int n = static_cast<int>(kids.size());
    if (n == 0)
        return;
    const int gap = m_padding.left;
    // With a width of 320, spacings of 10, three children and a gap of 5, room is 320 - 20 - 10 =
    // 290: a share of 96, remainder 2.
    const int room = area.Width() - m_spacingStart - m_spacingEnd - (n - 1) * gap;
    int share = room / n;
    int remainder = room % n;
    // Children whose limits cut the share leave the pool; the rest share what
    // they gave up or took, until a pass changes nothing.
    std::vector<CxAncestor*> pool = kids;
    for (;;) {
        int collected = 0;
        for (auto it = pool.begin(); it != pool.end();) {
            int mx = (*it)->GetMaxSize().x, mn = (*it)->GetMinSize().x;
            if (mx < share) {
                // Continuing those numbers, a child limited to 50 gives up 46. The other two split
                // 46 + 2, so share becomes 96 + 24 = 120, and 50 + 120 + 120 fills the 290. A
                // minimum above the share makes collected negative and shrinks the others.
                collected += share - mx;
                it = pool.erase(it);
            } else if (mn > share) {
                collected += share - mn;
                it = pool.erase(it);
            } else {
                ++it;
            }
        }
        if (collected == 0 || pool.empty())
            break;
        int total = collected + remainder;
        share += total / static_cast<int>(pool.size());
        remainder = total % static_cast<int>(pool.size());
    }
    share = std::max(share, 0);
    const int layoutHeight = GetLayoutHeight(area);
    int x = area.left + m_spacingStart;
    for (int i = 0; i < n; ++i) {
        CxAncestor* c = kids[static_cast<size_t>(i)];
        int mn = c->GetMinSize().x, mx = c->GetMaxSize().x;
        // The last child takes what is left up to the end spacing, still within its own limits.
        int w = i == n - 1 ? area.right - x - m_spacingEnd : share;
        // std::clamp needs a low bound not above the high one, hence the inner max when a minimum
        // exceeds the maximum.
        w = std::clamp(w, mn, std::max(mn, mx));
        // Leftover pixels are handed out one per child from the start, or taken back one by one
        // when the remainder is negative.
        if (remainder > 0 && w < mx) {
            ++w;
            --remainder;
        } else if (remainder < 0 && w > mn) {
            --w;
            ++remainder;
        }
        int own = c->GetLayoutHeight(area);
        int h = m_padding.top < 0 && m_padding.bottom < 0 ? own : layoutHeight - m_padding.top - m_padding.bottom;
        // A negative top padding hangs the child from the bottom: area.bottom 100, top -8 and a
        // height of 20 give 72, so it ends 8 above the edge.
        int top = m_padding.top < 0 ? area.bottom + m_padding.top - own : area.top + m_padding.top;
        if (place) {
            c->SetRect(CxRect(x, top, x + w, top + h), false);
            SetChildOffset(c, x - area.left, top - area.top);
        }
        x += w + gap;
    }
    // x has run one gap past the last child, so that gap is taken off again.
    if (measured)
        measured->right = std::max(measured->right, x - gap + m_spacingEnd);
}

void CxTab::FlowRow(const CxRect& area, CxRect* measured, bool place)
{
    std::vector<CxAncestor*> kids = Participants();
    if (kids.empty())
        return;
    const int gap = m_padding.left;
    const int x0 = m_fromStart ? area.left + m_spacingStart : area.right - m_spacingEnd;
    int x = x0;
    int y = m_padding.top < 0 ? area.bottom + m_padding.top : area.top + m_padding.top;
    // The height is built up from the children, so it starts at zero rather than at the area's
    // height.
    if (measured)
        measured->bottom = measured->top;
    struct Placed {
        CxAncestor* child;
        int x, y;
    };
    std::vector<Placed> row;
    int rowHeight = 0;
    int step = 0; // the justify step of this pass, from its first justified row
    bool wrapped = false;
    auto justify = [&] {
        if (!m_justify || row.size() < 2)
            return;
        // x already includes the gap after the last child, so it is added back. Three children of
        // 80 with a gap of 10 in a width of 300 leave 300 - 270 + 10 = 40, a step of 20; they move
        // by 0, 20 and 40, and the last ends at 300.
        int space = (m_fromStart ? area.right - x : x - area.left) + gap;
        if (space <= 0)
            return;
        // Later rows reuse the first justified row's step, which keeps equal-width children in
        // columns.
        if (step == 0) {
            int q = space / static_cast<int>(row.size() - 1);
            step = q < 2 ? 1 : q;
        }
        for (size_t i = 0; i < row.size(); ++i)
            row[i].x += (m_fromStart ? 1 : -1) * static_cast<int>(i) * step;
    };
    // The row is emptied even when only measuring, so both kinds of pass wrap alike.
    auto flush = [&] {
        if (place)
            for (const Placed& p : row)
                SetChildOffset(p.child, p.x, p.y);
        row.clear();
    };
    const CxRect& tab = GetRect();
    for (CxAncestor* c : kids) {
        SetChildOffset(c, 0, 0);
        CxRect within = tab;
        (m_fromStart ? within.left : within.right) = x;
        CxPoint size = SizeIn(c, within);
        int w = size.x, h = size.y;
        bool overflow = m_fromStart ? x + w > area.right : x - w < area.left;
        // A child too wide for the area stays in a row of its own; without the empty check it
        // would leave a blank row before it.
        if (m_wrap && !row.empty() && overflow) {
            justify();
            flush();
            wrapped = true;
            x = x0;
            y += m_rowGap + rowHeight;
            rowHeight = 0;
        }
        // With y = 10, tab.bottom = 50 and h = 20, the child starts at 10 + 20 / 2 = 20.
        int top = m_centerVertically ? y + (tab.bottom - y - h) / 2 : y;
        if (m_padding.top < 0)
            top -= h;
        // Filling from the end, x is the child's right edge, so its width is taken off. Offsets
        // are relative to the area.
        row.push_back({ c, (m_fromStart ? x : x - w) - area.left, top - area.top });
        rowHeight = std::max(rowHeight, h);
        if (measured) {
            measured->bottom = std::max(measured->bottom, top + h + m_padding.bottom);
            measured->right = std::max(measured->right, m_fromStart ? x + w : x);
        }
        x += (m_fromStart ? 1 : -1) * (w + gap);
    }
    // The last row is spread only if an earlier one wrapped; a single row stays packed.
    if (wrapped)
        justify();
    flush();
}

void CxTab::Stack(const CxRect& area, CxRect* measured, bool place)
{
    std::vector<CxAncestor*> kids = Participants();
    if (kids.empty())
        return;
    const int x = m_fromStart ? area.left + m_spacingStart : area.right - m_spacingEnd;
    int y = m_padding.top < 0 ? area.bottom + m_padding.top : area.top + m_padding.top;
    for (CxAncestor* c : kids) {
        SetChildOffset(c, 0, 0);
        CxRect within = GetRect();
        (m_fromStart ? within.left : within.right) = x;
        CxPoint size = SizeIn(c, within);
        if (place)
            SetChildOffset(c, (m_fromStart ? x : x - size.x) - area.left, y - area.top);
        if (measured && (GetStyle() & 4))
            measured->right = std::max(measured->right, x + size.x);
        // Both paddings surround each child: with top 4, bottom 6 and a first height of 20, the
        // children start at 4 and 34.
        y += m_padding.top + size.y + m_padding.bottom;
    }
    if (measured && (GetStyle() & 2))
        measured->bottom = y;
}

void CxTab::SetRect(const CxRect& rect, bool scale)
{
    // Comparison and dirty flag must come before the base call, which replaces the rectangle they
    // refer to.
    CxRect stored = CxCtrlPosition::Scaled(rect, scale);
    bool changed = !(stored == GetRect());
    bool dirty = IsLayoutDirty();
    CxListItem::SetRect(rect, scale);
    if (changed || dirty)
        Layout(GetRect(), nullptr, true);
}

void CxTab::MeasureRect(const CxRect& parent, CxRect& out, bool apply)
{
    const int style = GetStyle();
    const CxRect& R = GetRect();
    // Bit 4 takes the width from the children, bit 2 the height; without either, the larger of the
    // current and the fixed size is used.
    if (style & (2 | 4)) {
        CxRect measured;
        Layout(parent, &measured, apply);
        out = R;
        if (style & 4)
            out.right = out.left + measured.Width();
        if (style & 2)
            out.bottom = out.top + measured.Height();
    } else {
        out = CxRect(parent.left, parent.top, parent.left + std::max(R.Width(), GetFixedSize().x),
                     parent.top + std::max(R.Height(), GetFixedSize().y));
    }
    if (out.Width() < GetMinSize().x)
        out.right = out.left + GetMinSize().x;
    if (out.Height() < GetMinSize().y)
        out.bottom = out.top + GetMinSize().y;
    // The base version is called on purpose: CxTab::SetRect could run the layout a second time.
    if (apply)
        CxListItem::SetRect(out, false);
}

int CxTab::GetPreferredHeight(const CxRect& available)
{
    if (!(GetStyle() & (2 | 4)))
        return GetRect().Height();
    CxRect measured;
    // Passing false leaves the children where they are; only the height is wanted.
    Layout(available, &measured, false);
    return measured.Height();
}
