/*
 * Sizing, shape and border of a window that draws its own frame. Grip rectangles are computed from
 * the client size and stored, and hit tests read only that stored list, so a new size counts only
 * after a rebuild. Region and border follow flags and colours that can be set before a window
 * exists.
 */
#include "uilib/paint/corner.h"

#include "uilib/paint/paint_context.h"

#include "platform/gfx/gdi.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

void CxCorner::SetResizable(bool resizable)
{
    // The flag is kept even without a window; the style bit then waits for a later call.
    m_resizable = resizable;
    ui::HWND hwnd = GetHwnd();
    if (!hwnd || !ui::IsWindow(hwnd))
        return;
    intptr_t style = ui::GetWindowLong(hwnd, ui::GWL_STYLE);
    intptr_t wanted = resizable ? style | ui::WS_THICKFRAME : style & ~static_cast<intptr_t>(ui::WS_THICKFRAME);
    if (wanted != style)
        ui::SetWindowLong(hwnd, ui::GWL_STYLE, wanted);
}

void CxCorner::SetRoundCorner(bool round)
{
    m_roundCorner = round;
    ui::HWND hwnd = GetHwnd();
    if (!round && hwnd && ui::IsWindow(hwnd))
        ui::SetWindowRgn(hwnd, nullptr, true);
}

void CxCorner::SetGripInsets(const CxRect& insets)
{
    m_gripInsets = insets;
    RebuildGrips();
}

void CxCorner::RebuildGrips()
{
    m_grips.clear();
    ui::HWND hwnd = GetHwnd();
    ui::RECT client {};
    if (hwnd)
        ui::GetClientRect(hwnd, &client);
    // Insets pull the grips inwards. With none and a 200 by 100 client, the top band spans x 10 to
    // 190 and y -5 to 5, so half of it lies outside the client area.
    CxRect R(client.left + m_gripInsets.left, client.top + m_gripInsets.top, client.right - m_gripInsets.right,
             client.bottom - m_gripInsets.bottom);
    const int c = kGripCorner, b = kGripBand;
    m_grips = {
        { CxRect(R.left, R.top, R.left + c, R.top + c), ui::HTTOPLEFT },
        { CxRect(R.right - c, R.top, R.right, R.top + c), ui::HTTOPRIGHT },
        { CxRect(R.left, R.bottom - c, R.left + c, R.bottom), ui::HTBOTTOMLEFT },
        { CxRect(R.right - c, R.bottom - c, R.right, R.bottom), ui::HTBOTTOMRIGHT },
        { CxRect(R.left + c, R.top - b, R.right - c, R.top + b), ui::HTTOP },
        { CxRect(R.left - b, R.top + c, R.left + b, R.bottom - c), ui::HTLEFT },
        { CxRect(R.right - b, R.top + c, R.right + b, R.bottom - c), ui::HTRIGHT },
        { CxRect(R.left + c, R.bottom - b, R.right - c, R.bottom + b), ui::HTBOTTOM },
    };
}

int CxCorner::HitTest(ui::POINT client) const
{
    // Corners come first in the list and win where grips overlap: 15 wide without insets, both top
    // corners cover x 5 to 10 and the left one answers.
    for (const StGripArea& g : m_grips)
        if (g.rect.ContainsPoint(client.x, client.y))
            return g.code;
    return 0;
}

void CxCorner::ApplyWindowRegion(ui::HWND window, const ui::RECT* rect)
{
    if (!m_roundCorner || !window)
        return;
    ui::RECT r {};
    if (rect)
        r = *rect;
    else
        ui::GetClientRect(window, &r);
    std::vector<ui::RECT> rects;
    if (ui::IsZoomed(window) || ui::IsIconic(window)) {
        rects.push_back(r);
    } else {
        const int l = r.left, t = r.top, rr = r.right, b = r.bottom;
        // A 100 by 50 rectangle at the origin gives (2,0), (98,0), (100,2), (100,47), (97,50),
        // (3,50), (0,47), (0,2) and back to the start.
        const gfx::Point path[] = { { l + 2, t }, { rr - 2, t }, { rr, t + 2 }, { rr, b - 3 }, { rr - 3, b },
                                    { l + 3, b }, { l, b - 3 }, { l, t + 2 }, { l + 2, t } };
        gfx::HRGN region = gfx::CreatePolygonRgn(path, static_cast<int>(std::size(path)));
        if (!region)
            return;
        for (const gfx::Rect& band : region->Rects())
            rects.push_back(ui::RECT { band.left, band.top, band.right, band.bottom });
        gfx::DeleteObject(region);
    }
    ui::SetWindowRgn(window, &rects, true);
}

void CxCorner::DrawBorder(CxGraphics* g, const CxRect& rect)
{
    CxArgb colour(m_borderColor);
    if (!g || !m_drawBorder || colour.GetA() == 0)
        return;
    // Without Direct3D or Direct2D the line is darkened and alpha kept: a channel of 175 becomes
    // 92.
    if (!g->IsD3D() && !g->IsD2D())
        colour = CxArgb(colour.GetA(), static_cast<uint8_t>(colour.GetR() / 1.9), static_cast<uint8_t>(colour.GetG() / 1.9),
                        static_cast<uint8_t>(colour.GetB() / 1.9));
    UiDrawRectOutline(g, gfx::Rect { rect.left, rect.top, rect.right, rect.bottom }, colour, m_roundCorner ? 3 : 0, 1, true);
}

ui::LRESULT CxCorner::OnNcCalcSize(ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (wParam && lParam) {
        auto* p = reinterpret_cast<StNcCalcSizeParams*>(lParam);
        // rects[0] stays as proposed, so the client area covers the whole window. Both values are
        // read before either write, because rects[1] is source and target; on entry it holds the
        // old window rectangle, despite the local names.
        ui::RECT oldWindow = p->rects[0], oldClient = p->rects[1];
        p->rects[1] = oldWindow;
        p->rects[2] = oldClient;
    }
    return 1;
}
