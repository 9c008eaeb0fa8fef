/*
 * Cuts a skin image into source cells and places them in a rectangle by copying, stretching or
 * repeating them, and fills simple shapes. DrawImageByMode turns a mode number into one of the
 * drawing routines, which check the image with Size() or IsLoaded() before they draw. The tiling
 * routines share TileX and TileY or run the same kind of loop, in which the last copy is cropped
 * to the end of the run. The nine-grid routines first build a PartsMemo from the inputs that
 * decide the picture; if it reports a replay they return at once, otherwise they draw their parts
 * while that local object is still alive.
 */
#include "uilib/paint/state_image.h"

#include "uilib/paint/d2d_resources.h"
#include "uilib/paint/d3d_context.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"

#include "platform/gfx/draw_memo.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace UiLib {
namespace {

// False for a null, unloaded or empty image. The sizes are zeroed first, so they are defined in
// that case too.
bool Size(CxUiImage* image, int& w, int& h)
{
    w = h = 0;
    if (!image || !image->IsLoaded())
        return false;
    image->GetSize(&w, &h);
    return w > 0 && h > 0;
}

// A skin drawn from many small parts (tiled edges) is kept as one draw, which
// costs one look-up instead of one per part. The key holds the pixels each
// technology draws from (the image, or the target's or device's copy of it),
// how they are placed, and the routine's own parameters.
class PartsMemo {
public:
    // Leaves m_group empty as soon as an ingredient is not available; Replayed() is then false and
    // the caller draws its parts one by one. params has to hold whatever else changes the
    // routine's picture, because equal keys count as equal drawings.
    PartsMemo(CxGraphics* g, CxUiImage* image, const CxRect& area, char routine, std::initializer_list<double> params)
    {
        // image is used without a null test, so Size() must have accepted it before a memo is
        // built.
        if (!gfx::detail::MemoWanted() || !image->Data())
            return;
        CxImgData* data = image->Data();
        // Held to the end of the constructor, so the pixels, the device copy and the sizes in the
        // key belong to one state of the image data.
        CxAutoLock hold(&data->Lock());
        gfx::Bitmap* bitmap = data->CurrentImage();
        if (!bitmap || !bitmap->Pixels())
            return;
        // Starts as the image's own pixels; the Direct3D and Direct2D branches replace it with
        // their copy, and the key is built from whichever is left.
        gfx::SurfacePtr drawn = bitmap->Pixels();
        gfx::d2d::RenderTarget* target = nullptr;
        gfx::Surface* backBuffer = nullptr;
        gfx::Rect deviceArea { area.left, area.top, area.right, area.bottom };
        if (CxD3DContext* context = g->GetD3DRender()) {
            // Sprites of the device's copy of the image, placed from the
            // viewport and scaled by the copy's size; the sprite's transform
            // stays for copies without a size.
            gfx::d3d::Device9* device = context->GetDevice();
            gfx::d3d::Sprite9* sprite = context->GetSprite();
            // Animated images get no memo on this path, and neither does a device without a sprite
            // or a target with pixels.
            if (data->IsAnimated() || !device || !sprite || !device->Target() || !device->Target()->Pixels())
                return;
            auto copy = data->GetD3DTexture(device);
            if (!copy || !copy.object->Pixels())
                return;
            drawn = copy.object->Pixels();
            gfx::d3d::Viewport viewport;
            device->GetViewport(&viewport);
            gfx::d3d::Matrix transform;
            sprite->GetTransform(&transform);
            m_key.Add(viewport), m_key.Add(transform), m_key.Add(copy.width), m_key.Add(copy.height);
            m_key.Add(data->GetTextureWidth()), m_key.Add(data->GetTextureHeight());
            const CxRect& origin = g->GetClipRect();
            m_key.Add(origin.left), m_key.Add(origin.top);
            // area counts from the clip origin, the back buffer from its own corner: an area left
            // of 10 with a clip left of 200 starts at 210.
            deviceArea = { area.left + origin.left, area.top + origin.top, area.right + origin.left, area.bottom + origin.top };
            backBuffer = device->Target()->Pixels().get();
        } else if (CxD2DTarget* owner = g->GetD2DRender()) {
            // Direct2D draws the target's copy of the image: its pixels are the key.
            target = owner->GetTarget();
            gfx::d2d::ImagingFactory* factory = CxD2DShared::GetImagingFactory();
            if (!target || !factory || !target->IsDrawing())
                return;
            auto copy = data->GetD2DBitmap(target, factory, owner);
            if (!copy || !copy.object->Pixels())
                return;
            drawn = copy.object->Pixels();
        }
        const gfx::Surface& pixels = *drawn;
        // Multiplied in 64 bits, so two large sides cannot overflow before the comparison. Larger
        // images are drawn part by part.
        if (int64_t(pixels.Width()) * pixels.Height() > gfx::detail::kMemoMaxArea)
            return;
        int w = 0, h = 0;
        image->GetSize(&w, &h);
        // The routine letter keeps two routines with the same numbers apart. ScaleByDpi(1000) puts
        // the current scale into the key without losing its fraction: a scale of 1.25 gives 1250.
        m_key.Add(routine), m_key.Add(w), m_key.Add(h), m_key.Add(image->GetRotateFlip()), m_key.Add(ScaleByDpi(1000));
        const gfx::ColorMatrix* matrix = image->GetColorMatrix();
        // The flag goes in before the values, so a key without a matrix differs from one with a
        // matrix at this point already.
        m_key.Add(matrix != nullptr);
        if (matrix)
            m_key.Add(*matrix);
        for (double p : params)
            m_key.Add(p);
        m_key.Pixels(pixels, gfx::Rect { 0, 0, pixels.Width(), pixels.Height() });
        gfx::RectF box { float(area.left), float(area.top), float(area.Width()), float(area.Height()) };
        if (backBuffer)
            m_group.emplace(*backBuffer, m_key, deviceArea);
        else if (target)
            m_group.emplace(*target, m_key, box);
        else
            m_group.emplace(*g, m_key, box);
        // On a replay the caller skips its DrawPart calls, so the image is marked as drawn here,
        // unless its alpha is 0.
        if (m_group->Replayed() && image->GetAlpha() != 0.0f)
            image->MarkDrawn();
    }
    bool Replayed() const { return m_group && m_group->Replayed(); }

private:
    gfx::detail::MemoKey m_key;
    // Optional because the target and the key are known only inside the constructor body; empty
    // means that there is no memo for this draw.
    std::optional<gfx::MemoGroup> m_group;
};

// Repeats source columns [sx, sx + piece) from x to end, the last copy cut.
void TileX(CxGraphics* g, CxUiImage* image, int x, int end, int y, int h, int sx, int sy, int piece, int sh)
{
    if (piece <= 0)
        return;
    for (; x < end; x += piece) {
        // The last copy takes m columns from the source as well, so it is cropped and not
        // squeezed: from 0 to 25 with a piece of 10 the copies are 10, 10 and 5 wide.
        int m = std::min(piece, end - x);
        image->DrawPart(g, x, y, m, h, sx, sy, m, sh);
    }
}

// TileX turned by 90 degrees: source rows [sy, sy + piece) repeat downwards. Only the direction of
// the run is unscaled; sw source columns are fitted to w.
void TileY(CxGraphics* g, CxUiImage* image, int y, int end, int x, int w, int sx, int sy, int piece, int sw)
{
    if (piece <= 0)
        return;
    for (; y < end; y += piece) {
        int m = std::min(piece, end - y);
        image->DrawPart(g, x, y, w, m, sx, sy, sw, m);
    }
}

} // namespace

