#pragma once
// Drawing a control's skin image into a rectangle by draw mode (stretch, tile,
// nine-grids, centred, three-part forms), the frame edges of the automatic
// nine-grid with the top edge's fixed section, and filling a rectangle in a
// border shape. Every repeat steps by a positive piece: an image too small
// for its pieces draws its fixed parts only. UI thread, inside a paint.

#include "uilib/paint/argb.h"
#include "uilib/base/geometry.h"

class CxGraphics;
class CxUiImage;

// The edge section of the automatic nine-grid (edge 0 left, 1 top, 2 right,
// 3 bottom; equal fractions mean none).
struct StImageDraw {
    int mode { 4 };
    int edge { 0 };
    float from { 0 };
    float to { 0 };
};

struct StShape {
    int kind { 0 };
    int radius { 0 };
    float ellipseA { 0 };
    float ellipseB { 0 };
};

namespace UiLib {

void FillShape(CxGraphics* g, const CxRect& rect, CxArgb colour, const StShape& shape);
void DrawFrameTopEdge(CxGraphics* g, CxRect dest, CxUiImage* image, int cw, int ch, float from, float to);
void DrawFrameBottomEdge(CxGraphics* g, CxRect dest, CxUiImage* image, int cw, int ch, float, float);
void DrawFrameLeftEdge(CxGraphics* g, CxRect dest, CxUiImage* image, int cw, int ch, float, float);
void DrawFrameRightEdge(CxGraphics* g, CxRect dest, CxUiImage* image, int cw, int ch, float, float);

void DrawImageStretch(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image);
void DrawImageTileX(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image);
void DrawImageNineGrid(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image, const CxRect& margins, int mode,
    const StImageDraw& section);
void DrawImageAutoNineGrid(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image, const StImageDraw& section);
void DrawImageCentered(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image);
// middle 0: a third of the image.
void DrawImageThreePart(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image, int middle);
void DrawImageFixedCenter(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image);
void DrawImageCaps(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image);
void DrawImageInset(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image, int il, int it, int ir, int ib);
void DrawImageCornerRect(CxGraphics* g, const CxRect& reference, const CxRect& part, CxUiImage* image);
void DrawImageAutoNineGridScaled(CxGraphics* g, int l, int t, int r, int b, CxUiImage* image);
// The nine-grid of thirds of window backgrounds (corner cells a third of the
// image or of the destination, edges tiled, centre stretched).
void DrawImageNineGridThirds(CxGraphics* g, const CxRect& dest, CxUiImage* image);

// The control draw modes (0, 1, 7 and others draw nothing).
void DrawImageByMode(CxGraphics* g, const CxRect& dest, CxUiImage* image, const CxRect& margins, const StImageDraw& draw);

} // namespace UiLib
