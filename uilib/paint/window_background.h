#pragma once
// The background image of a window or dialog drawn by the window's draw mode
// (the window table, not the control one): 1 caps of 26 and 5 px with the
// middle tiled, 2 stretched, 3 tiled across, 4-6 nine-grid with the margins
// (centre stretched, tiled, empty), 7 nine-grid of thirds with scaled
// corners, 8 centred at its scaled size, 9 caps and tiled middle third when
// the image is narrower than the rectangle (else stretched), 11 the middle
// piece centred with tiled gaps; other modes draw nothing. UI thread.

#include "uilib/base/geometry.h"

class CxGraphics;
class CxUiImage;

namespace UiLib {

void DrawWindowBackground(CxGraphics* g, const CxRect& rect, CxUiImage* image, int mode, const CxRect& margins);

} // namespace UiLib