void FillShape(CxGraphics* g, const CxRect& rect, CxArgb colour, const StShape& shape)
{
    if (!g)
        return;
    int w = rect.Width(), h = rect.Height();
    float u = float(ScaleByDpi(1));
    gfx::Rect r { rect.left, rect.top, rect.right, rect.bottom };
    switch (shape.kind) {
    case 0: UiFillRect(g, r, colour); break;
    case 1:
        UiDrawCapsule(g, float(rect.left), float(rect.top), float(w), float(h), float(shape.radius ? shape.radius : h), colour, u, true, true);
        break;
    case 2:
        // A radius of 0 asks for one derived from the rectangle. Here it is a fifth of the shorter
        // side, so 100 x 40 gives 8; the capsule above takes its full height.
        UiDrawRoundRect(g, float(rect.left), float(rect.top), float(w), float(h), float(shape.radius ? shape.radius : std::min(w, h) / 5),
            colour, u, true, true);
        break;
    case 3: UiDrawEllipse(g, &r, colour, u, shape.ellipseA, shape.ellipseB, true); break;
    case 4:
        // A value of exactly 360 is drawn as a full ellipse, and ellipseA is then ignored.
        if (shape.ellipseB == 360.0f)
            UiDrawEllipse(g, &r, colour, u, 0, 360, true);
        else
            UiDrawPie(g, &r, colour, u, shape.ellipseA, shape.ellipseB, true);
        break;
    default: break;
    }
}

