// The button's paint: the three body groups under the content placement's
// clips, the background image by draw mode, the icon, the text of the state.
#include "uilib/controls/button.h"

#include "uilib/paint/ctrl_events.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/image_draw.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/state_image.h"
#include "uilib/paint/text_draw.h"
#include "uilib/paint/text_fit.h"
#include "uilib/paint/wnd_context.h"

#include <algorithm>

namespace {

// Normal, hover, pressed and disabled. It has to match the length of the image, icon, text and
// colour arrays that the checks below protect.
constexpr int kStates = 4;
// Stands in for "no limit" as the height of every measuring box, and as its width when no maximum
// width is set.
constexpr int kMeasureExtent = 100000;

gfx::Rect ToGfx(const CxRect& r) { return gfx::Rect { r.left, r.top, r.right, r.bottom }; }

// Null counts as not loaded, so empty slots can be passed in directly.
bool Loaded(const CxUiImage* image) { return image && image->IsLoaded(); }

// None means that the group is not drawn at all; PaintBody tests for it before it calls
// SetGroupClip, which has no case for it.
enum class Clip { Rect, Round, Ellipse, None };

// Which clip each of the groups A, B and C takes, by placement kind.
struct PlacementRow {
    // a covers the background colour and state image, b the button's own background image, c the
    // icon and the border.
    Clip a, b, c;
};
// Indexed by the placement kind, so the row order is part of the meaning of the stored values.
// Kind 4 draws none of the groups, but Paint still draws the text and overlays.
constexpr PlacementRow kPlacements[] = {
    { Clip::Rect, Clip::Rect, Clip::Rect },
    { Clip::Round, Clip::Rect, Clip::Rect },
    { Clip::Rect, Clip::Round, Clip::Round },
    { Clip::Round, Clip::Round, Clip::Round },
    { Clip::None, Clip::None, Clip::None },
    { Clip::Ellipse, Clip::Rect, Clip::Rect },
    { Clip::Ellipse, Clip::Ellipse, Clip::Rect },
};

// Rounded and elliptical shapes are built on the whole button and only then limited to the paint
// rectangle. Building them on the paint rectangle would curve the corners of whatever part happens
// to be repainted. A radius of 0 gives the plain rectangle even for Ellipse.
void SetGroupClip(CxGraphicsClip& clip, Clip kind, const CxRect& button, const CxRect& paint, int radius)
{
    if (kind == Clip::Rect || radius == 0) {
        clip.SetClip(ToGfx(paint), ToGfx(paint), 0, 0, false);
        return;
    }
    clip.SetClip(ToGfx(button), ToGfx(button), radius, radius, kind == Clip::Ellipse);
    clip.ClipRect(paint.left, paint.top, paint.right, paint.bottom);
}

} // namespace

// An empty text for hover, pressed or disabled falls back to the normal one, as does a state
// outside the array. The result refers to a member, so it changes with the button's texts.
const std::wstring& CxButton::StateText() const
{
    int s = GetState();
    if (s >= 1 && s < kStates && !m_text.texts[s].empty())
        return m_text.texts[s];
    return m_text.texts[0];
}

int CxButton::TextColorIndex() const
{
    int index = GetState();
    // With the extra flag set, only the text colour follows the parent's state; the text itself
    // and the images keep following the button's own.
    if (GetExtraFlag() && GetParent())
        index = GetParent()->GetState();
    // A state above 3 takes the normal colour, like its images and text.
    return index >= 0 && index < kStates ? index : 0;
}

CxSize CxButton::MeasureStateText(CxGraphics* graphics) { return LayoutStateText(graphics, nullptr); }

