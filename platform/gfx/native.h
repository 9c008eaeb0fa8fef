#pragma once
// Private to the drawing layer: the Cairo side of surfaces and shared helpers.
// Nothing outside platform/gfx includes this.

#include "platform/gfx/color.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

#include <cairo.h>

#include <string>

namespace gfx::detail {

inline cairo_surface_t* CairoOf(const Surface& s) { return static_cast<cairo_surface_t*>(s.Native()); }

// A Cairo context on a surface; the caller destroys it (and the surface is
// marked dirty for Cairo before, flushed after, by the helpers below).
cairo_t* BeginCairo(Surface& s);
void EndCairo(Surface& s, cairo_t* cr);

inline void SetSource(cairo_t* cr, Argb c)
{
    cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
}

inline uint32_t Premultiply(Argb c)
{
    uint32_t a = c.GetA();
    auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
    return (a << 24) | (mul(c.GetR()) << 16) | (mul(c.GetG()) << 8) | mul(c.GetB());
}

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

} // namespace gfx::detail