// The two corners are copied unscaled and the source columns between them repeat: W 30 and cw 10
// repeat columns 10 to 19. The unnamed floats only match the signature of DrawFrameTopEdge.
void DrawFrameBottomEdge(CxGraphics* g, CxRect dest, CxUiImage* image, int cw, int ch, float, float)
{
    int W, H;
    if (!Size(image, W, H))
        return;
    int y = dest.bottom - ch;
    image->DrawPart(g, dest.left, y, cw, ch, 0, H - ch, cw, ch);
    image->DrawPart(g, dest.right - cw, y, cw, ch, W - cw, H - ch, cw, ch);
    TileX(g, image, dest.left + cw, dest.right - cw, y, ch, cw, H - ch, W - 2 * cw, ch);
}

// Repeats source rows [ch, H - ch) between the corners. The corner cells come from the top and
// bottom edges, so this side alone leaves them open.
void DrawFrameLeftEdge(CxGraphics* g, CxRect dest, CxUiImage* image, int cw, int ch, float, float)
{
    int W, H;
    if (!Size(image, W, H))
        return;
    TileY(g, image, dest.top + ch, dest.bottom - ch, dest.left, cw, 0, ch, H - 2 * ch, cw);
}

void DrawFrameRightEdge(CxGraphics* g, CxRect dest, CxUiImage* image, int cw, int ch, float, float)
{
    int W, H;
    if (!Size(image, W, H))
        return;
    TileY(g, image, dest.top + ch, dest.bottom - ch, dest.right - cw, cw, W - cw, ch, H - 2 * ch, cw);
}

// Equal fractions give two ends and a repeated strip. Otherwise source columns [W * from, W * to)
// form a section that is drawn once, unscaled, and the strip repeats on both sides of it.
void DrawFrameTopEdge(CxGraphics* g, CxRect dest, CxUiImage* image, int cw, int ch, float from, float to)
{
    int W, H;
    if (!Size(image, W, H))
        return;
    // d is both the width of the ends and the longest repeat. DrawImageAutoNineGrid passes a cw of
    // at most W / 3, so d equals cw there.
    int d = std::min(cw, W - 2 * cw);
    int b = cw, f = 0, e = 0;
    if (from != to) {
        int gs = int(float(W) * from), hs = int(float(W) * to);
        // The strip to repeat is taken from the wider side of the section. With W 100 and
        // fractions 0.25 and 0.5, gs is 25 and hs is 50; 25 < 50, so 25 columns starting at 50
        // repeat.
        if (gs < W - hs) {
            b = hs;
            d = (W - hs) / 2;
        } else {
            b = gs / 2;
            d = gs / 2;
        }
        float destW = float(dest.Width());
        // Centres the unscaled section in its share of the destination. Continuing the example
        // with a width of 400 from 0: 100 + (100 - 50 + 25) / 2 = 137.5, cut to 137, and the
        // section ends at 162.
        f = int(float(dest.left) + destW * from + (destW * (to - from) - float(hs) + float(gs)) / 2);
        image->DrawPart(g, f, dest.top, hs - gs, ch, gs, 0, hs - gs, ch);
        e = f + hs - gs;
    }
    image->DrawPart(g, dest.left, dest.top, d, ch, 0, 0, d, ch);
    image->DrawPart(g, dest.right - d, dest.top, d, ch, W - d, 0, d, ch);
    // A piece of 0 or less (fractions 0 and 1, a tiny image) would never advance.
    if (d <= 0)
        return;
    int x = dest.left + d;
    while (x < dest.right - d) {
        // Left of the section a copy is cut at f, so x lands exactly on it and the test below can
        // jump to e. An uncut copy would step past f and paint over the section.
        int m = (f != 0 && x < f) ? f - x : dest.right - d - x;
        m = std::min(m, d);
        if (m <= 0)
            break;
        image->DrawPart(g, x, dest.top, m, ch, b, 0, m, ch);
        x += m;
        if (f != 0 && x == f)
            x = e;
    }
}