// Measures (drawArea null) or draws the text of the state.
CxSize CxButton::LayoutStateText(CxGraphics* g, const CxRect* drawArea)
{
    const std::wstring& text = StateText();
    if (!g || text.empty())
        return {};
    CxArgb colour = m_text.colors[TextColorIndex()];
    // The brush colour and default font belong to the caller's graphics and are put back at the
    // end, so a new early return below this point must restore them too.
    CxArgb oldColour = g->Brush().GetColor();
    gfx::LogFont oldFont = g->DefaultFont();
    g->Brush().SetColor(colour);
    g->DefaultFont() = *GetFont();
    CxWndContext* context = GetWndContext();
    const bool shadow = GetShadowFlag();
    CxSize size;
    const uint32_t format = static_cast<uint32_t>(m_textFormat);
    const bool plain = UiLib::IsPlainTextFormat(format);
    if (!drawArea) {
        int W = GetMaxSize().x < 1 ? kMeasureExtent : GetMaxSize().x;
        int sides = m_text.textMargins.left + m_text.textMargins.right;
        // Text that may wrap is measured at the layout width less the side margins: width 200 with
        // margins of 10 and 10 wraps at 180. Single-line text, which includes the default format,
        // skips this.
        if (!(format & gfx::DT_SINGLELINE) && GetLayoutWidth() > sides)
            W = GetLayoutWidth() - sides;
        // With DT_CALCRECT nothing is drawn; the box is adjusted to the text and the size is read
        // from it. Text margins are not included in that size.
        gfx::Rect box { 0, 0, W, kMeasureExtent };
        uint32_t flags = format | gfx::DT_CALCRECT;
        if (GetOptionFlag())
            UiLib::DrawMarkupText(g, &m_text, context, &box, text, nullptr, nullptr, flags, shadow, nullptr);
        else if (GetSimpleTextFlag() && plain)
            UiLib::DrawTextSimple(g, colour, &box, text, flags, nullptr);
        else
            UiLib::LayoutText(g, &m_text, context, &box, text, nullptr, flags, shadow, nullptr);
        size = CxSize(box.right - box.left, box.bottom - box.top);
    } else {
        // Link areas describe the last text drawn. Measuring leaves them alone, so a size query
        // between paints does not disturb them.
        m_linkCount = 0;
        for (StLinkArea& link : m_links)
            link = {};
        gfx::Rect box = ToGfx(*drawArea);
        // The markup engine takes the room it has in the count.
        m_linkCount = kLinkAreaCapacity;
        const bool simple = GetSimpleTextFlag() && !(format & gfx::DT_END_ELLIPSIS) && plain;
        // Must outlive the draw calls, because the shown text may refer into it. Markup text is
        // not fitted and is drawn from the original text and format.
        UiLib::StTextFit fit;
        if (!GetOptionFlag())
            fit = FitControlText(g, box, text, format, simple);
        const std::wstring& shown = fit.Fitted() ? fit.text : text;
        const uint32_t drawn = fit.Fitted() ? fit.flags : format;
        if (GetOptionFlag())
            UiLib::DrawMarkupText(g, &m_text, context, &box, text, m_links, &m_linkCount, format, shadow, nullptr);
        else if (simple)
            UiLib::DrawTextSimple(g, colour, &box, shown, drawn, nullptr);
        else
            UiLib::LayoutText(g, &m_text, context, &box, shown, nullptr, drawn, shadow, nullptr);
        // Only the markup engine records links; otherwise the count would still stand at the full
        // capacity set above.
        if (!GetOptionFlag())
            m_linkCount = 0;
        // Link() indexes the array without a check, so the count must stay within it.
        m_linkCount = std::clamp(m_linkCount, 0, kLinkAreaCapacity);
    }
    g->Brush().SetColor(oldColour);
    g->DefaultFont() = oldFont;
    return size;
}

