/*
 * Paints a label's background, state image, border, text and overlays, and measures the text
 * through the same drawing routines so that size and picture agree. Painting markup also fills the
 * link table, which the mouse handlers search afterwards, so links become clickable only once they
 * have been painted. The sizing methods keep the left and top edges and store the result through
 * SetRect. The drawing surface's font and colour are borrowed, and put back after use.
 */
#include "uilib/controls/static_text.h"

#include "uilib/base/dpi.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/text_draw.h"
#include "uilib/paint/text_fit.h"
#include "uilib/paint/wnd_context.h"

#include "platform/gfx/screen_dc.h"
#include "platform/ui/input.h"

#include <algorithm>

namespace {

// Large enough that text is not broken or cut at the edge of the measuring box.
constexpr int kMeasureExtent = 100000;

gfx::Rect ToGfx(const CxRect& r) { return gfx::Rect { r.left, r.top, r.right, r.bottom }; }

CxPoint PointOf(ui::LPARAM lParam)
{
    auto bits = static_cast<uintptr_t>(lParam);
    return CxPoint(static_cast<int16_t>(ui::LoWord(bits)), static_cast<int16_t>(ui::HiWord(bits)));
}

} // namespace

int CxStatic::Create(ui::HWND window, const CxRect& rect, int)
{
    CheckOwnerThread();
    SetRect(rect, true);
    SetLayoutRect(CxRect(rect.left, rect.top, 0, 0), true);
    CxAncestor::Attach(window, GetWndContext());
    // A rectangle such as (10, 10, 0, 0) gives only a place; the size then comes from the state
    // images.
    if (rect.right == 0 && rect.bottom == 0)
        SizeToImages();
    return 0;
}

// Width and height are maximised separately: images of 20x10 and 12x16 give 20x16 before DPI
// scaling. With no loaded image the rectangle becomes empty.
void CxStatic::SizeToImages()
{
    CheckOwnerThread();
    int w = 0, h = 0;
    for (int i = 0; i < 4; ++i) {
        CxUiImage* image = GetStateImage(i);
        if (!image || !image->IsLoaded())
            continue;
        int iw = 0, ih = 0;
        image->GetSize(&iw, &ih);
        w = std::max(w, iw);
        h = std::max(h, ih);
    }
    const CxRect& r = GetRect();
    // The sizes are scaled already, hence the false: SetRect must not scale them again.
    SetRect(CxRect(r.left, r.top, r.left + UiLib::ScaleByDpi(w), r.top + UiLib::ScaleByDpi(h), true), false);
}

void CxStatic::SetText(const std::wstring& text, bool fit)
{
    CheckOwnerThread();
    // With fit set, the same text is still measured again, since the font or the size limits may
    // have changed since.
    if (text == m_text.texts[0] && !fit)
        return;
    m_text.texts[0] = text;
    if (fit)
        SizeToText();
    Invalidate();
}

// Returns a zero size for an empty text or a null surface. The surface's default font is replaced
// for the measurement and restored before returning.
CxSize CxStatic::MeasureText(CxGraphics* g)
{
    const std::wstring& text = m_text.texts[0];
    if (!g || text.empty())
        return {};
    gfx::LogFont oldFont = g->DefaultFont();
    g->DefaultFont() = *GetFont();
    gfx::Rect box { 0, 0, kMeasureExtent, kMeasureExtent };
    // DT_CALCRECT makes the text routines adjust the box instead of drawing, so the result is read
    // from box.
    const uint32_t flags = static_cast<uint32_t>(m_format) | gfx::DT_CALCRECT;
    CxWndContext* context = GetWndContext();
    if (GetOptionFlag())
        UiLib::DrawMarkupText(g, &m_text, context, &box, text, nullptr, nullptr, flags, GetShadowFlag(), nullptr);
    else if (GetSimpleTextFlag() && UiLib::IsPlainTextFormat(flags))
        UiLib::DrawTextSimple(g, m_text.colors[0], &box, text, flags, nullptr);
    else
        UiLib::LayoutText(g, &m_text, context, &box, text, nullptr, flags, GetShadowFlag(), nullptr);
    g->DefaultFont() = oldFont;
    return CxSize(box.right - box.left, box.bottom - box.top);
}

void CxStatic::SizeToText()
{
    CheckOwnerThread();
    CxWndContext* context = GetWndContext();
    CxD3DContext* d3d = context && context->IsUseD3D() ? context->GetD3DContext() : nullptr;
    CxSize size;
    // Measures on the device the window paints with: a D3D surface that is never presented when
    // there is one, else the screen DC.
    if (d3d && d3d->GetDevice()) {
        CxGraphics g(static_cast<gfx::Image*>(nullptr), CxRect(0, 0, kMeasureExtent, kMeasureExtent));
        g.AttachD3D(d3d);
        g.SetPresent(false);
        size = MeasureText(&g);
    } else {
        // The inner block destroys the CxGraphics before its DC is released.
        gfx::HDC dc = gfx::GetDC(0);
        {
            CxGraphics g(dc, CxRect(0, 0, kMeasureExtent, kMeasureExtent));
            size = MeasureText(&g);
        }
        gfx::ReleaseDC(0, dc);
    }
    CxRect r = GetRect();
    // The maximum is applied last and wins over the minimum. With limits 50 and 200, a text 230
    // wide gives 200 and one 30 wide gives 50.
    int width = std::min(std::max(GetMinSize().x, size.cx), GetMaxSize().x);
    r.right = r.left + width;
    // Two lines measuring 32 give a height of 38. A one-line label keeps a height it already has,
    // so its vertical centring stays in place.
    if (m_text.texts[0].find(L'\n') != std::wstring::npos)
        r.bottom = r.top + size.cy + kStaticLinesExtra;
    else if (r.Height() == 0)
        r.bottom = r.top + size.cy;
    SetRect(r, false);
}