void DrawImageStretch(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image)
{
    if (image && image->IsLoaded())
        image->Draw(g, l, t, r - l, b - t);
}

// Repeats at the image's own height from t down; b is not used, so the strip can be shorter or
// taller than the rectangle.
void DrawImageTileX(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image)
{
    int W, H;
    if (!Size(image, W, H))
        return;
    (void)b;
    TileX(g, image, l, r, t, H, 0, 0, W, H);
}

// Margins are source pixels copied unscaled into the corners. mode decides the centre: 4 stretches
// it, 5 tiles it, other values leave it open. section matters only when the margins are all 0 and
// the grid of thirds takes over.
void DrawImageNineGrid(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image, const CxRect& m, int mode, const StImageDraw& section)
{
    int W, H;
    if (r <= l || b <= t || !Size(image, W, H))
        return;
    if (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0) {
        DrawImageAutoNineGrid(g, l, t, r, b, image, section);
        return;
    }
    // Margins wider than the rectangle put corners outside it.
    CxRect area(std::min(l, r - m.right), std::min(t, b - m.bottom), std::max(r, l + m.left), std::max(b, t + m.top));
    PartsMemo memo(g, image, area, 'n',
        { double(l), double(t), double(r), double(b), double(m.left), double(m.top), double(m.right), double(m.bottom), double(mode) });
    if (memo.Replayed())
        return;
    int ml = m.left, mt = m.top, mr = m.right, mb = m.bottom;
    image->DrawPart(g, l, t, ml, mt, 0, 0, ml, mt);
    image->DrawPart(g, r - mr, t, mr, mt, W - mr, 0, mr, mt);
    image->DrawPart(g, l, b - mb, ml, mb, 0, H - mb, ml, mb);
    image->DrawPart(g, r - mr, b - mb, mr, mb, W - mr, H - mb, mr, mb);
    int cw = W - ml - mr, ch = H - mt - mb; // margins wider than the image leave no middle to repeat
    TileX(g, image, l + ml, r - mr, t, mt, ml, 0, cw, mt);
    TileX(g, image, l + ml, r - mr, b - mb, mb, ml, H - mb, cw, mb);
    TileY(g, image, t + mt, b - mb, l, ml, 0, mt, ch, ml);
    TileY(g, image, t + mt, b - mb, r - mr, mr, W - mr, mt, ch, mr);
    // The corners and edges are drawn by now. A centre cell without height would keep the row loop
    // below from advancing.
    if (cw <= 0 || ch <= 0)
        return;
    if (mode == 4) {
        image->DrawPart(g, l + ml, t + mt, r - mr - l - ml, b - mb - t - mt, ml, mt, cw, ch);
    } else if (mode == 5) {
        for (int y = t + mt; y < b - mb; y += ch) {
            int hh = std::min(ch, b - mb - y);
            TileX(g, image, l + ml, r - mr, y, hh, ml, mt, cw, hh);
        }
    }
}

void DrawImageAutoNineGrid(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image, const StImageDraw& section)
{
    int W, H;
    if (!Size(image, W, H))
        return;
    // The smaller third wins, so opposite corners do not overlap: an image 90 wide gives 30 in a
    // width of 120, but 20 in a width of 60. A side under 3 pixels gives 0 and nothing is drawn.
    int cw = std::min(W / 3, (r - l) / 3), ch = std::min(H / 3, (b - t) / 3);
    if (cw <= 0 || ch <= 0)
        return;
    CxRect dest(l, t, r, b);
    // Only a section on the top edge takes effect here; fractions given for another edge are
    // ignored.
    bool topSection = section.edge == 1 && section.from != section.to;
    // A top section can land outside the rectangle: drawn afresh each time.
    std::optional<PartsMemo> memo;
    if (!topSection)
        memo.emplace(g, image, dest, 'a', std::initializer_list<double> { double(l), double(t), double(r), double(b) });
    if (memo && memo->Replayed())
        return;
    // The top and bottom edges bring the four corners, so the two sides only fill the space
    // between them.
    DrawFrameTopEdge(g, dest, image, cw, ch, topSection ? section.from : 0, topSection ? section.to : 0);
    DrawFrameBottomEdge(g, dest, image, cw, ch, 0, 0);
    DrawFrameLeftEdge(g, dest, image, cw, ch, 0, 0);
    DrawFrameRightEdge(g, dest, image, cw, ch, 0, 0);
    if (W - 2 * cw > 0 && H - 2 * ch > 0)
        image->DrawPart(g, l + cw, t + ch, r - l - 2 * cw, b - t - 2 * ch, cw, ch, W - 2 * cw, H - 2 * ch);
}