void CxButton::DrawText(CxGraphics* g, const CxRect& paintRect)
{
    if (StateText().empty())
        return;
    const CxRect& R = GetRect();
    const CxRect& m = m_text.textMargins;
    // The bottom margin widens the area downwards.
    CxRect area(R.left + m.left, R.top + m.top, R.right - m.right, R.bottom + m.bottom);
    // The area can reach below the button through the bottom margin; the clip holds the text to
    // the paint rectangle.
    CxGraphicsClip clip(g);
    clip.SetClip(ToGfx(paintRect), ToGfx(paintRect), 0, 0, false);
    const int turn = m_text.rotateFlip;
    if (turn == 0) {
        LayoutStateText(g, &area);
        return;
    }
    // Odd values are quarter turns, so the layer swaps its sides: a 100 by 20 area gets a 20 by
    // 100 layer, which is 100 by 20 again once turned. The minimum of 1 covers margins that use up
    // the whole area.
    bool quarter = turn % 2 != 0;
    int w = std::max(1, quarter ? area.Height() : area.Width());
    int h = std::max(1, quarter ? area.Width() : area.Height());
    gfx::Bitmap layer(w, h);
    {
        // Lives in its own block so that it is gone before the layer's pixels are read.
        CxGraphics lg(&layer, CxRect(0, 0, w, h));
        lg.Clear(gfx::Argb(0x01FFFFFF));
        lg.SetTextRenderingHint(gfx::TextRenderingHintAntiAliasGridFit);
        lg.SetSmoothingMode(gfx::SmoothingModeHighQuality);
        if (lg.Format())
            lg.Format()->SetLineAlignment(gfx::StringAlignmentFar);
        CxRect local(0, 0, w, h);
        LayoutStateText(&lg, &local);
        // Link areas are recorded in the layer's coordinates: no longer click targets.
        m_linkCount = 0;
    }
    if (!layer.Pixels())
        return;
    gfx::Bitmap turned(UiLib::RotateFlipPixels(*layer.Pixels(), turn));
    // Source and target sizes are equal, so the turned text is not scaled.
    g->DrawImage(&turned, { float(area.left), float(area.top), float(turned.GetWidth()), float(turned.GetHeight()) }, 0, 0,
                 float(turned.GetWidth()), float(turned.GetHeight()));
}

void CxButton::DrawBackgroundImage(CxGraphics* g, CxUiImage* image, const CxRect& nineGrid)
{
    if (!Loaded(image))
        return;
    int iw = 0, ih = 0;
    image->GetSize(&iw, &ih);
    const CxRect& R = GetRect();
    const CxRect& im = m_imageMargins;
    // Margins of 4 on a 100 by 30 button leave 92 by 22. Only some modes draw into this; the
    // others use the full rectangle.
    CxRect inner(R.left + im.left, R.top + im.top, R.right - im.right, R.bottom - im.bottom);
    const int mode = m_imageDrawMode;
    // Tested before the size comparison, because this mode applies the margins even when the image
    // fits the button exactly.
    if (mode == 0) {
        UiLib::DrawImageInset(g, R.left, R.top, R.right, R.bottom, image, im.left, im.top, im.right, im.bottom);
        return;
    }
    // At an exact fit every other mode draws the image unscaled over the full button and ignores
    // the margins.
    if (R.Width() == iw && R.Height() == ih) {
        image->Draw(g, R.left, R.top, iw, ih);
        return;
    }
    switch (mode) {
    case 1:
        UiLib::DrawImageCaps(g, R.left, R.top, R.right, R.bottom, image);
        break;
    case 2:
        UiLib::DrawImageStretch(g, inner.left, inner.top, inner.right, inner.bottom, image);
        break;
    case 3:
        UiLib::DrawImageTileX(g, R.left, R.top, R.right, R.bottom, image);
        break;
    case 4:
    case 5:
    case 6:
        // The grid comes from the state's image slot and is separate from the image margins, which
        // have already shrunk the target.
        UiLib::DrawImageNineGrid(g, inner.left, inner.top, inner.right, inner.bottom, image, nineGrid, mode, StImageDraw {});
        break;
    case 8:
        UiLib::DrawImageCentered(g, R.left, R.top, R.right, R.bottom, image);
        break;
    case 9:
    case 10:
        // Only the width decides: on a 100 pixel wide button a 30 pixel image is drawn in three
        // parts, while a 120 pixel one is stretched into the inner rectangle.
        if (iw < R.Width())
            UiLib::DrawImageThreePart(g, R.left, R.top, R.right, R.bottom, image, mode == 9 ? 0 : 1);
        else
            UiLib::DrawImageStretch(g, inner.left, inner.top, inner.right, inner.bottom, image);
        break;
    case 11:
        UiLib::DrawImageFixedCenter(g, inner.left, inner.top, inner.right, inner.bottom, image);
        break;
    default:
        break;
    }
}