void CxStatic::Paint(CxGraphics* g, const CxRect& parent, const CxRect& dirty, int)
{
    CheckOwnerThread();
    if (!g || !IsVisibleInTree())
        return;
    CxWndContext* context = GetWndContext();
    // As a button does: a label inside a row (a title bar's caption) follows its parent.
    const CxRect& R = UpdateRect(parent);
    CxRect limited;
    if (!UiLib::PaintClipRect(context, &R, &limited, UiLib::PaintIsFlagSet(context)))
        return;
    // Only the overlap of the visible part and the dirty rectangle is painted; an empty overlap
    // ends the paint before any state is touched.
    CxRect area(std::max(limited.left, dirty.left), std::max(limited.top, dirty.top), std::min(limited.right, dirty.right),
                std::min(limited.bottom, dirty.bottom));
    if (area.left >= area.right || area.top >= area.bottom)
        return;
    CxGraphicsClip clip(g);
    clip.SetClip(ToGfx(area), ToGfx(area), 0, 0, false);
    DrawBackground(g, 0, GetState());
    DrawStateImage(g, GetState());
    DrawBorder(g, R);
    const std::wstring& text = m_text.texts[0];
    if (!text.empty()) {
        // The offset moves the text alone; background, border and clip stay with the control's
        // rectangle.
        CxRect t = R;
        t.Offset(m_offsetX, m_offsetY);
        gfx::Rect box = ToGfx(t);
        CxArgb oldColour = g->Brush().GetColor();
        gfx::LogFont oldFont = g->DefaultFont();
        g->Brush().SetColor(m_text.colors[0]);
        g->DefaultFont() = *GetFont();
        const uint32_t format = static_cast<uint32_t>(m_format);
        if (GetOptionFlag() && IsAttached()) {
            // Old areas are wiped first, so an entry that this paint does not fill cannot keep an
            // earlier link.
            for (StLinkArea& link : m_links)
                link = {};
            // The count goes in as the table's capacity and comes back as the number of links. The
            // clamp keeps LinkAt inside the array.
            m_linkCount = kLinkAreaCapacity;
            UiLib::DrawMarkupText(g, &m_text, context, &box, text, m_links, &m_linkCount, format, GetShadowFlag(), nullptr);
            m_linkCount = std::clamp(m_linkCount, 0, kLinkAreaCapacity);
        } else {
            // The simple routine is passed over when an end ellipsis is asked for; the full layout
            // draws that text.
            const bool simple = GetSimpleTextFlag() && UiLib::IsPlainTextFormat(format) && !(format & gfx::DT_END_ELLIPSIS);
            UiLib::StTextFit fit = FitControlText(g, box, text, format, simple);
            // A fitted text brings its own flags, so the two have to be switched together.
            const std::wstring& shown = fit.Fitted() ? fit.text : text;
            const uint32_t drawn = fit.Fitted() ? fit.flags : format;
            if (simple)
                UiLib::DrawTextSimple(g, m_text.colors[0], &box, shown, drawn, nullptr);
            else
                UiLib::LayoutText(g, &m_text, context, &box, shown, nullptr, drawn, GetShadowFlag(), nullptr);
        }
        g->Brush().SetColor(oldColour);
        g->DefaultFont() = oldFont;
    }
    DrawOverlays(g, GetState(), FirstOverlay());
}

// The first match wins where areas overlap; -1 means no link.
int CxStatic::LinkAt(CxPoint p) const
{
    for (int i = 0; i < m_linkCount; ++i)
        if (m_links[i].rect.ContainsPoint(p.x, p.y))
            return i;
    return -1;
}

// Returns 1 only over a link, leaving other presses unhandled. OnMouseMove shares it to show the
// hand while hovering.
int CxStatic::OnLButtonDown(ui::WPARAM, ui::LPARAM lParam, ui::LRESULT*)
{
    CheckOwnerThread();
    if (LinkAt(PointOf(lParam)) < 0)
        return 0;
    ui::SetCursor(ui::LoadCursor(ui::IDC_HAND));
    return 1;
}

int CxStatic::OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    return OnLButtonDown(wParam, lParam, result);
}

int CxStatic::OnLButtonUp(ui::WPARAM, ui::LPARAM lParam, ui::LRESULT*)
{
    CheckOwnerThread();
    int link = LinkAt(PointOf(lParam));
    if (link < 0)
        return 0;
    ui::SetCursor(ui::LoadCursor(ui::IDC_HAND));
    // The callback takes its link by value, so it may change the label without altering its
    // argument. The release counts as handled even with no callback set.
    if (m_linkCallback)
        m_linkCallback(m_links[link]);
    return 1;
}