// Draws at the DPI-scaled image size, not at the rectangle's size; a larger image sticks out on
// both sides.
void DrawImageCentered(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image)
{
    int W, H;
    if (!Size(image, W, H))
        return;
    int w = ScaleByDpi(W), h = ScaleByDpi(H);
    int x = l + ((r - l) - w) / 2, y = t + ((b - t) - h) / 2;
    // Integer division cuts towards zero: 10 pixels of room for an image of 15 give -5 / 2 = -2,
    // and this makes it -3.
    if ((r - l - w) < 0 && (r - l - w) % 2)
        --x; // offsets rounded down
    if ((b - t - h) < 0 && (b - t - h) % 2)
        --y;
    image->Draw(g, x, y, w, h);
}

void DrawImageThreePart(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image, int middle)
{
    int W, H;
    if (!Size(image, W, H))
        return;
    int c = middle > 0 ? middle : W / 3;
    // An odd remainder leaves one source column unused before the right cap: W 10 gives c 3 and
    // cap 3, so column 6 is skipped.
    int cap = (W - c) / 2;
    if (c <= 0 || cap < 0)
        return; // under 3 px there is no middle to repeat
    int h = b - t;
    image->DrawPart(g, l, t, cap, h, 0, 0, cap, H);
    image->DrawPart(g, r - cap, t, cap, h, W - cap, 0, cap, H);
    for (int x = l + cap; x < r - cap; x += c) {
        int m = std::min(c, r - cap - x);
        image->DrawPart(g, x, t, m, h, cap, 0, m, H);
    }
}

// Keeps the image's centre unscaled in the middle and repeats its end columns outwards. W 30 in a
// width of 100 gives c 10 and a centre at 45; the left run is then four copies of 10 and one of 5.
void DrawImageFixedCenter(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image)
{
    int W, H;
    if (!Size(image, W, H))
        return;
    int c = std::min(W / 3, (r - l) / 3);
    if (c <= 0)
        return;
    int h = b - t;
    int centreW = W - 2 * c;
    int cx = l + ((r - l) - centreW) / 2;
    if (centreW > 0)
        image->DrawPart(g, cx, t, centreW, h, c, 0, centreW, H);
    for (int x = l; x < cx; x += c) {
        int m = std::min(c, cx - x);
        image->DrawPart(g, x, t, m, h, 0, 0, m, H);
    }
    for (int x = cx + centreW; x < r; x += c) {
        int m = std::min(c, r - x);
        image->DrawPart(g, x, t, m, h, W - c, 0, m, H);
    }
}

// The caps have fixed widths and the columns between them repeat: W 40 leaves 9 columns, 26 to 34.
// Heights are stretched from H.
void DrawImageCaps(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image)
{
    constexpr int kLeftCap = 26, kRightCap = 5;
    int W, H;
    if (!Size(image, W, H))
        return;
    int h = b - t;
    image->DrawPart(g, l, t, kLeftCap, h, 0, 0, kLeftCap, H);
    image->DrawPart(g, r - kRightCap, t, kRightCap, h, W - kRightCap, 0, kRightCap, H);
    int middle = W - kLeftCap - kRightCap; // 31 px or less: nothing to repeat
    if (middle <= 0)
        return;
    for (int x = l + kLeftCap; x < r - kRightCap; x += middle) {
        int m = std::min(middle, r - kRightCap - x);
        image->DrawPart(g, x, t, m, h, kLeftCap, 0, m, H);
    }
}

// One inset other than 0 means stretching into the reduced rectangle. With four zeros the image is
// centred at its scaled size and does not fill the rectangle.
void DrawImageInset(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image, int il, int it, int ir, int ib)
{
    if (il || it || ir || ib)
        DrawImageStretch(g, l + il, t + it, r - ir, b - ib, image);
    else
        DrawImageCentered(g, l, t, r, b, image);
}

