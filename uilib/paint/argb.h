#pragma once
// CxArgb: a 32-bit colour, alpha in the top byte, then red, green and blue,
// not premultiplied. Made without a value it is opaque black, as colours of
// controls start out. A plain value; no thread affinity. It is the drawing
// layer's colour type, so colours pass to the paint context unchanged.

#include "platform/gfx/color.h"

using CxArgb = gfx::Argb;

static_assert(sizeof(CxArgb) == 4);
