#pragma once
// Drawing a shared image record into a paint context: the whole image into a
// destination rectangle, or a source rectangle of it. Each call picks the
// technology of the paint context (the window's 3-D context, else its 2-D
// target, else the graphics itself); SVG records are rasterised at the
// destination's size first. Runs on the painting thread, holding the record's
// lock for the whole call; every missing piece ends the call without drawing.

#include "uilib/base/geometry.h"
#include "uilib/paint/image_data.h"

#include "platform/gfx/d3d9.h"
#include "platform/gfx/graphics.h"

class CxGraphics;

void UiDrawImage(CxGraphics* graphics, CxImgData* record, const CxRect& dest, int rotateFlip, const gfx::ColorMatrix* matrix);
void UiDrawImagePart(CxGraphics* graphics, CxImgData* record, const CxRect& dest, const CxRect& source, int rotateFlip,
    const gfx::ColorMatrix* matrix);

namespace UiLib {
// The 2-D sprite transform that scales by (sx, sy) about (cx, cy).
gfx::d3d::Matrix ScaleAbout(float cx, float cy, float sx, float sy);
// The image turned and flipped by a RotateFlipType value (a copy).
gfx::SurfacePtr RotateFlipPixels(const gfx::Surface& pixels, int rotateFlip);
} // namespace UiLib