void CxButton::DrawIcon(CxGraphics* g, CxUiImage* icon)
{
    const CxRect& R = GetRect();
    if (Loaded(icon)) {
        if (m_iconDrawMode == 0) {
            // The icon's rectangle is passed on as distances from the button's edges: on a button
            // from 0 to 100, an icon from 10 to 26 gives 10 on the left and 74 on the right.
            CxRect r = CalcIconRect(m_iconAlign, icon, false);
            UiLib::DrawImageInset(g, R.left, R.top, R.right, R.bottom, icon, r.left - R.left, r.top - R.top,
                                  R.right - r.right, R.bottom - r.bottom);
        } else if (m_iconDrawMode == 2) {
            UiLib::DrawImageStretch(g, R.left, R.top, R.right, R.bottom, icon);
        }
    }
    // Drawn even without an icon, and under the same clip.
    DrawBorder(g, R);
}

void CxButton::PaintBody(CxGraphics* g, const CxRect& paintRect)
{
    const int s = GetState();
    const int index = s >= 0 && s < kStates ? s : 0;
    // The state's images, each falling back to the normal one.
    StImageSlot* background = m_backgrounds[index] && Loaded(m_backgrounds[index]->image.get()) ? m_backgrounds[index].get()
                                                                                                : m_backgrounds[0].get();
    CxUiImage* icon = Loaded(m_icons[index].get()) ? m_icons[index].get() : m_icons[0].get();
    if (CxCtrlEventBus::Instance().HasAnyListener(this, { kEventIconDown, kEventIconUp })) {
        // An icon that is a click target of its own shows its states only under the mouse.
        CxWndContext* context = GetWndContext();
        CxPoint cursor = context ? context->GetCursorPoint() : CxPoint();
        ui::RECT area = GetIconArea();
        if (!CxRect(area.left, area.top, area.right, area.bottom).ContainsPoint(cursor.x, cursor.y))
            icon = m_icons[0].get();
    }

    // The low 16 bits hold the kind and the high 16 the radius: 0x00080001 is kind 1 with radius
    // 8, so group A is rounded and B and C are plain.
    const uint32_t placement = GetContentPlacement();
    const int kind = static_cast<int>(placement & 0xFFFF);
    const int radius = static_cast<int>(placement >> 16);
    if (kind < 0 || kind >= static_cast<int>(std::size(kPlacements)))
        return;
    const PlacementRow& row = kPlacements[kind];
    const CxRect& R = GetRect();
    if (row.a != Clip::None) {
        CxGraphicsClip clip(g);
        SetGroupClip(clip, row.a, R, paintRect, radius);
        DrawBackground(g, 0, s);
        DrawStateImage(g, s);
    }
    // The normal slot used as fallback may itself be empty.
    if (row.b != Clip::None && background) {
        CxGraphicsClip clip(g);
        SetGroupClip(clip, row.b, R, paintRect, radius);
        DrawBackgroundImage(g, background->image.get(), background->margins);
    }
    if (row.c != Clip::None) {
        CxGraphicsClip clip(g);
        SetGroupClip(clip, row.c, R, paintRect, radius);
        DrawIcon(g, icon);
    }
}

bool CxButton::PaintRectOf(const CxRect& parent, const CxRect& dirty, CxRect* out)
{
    // PaintBody and DrawText read GetRect(), so this update has to come before them.
    CxRect rect = UpdateRect(parent);
    CxWndContext* context = GetWndContext();
    if (!context)
        return false;
    CxRect limited;
    if (!UiLib::PaintClipRect(context, &rect, &limited, UiLib::PaintIsFlagSet(context)))
        return false;
    *out = CxRect(std::max(limited.left, dirty.left), std::max(limited.top, dirty.top), std::min(limited.right, dirty.right),
                  std::min(limited.bottom, dirty.bottom));
    // Rectangles that only touch count as empty: a limit ending at 50 and a dirty part starting at
    // 50 draw nothing.
    return out->left < out->right && out->top < out->bottom;
}

void CxButton::Paint(CxGraphics* graphics, const CxRect& clip, const CxRect& dirty, int)
{
    CheckOwnerThread();
    if (!graphics || !IsVisibleInTree())
        return;
    // Comes before the paint rectangle is computed, so that any change of size is already included
    // in it.
    ReFitIfRendererChanged(graphics);
    CxRect paintRect;
    if (!PaintRectOf(clip, dirty, &paintRect))
        return;
    // The order is the stacking: body, then text, then overlays on top.
    PaintBody(graphics, paintRect);
    DrawText(graphics, paintRect);
    DrawOverlays(graphics, GetState(), FirstOverlay());
}