// ref stands for the whole image and part for a corner of it. A part that does not share ref's
// left or top is taken from the right or bottom end of the image.
void DrawImageCornerRect(CxGraphics* g, const CxRect& ref, const CxRect& part, CxUiImage* image)
{
    int W, H;
    if (!Size(image, W, H) || ref.Width() == 0 || ref.Height() == 0)
        return;
    // Multiplied before dividing, as 20 / 100 alone would be 0: a part 20 wide of 100, with W 50,
    // takes 10 source columns.
    int sw = part.Width() * W / ref.Width(), sh = part.Height() * H / ref.Height();
    int sx = part.left == ref.left ? 0 : W - sw;
    int sy = part.top == ref.top ? 0 : H - sh;
    image->DrawPart(g, part.left, part.top, part.Width(), part.Height(), sx, sy, sw, sh);
}

// Like the grid of thirds, but corners and edge thickness are scaled by DPI. The repeats step by
// mw and mh in unscaled pixels along the edge.
void DrawImageAutoNineGridScaled(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image)
{
    int W, H;
    if (!Size(image, W, H))
        return;
    int cw = std::min(W / 3, (r - l) / 3), ch = std::min(H / 3, (b - t) / 3);
    if (cw <= 0 || ch <= 0)
        return;
    int dw = ScaleByDpi(cw), dh = ScaleByDpi(ch);
    int mw = W - 2 * cw, mh = H - 2 * ch;
    // Scaled corners can reach past the rectangle, so the memo covers them too: a width of 30
    // gives cw 10, and a scale of 4 makes dw 40.
    CxRect area(std::min(l, r - dw), std::min(t, b - dh), std::max(r, l + dw), std::max(b, t + dh));
    PartsMemo memo(g, image, area, 's', { double(l), double(t), double(r), double(b), double(dw), double(dh) });
    if (memo.Replayed())
        return;
    image->DrawPart(g, l, t, dw, dh, 0, 0, cw, ch);
    image->DrawPart(g, r - dw, t, dw, dh, W - cw, 0, cw, ch);
    image->DrawPart(g, l, b - dh, dw, dh, 0, H - ch, cw, ch);
    image->DrawPart(g, r - dw, b - dh, dw, dh, W - cw, H - ch, cw, ch);
    if (mw > 0) {
        for (int x = l + dw; x < r - dw; x += mw) {
            int m = std::min(mw, r - dw - x);
            image->DrawPart(g, x, t, m, dh, cw, 0, m, ch);
            image->DrawPart(g, x, b - dh, m, dh, cw, H - ch, m, ch);
        }
    }
    if (mh > 0) {
        for (int y = t + dh; y < b - dh; y += mh) {
            int m = std::min(mh, b - dh - y);
            image->DrawPart(g, l, y, dw, m, 0, ch, cw, m);
            image->DrawPart(g, r - dw, y, dw, m, W - cw, ch, cw, m);
        }
    }
    if (mw > 0 && mh > 0)
        image->DrawPart(g, l + dw, t + dh, r - l - 2 * dw, b - t - 2 * dh, cw, ch, mw, mh);
}

void DrawImageNineGridThirds(CxGraphics* g, const CxRect& dest, CxUiImage* image)
{
    // A default StImageDraw has equal fractions, which means no top section.
    DrawImageAutoNineGrid(g, dest.left, dest.top, dest.right, dest.bottom, image, {});
}

void DrawImageByMode(CxGraphics* g, const CxRect& d, CxUiImage* image, const CxRect& margins, const StImageDraw& draw)
{
    switch (draw.mode) {
    case 2: DrawImageStretch(g, d.left, d.top, d.right, d.bottom, image); break;
    case 3: DrawImageTileX(g, d.left, d.top, d.right, d.bottom, image); break;
    case 4:
    case 5:
    // Mode 6 draws the frame without a centre. With margins of 0 the three modes look alike, since
    // the grid of thirds does not receive the mode.
    case 6: DrawImageNineGrid(g, d.left, d.top, d.right, d.bottom, image, margins, draw.mode, draw); break;
    case 8: DrawImageCentered(g, d.left, d.top, d.right, d.bottom, image); break;
    case 9: DrawImageThreePart(g, d.left, d.top, d.right, d.bottom, image, 0); break;
    case 10: DrawImageThreePart(g, d.left, d.top, d.right, d.bottom, image, 1); break;
    case 11: DrawImageFixedCenter(g, d.left, d.top, d.right, d.bottom, image); break;
    default: break;
    }
}

} // namespace UiLib
