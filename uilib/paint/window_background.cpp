/*
 * Picks the image routine that matches a window's draw mode and fills the given rectangle with it.
 * Modes outside the table, and a missing or unloaded image, leave the surface untouched.
 */
#include "uilib/paint/window_background.h"

#include "uilib/paint/image_handle.h"
#include "uilib/paint/state_image.h"

namespace UiLib {

void DrawWindowBackground(CxGraphics* g, const CxRect& d, CxUiImage* image, int mode, const CxRect& margins)
{
    if (!g || !image || !image->IsLoaded())
        return;
    StImageDraw draw;
    draw.mode = mode;
    switch (mode) {
    case 1: DrawImageCaps(g, d.left, d.top, d.right, d.bottom, image); break;
    case 2: DrawImageStretch(g, d.left, d.top, d.right, d.bottom, image); break;
    case 3: DrawImageTileX(g, d.left, d.top, d.right, d.bottom, image); break;
    case 4:
    case 5:
    // Only these modes use the margins; the mode itself goes along to tell the three centre
    // treatments apart.
    case 6: DrawImageNineGrid(g, d.left, d.top, d.right, d.bottom, image, margins, mode, draw); break;
    case 7: DrawImageAutoNineGridScaled(g, d.left, d.top, d.right, d.bottom, image); break;
    case 8: DrawImageCentered(g, d.left, d.top, d.right, d.bottom, image); break;
    case 9: {
        int w = 0, h = 0;
        image->GetSize(&w, &h);
        // An image 90 wide in a rectangle 200 wide is drawn in three parts; one of 200 or more is
        // stretched.
        if (w < d.Width())
            DrawImageThreePart(g, d.left, d.top, d.right, d.bottom, image, 0);
        else
            DrawImageStretch(g, d.left, d.top, d.right, d.bottom, image);
        break;
    }
    case 11: DrawImageFixedCenter(g, d.left, d.top, d.right, d.bottom, image); break;
    default: break;
    }
}

} // namespace UiLib
