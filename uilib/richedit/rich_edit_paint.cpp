// The rich edit's paint: bubbles, background, the services' text through the
// surface the back end needs, the caret line, and the objects of a layered
// window, which the services cannot draw there themselves.

#include "uilib/richedit/rich_edit.h"

#include "uilib/paint/d3d_context.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/paint_context.h"
#include "uilib/windows/active_control.h"
#include "uilib/paint/wnd_context.h"

#include "platform/richedit/messages.h"
#include "platform/richedit/text_services.h"

#include <algorithm>

using namespace richedit;

namespace {
// Rectangles that do not meet come out inverted, not zeroed: spans 0 to 40 and 50 to 90 give left
// 50 and right 40. Test the result with IsEmpty before using it.
CxRect Intersect(const CxRect& a, const CxRect& b)
{
    return CxRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom),
                  true);
}

bool IsEmpty(const CxRect& r) { return r.left >= r.right || r.top >= r.bottom; }

} // namespace

// Layers go down back to front: bubbles, background, state image, text with its caret, objects,
// scroll bar. Moving one changes what covers what.
void CxRichEdit::Paint(CxGraphics* graphics, const CxRect& parent, const CxRect& dirty, int extra)
{
    CheckOwnerThread();
    if (extra || !graphics || !IsVisible())
        return;
    // An edit that a container places by its position places itself when painted, as
    // the other controls do; one whose owner sets its rectangle keeps that rectangle.
    if (GetParent() && IsPositioned())
        UpdateRect(parent);
    CxGraphicsClip clip(graphics);
    CxRect area = GetRect();
    CxWndContext* context = GetWndContext();
    if (context) {
        CxRect cut;
        if (!UiLib::PaintClipRect(context, &area, &cut, context->IsLayeredPaint()))
            return;
        // From here the area is what the window's clip and the dirty rectangle share; the bubbles
        // get it too, so they are limited to the same part.
        area = Intersect(cut, dirty);
        if (IsEmpty(area))
            return;
        clip.SetClipRect(area.left, area.top, area.right, area.bottom);
    }
    // The scroll comes before the first drawing step, so bubbles, text and objects of this paint
    // share one scroll position.
    if (m_scrollToBottom)
        ApplyPendingScroll();
    if (m_host) {
        ui::RECT client = GetHostClientRect();
        m_richEx.PaintBubbles(graphics, CxRect(client.left, client.top, client.right, client.bottom, true), area);
    }
    DrawBackground(graphics, 0, GetState());
    DrawStateImage(graphics, GetState());
    // Must run ahead of DrawText: the objects start the text pass with cleared update rectangles,
    // and DrawObjects walks them afterwards.
    ResetObjectUpdateRects();
    DrawText(graphics, dirty);
    DrawObjects(graphics);
    if (m_vScroll.IsVisible())
        m_vScroll.Paint(graphics, GetRect(), dirty, 0);
}

void CxRichEdit::ApplyPendingScroll()
{
    // The bars are laid out first, so the jump to the bottom works with the current layout.
    LayoutScrollBars();
    if (HasServices())
        m_host->GetTextServices()->TxSendMessage(ui::WM_VSCROLL, SB_BOTTOM, 0, nullptr);
    // Cleared even without services: the request is dropped then, not kept for a later paint.
    m_scrollToBottom = false;
}

void CxRichEdit::DrawText(CxGraphics* graphics, const CxRect& dirty)
{
    CxWndContext* context = GetWndContext();
    if (!HasServices() || !context || IsEmpty(Intersect(dirty, GetRect())))
        return;
    if (graphics->IsD2D())
        m_surface.Draw(graphics, m_host, context, m_offscreen);
    else if (context->IsLayeredPaint())
        m_surface.Draw(graphics, m_host, context, m_offscreen);
    else if (gfx::HDC dc = graphics->GetHdc()) {
        // Null bounds make TxDrawInto work out the client rectangle and cut it to the paint clip
        // itself.
        TxDrawInto(m_host, dc, context, nullptr);
        graphics->ReleaseHdc(dc);
    }
    DrawCaret(graphics);
}

void CxRichEdit::DrawCaret(CxGraphics* graphics)
{
    if (!m_caret.shown || !m_caret.enabled)
        return;
    const float x = float(m_caret.position.x), y = float(m_caret.position.y);
    const float bottom = y + float(m_caret.size.cy);
    // A caret of width 0 is still drawn one unit wide.
    const float width = float(std::max<int32_t>(1, m_caret.size.cx));
    if (graphics->IsD3D()) {
        CxD3DContext* d3d = graphics->GetD3DRender();
        gfx::d3d::Line9* line = d3d->GetLine();
        if (!line)
            return;
        gfx::d3d::Viewport viewport;
        d3d->GetDevice()->GetViewport(&viewport);
        // The line's points count from the viewport's origin, so they shift by clip origin minus
        // viewport origin: clip left 100 and viewport x 100 leave x as it is, viewport x 80 adds
        // 20.
        const CxRect& origin = graphics->GetClipRect();
        float dx = float(origin.left) - float(viewport.x), dy = float(origin.top) - float(viewport.y);
        line->SetWidth(float(UiLib::ScaleByDpi(1)));
        line->SetAntialias(true);
        line->Begin();
        gfx::d3d::Vector2 points[2] = { { x + dx, y + dy }, { x + dx, bottom + dy } };
        line->Draw(points, 2, m_caret.color);
        line->End();
        return;
    }
    // The line helper picks Direct2D's line or a GDI+ pen by the context.
    UiDrawLine(graphics, CxArgb(m_caret.color), int(x), int(y), int(x), int(bottom), width);
}

void CxRichEdit::ResetObjectUpdateRects()
{
    if (!IsLayeredHost() || !HasServices())
        return;
    ForEachObject([](IActiveControl* control) { control->ResetUpdateRect(0); });
}

void CxRichEdit::DrawObjects(CxGraphics* graphics)
{
    if (!IsLayeredHost() || !HasServices())
        return;
    // Objects draw themselves, so the clip keeps one that is scrolled partly out of view inside
    // the client rectangle.
    CxGraphicsClip clip(graphics);
    ui::RECT client = GetHostClientRect();
    clip.SetClipRect(client.left, client.top, client.right, client.bottom);
    // The graphics pointer travels as an integer and is meant for this call only.
    ForEachObject([graphics](IActiveControl* control) { control->DrawOleControl(uintptr_t(graphics)); });
}
