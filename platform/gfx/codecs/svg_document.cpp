/*
 * Holds a librsvg handle for a parsed drawing: Parse creates it and hands it to the document,
 * Render and IntrinsicSize use it, and the destructor drops the reference.
 */
#include "platform/gfx/codecs/svg_document.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace gfx::codecs {

std::shared_ptr<SvgDocument> SvgDocument::Parse(std::span<const uint8_t> data)
{
    if (data.empty())
        return nullptr;
    GError* err = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(data.data(), data.size(), &err);
    g_clear_error(&err);
    if (!handle)
        return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<SvgDocument> doc(new SvgDocument);
    doc->m_handle = handle;
    return doc;
}

SvgDocument::~SvgDocument()
{
    if (m_handle)
        g_object_unref(static_cast<RsvgHandle*>(m_handle));
}

bool SvgDocument::Render(uint8_t* bgra, int width, int height, int stride) const
{
    if (!bgra || width <= 0 || height <= 0)
        return false;
    cairo_surface_t* s = cairo_image_surface_create_for_data(bgra, CAIRO_FORMAT_ARGB32, width, height, stride);
    // Cairo reports a bad stride through an error surface, not a null one, and that surface too
    // must be destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_t* cr = cairo_create(s);
    RsvgRectangle viewport { 0, 0, double(width), double(height) };
    GError* err = nullptr;
    bool ok = rsvg_handle_render_document(static_cast<RsvgHandle*>(m_handle), cr, &viewport, &err);
    g_clear_error(&err);
    cairo_destroy(cr);
    // Finishes pending drawing into the caller's buffer before the surface goes.
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return ok;
}

void SvgDocument::IntrinsicSize(double* width, double* height) const
{
    double w = 0, h = 0;
    // Fails when the size is given as a percentage or left out.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(static_cast<RsvgHandle*>(m_handle), &w, &h))
        w = h = 0;
    if (width)
        *width = w;
    if (height)
        *height = h;
}

} // namespace gfx::codecs
