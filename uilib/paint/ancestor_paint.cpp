// The control base's background and state image.
#include "uilib/paint/ancestor.h"

#include "uilib/base/dpi.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/state_image.h"
#include "uilib/paint/text_fit.h"

void CxAncestor::SetImageDrawParams(int edge, float from, float to)
{
    // Stored without checks and used only when DrawStateImage passes them on with the draw mode.
    m_imageEdge = edge;
    m_imageFrom = from;
    m_imageTo = to;
}

CxRect CxAncestor::GetImageRect() const
{
    const CxRect& c = GetRect();
    const CxRect& p = m_imagePlacement;
    // Four zeros mean no placement was set, so the image covers the whole control.
    if (p.left == 0 && p.top == 0 && p.right == 0 && p.bottom == 0)
        return c;
    CxRect r = c;
    // A negative left or top counts back from the far edge. In a control from x 100 to 200, left
    // 10 gives 110 and left -30 gives 170.
    r.left = (p.left < 0 ? c.right : c.left) + p.left;
    r.top = (p.top < 0 ? c.bottom : c.top) + p.top;
    // A positive right or bottom counts from the control's near edge, not from r.left or r.top:
    // with the control at 100 to 200, right 40 gives 140, -10 gives 190 and 0 keeps 200.
    r.right = p.right > 0 ? c.left + p.right : p.right < 0 ? c.right + p.right : c.right;
    r.bottom = p.bottom > 0 ? c.top + p.bottom : p.bottom < 0 ? c.bottom + p.bottom : c.bottom;
    return r;
}

void CxAncestor::DrawBackground(CxGraphics* graphics, int, int stateIndex)
{
    if (!graphics)
        return;
    int index = PaintStateIndex(stateIndex);
    // Keeps the index inside the five state colours; anything else paints as state 0.
    if (index < 0 || index > 4)
        index = 0;
    CxRect rect = GetImageRect();
    // A gradient replaces the state colour altogether, so the state index has no effect while
    // stops exist.
    if (m_gradient.Count() > 0) {
        CxGraphicsClip clip(graphics);
        int radius = m_borderRadius;
        // A radius set on the control wins. Otherwise shape 1 takes the full height and shape 2 a
        // fifth of the shorter side, so 100 x 40 gives 40 or 8.
        if (radius == 0 && (m_borderShape == 1 || m_borderShape == 2))
            radius = m_borderShape == 1 ? rect.Height() : std::min(rect.Width(), rect.Height()) / 5;
        clip.SetClipShape(&rect, m_borderShape, radius, UiLib::ScaleByDpi(1));
        UiGradient stops { const_cast<CxArgb*>(m_gradient.Colors()), const_cast<float*>(m_gradient.Positions()), m_gradient.Count() };
        UiFillGradient(graphics, &rect, &stops);
        return;
    }
    CxArgb colour(m_stateColors[index]);
    if (colour.GetA() != 0)
        UiLib::FillShape(graphics, rect, colour, { m_borderShape, m_borderRadius, m_ellipseA, m_ellipseB });
}

void CxAncestor::DrawStateImage(CxGraphics* graphics, int stateIndex)
{
    if (!graphics)
        return;
    const StImageSlot* slot = nullptr;
    // Slot 4 overrides the state while the control is focused or selected. A slot that is empty or
    // not loaded falls through to the state's own image, then to slot 0, then to drawing nothing.
    if ((m_focused || m_selected) && m_images[4] && m_images[4]->image && m_images[4]->image->IsLoaded())
        slot = m_images[4].get();
    else if (stateIndex >= 0 && stateIndex < 4 && m_images[stateIndex] && m_images[stateIndex]->image
        && m_images[stateIndex]->image->IsLoaded())
        slot = m_images[stateIndex].get();
    else if (m_images[0] && m_images[0]->image && m_images[0]->image->IsLoaded())
        slot = m_images[0].get();
    if (!slot)
        return;
    UiLib::DrawImageByMode(graphics, GetImageRect(), slot->image.get(), slot->margins,
        { m_imageDrawMode, m_imageEdge, m_imageFrom, m_imageTo });
}

UiLib::StTextFit CxAncestor::FitControlText(CxGraphics* g, const gfx::Rect& box, const std::wstring& text, uint32_t format, bool simple)
{
    UiLib::StTextFit fit = UiLib::FitText(g, box, text, format, simple ? 1 : 0);
    // Holds the full text only while the shown text is trimmed; each call overwrites it, so it
    // describes the latest fit.
    m_fittedText = fit.trimmed ? text : std::wstring();
    if (fit.Fitted()) {
        // The fitted font stays set on the graphics after the return, for the drawing that
        // follows.
        g->DefaultFont() = fit.font;
        UiLib::ReportFittedText(m_name, text, fit, box.right - box.left);
    }
    return fit;
}
