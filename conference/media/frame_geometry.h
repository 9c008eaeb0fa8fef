#pragma once
// Letterbox fitting and the fraction texts of layout regions.

#include "platform/gfx/geometry.h"

#include <cstdint>
#include <string>

// Fits a width x height picture into rect keeping its shape, centred. A
// picture or rectangle without area fits as nothing (all four outputs 0).
void FitRect(const gfx::Rect& rect, int width, int height, int& offsetX, int& offsetY, int& fittedWidth, int& fittedHeight);

// value x N / D for a text "N/D". Without a slash, with N and D both not
// positive, or with D = 0, the value comes back unchanged. Each part reads as
// DecimalTextValue reads it.
int ScaleByFraction(int value, const std::string& text);

// The leading decimal integer of a text as strtol reads it (white space, a
// sign, digits; 0 without digits), held to the 32-bit range.
int32_t DecimalTextValue(const std::string& text);
