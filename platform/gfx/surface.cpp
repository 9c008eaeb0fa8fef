/*
 * Keeps pixels in a Cairo image surface and lets direct memory access and Cairo drawing take turns
 * on it. Direct access starts with Data(), which flushes pending Cairo work, and the writers
 * finish with MarkDirty() so that Cairo notices the change. Cairo drawing is bracketed by
 * BeginCairo and EndCairo, which do the same hand-over in the opposite direction. The UTF-8
 * conversions at the end serve the text code, whose layouts take UTF-8 while its callers hold wide
 * strings.
 */
#include "platform/gfx/surface.h"

#include "platform/gfx/native.h"

#include <cstring>

namespace gfx {

std::shared_ptr<Surface> Surface::Create(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    auto* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Past 32767 px a side, or without memory, Cairo answers an error surface
    // that has no pixels at all.
    if (cairo_surface_status(cs) != CAIRO_STATUS_SUCCESS || !cairo_image_surface_get_data(cs)) {
        // Cairo hands back an object even on failure, so it has to be released here too.
        cairo_surface_destroy(cs);
        return nullptr;
    }
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<Surface> s(new Surface);
    s->m_native = cs;
    s->m_width = width;
    s->m_height = height;
    s->m_stride = cairo_image_surface_get_stride(cs);
    cairo_surface_flush(cs);
    // The size is computed in size_t because the largest surface overflows an int: 32767 rows of
    // 131068 bytes are 4294705156 bytes.
    std::memset(cairo_image_surface_get_data(cs), 0, size_t(s->m_stride) * height);
    cairo_surface_mark_dirty(cs);
    return s;
}

Surface::~Surface()
{
    if (m_native)
        cairo_surface_destroy(static_cast<cairo_surface_t*>(m_native));
}

uint8_t* Surface::Data()
{
    auto* cs = static_cast<cairo_surface_t*>(m_native);
    cairo_surface_flush(cs);
    return cairo_image_surface_get_data(cs);
}

// The cast only reuses the flush; it completes pending drawing and leaves the const caller with a
// read-only pointer.
const uint8_t* Surface::Data() const { return const_cast<Surface*>(this)->Data(); }

void Surface::MarkDirty() { cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(m_native)); }

uint32_t Surface::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    const uint8_t* row = Data() + size_t(y) * m_stride;
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v;
}

// Flushes and marks the whole surface for a single pixel, so loops over many pixels are better
// served by one Data() and one MarkDirty().
void Surface::SetPixel(int x, int y, uint32_t value)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    uint8_t* row = Data() + size_t(y) * m_stride;
    std::memcpy(row + size_t(x) * 4, &value, 4);
    MarkDirty();
}

void Surface::Fill(uint32_t value)
{
    uint8_t* d = Data();
    for (int y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(d + size_t(y) * m_stride);
        for (int x = 0; x < m_width; ++x)
            row[x] = value;
    }
    MarkDirty();
}

// Copies the overlapping top-left part without scaling; pixels outside it keep their values. Each
// side steps by its own stride, since the widths may differ.
void Surface::CopyFrom(const Surface& other)
{
    const uint8_t* src = other.Data();
    uint8_t* dst = Data();
    int w = std::min(m_width, other.m_width), h = std::min(m_height, other.m_height);
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + size_t(y) * m_stride, src + size_t(y) * other.m_stride, size_t(w) * 4);
    MarkDirty();
}

bool Surface::WritePng(const std::string& path) const
{
    auto* cs = static_cast<cairo_surface_t*>(m_native);
    cairo_surface_flush(cs);
    return cairo_surface_write_to_png(cs, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

namespace detail {

cairo_t* BeginCairo(Surface& s)
{
    auto* cs = CairoOf(s);
    cairo_surface_mark_dirty(cs);
    return cairo_create(cs);
}

// The context goes first and the flush second, so the finished drawing is in the pixel memory when
// the caller reads it.
void EndCairo(Surface& s, cairo_t* cr)
{
    cairo_destroy(cr);
    cairo_surface_flush(CairoOf(s));
}

// Writes exactly one sequence per wchar_t, bad values included, so counting lead bytes gives back
// the character count. U+4E2D becomes E4 B8 AD.
std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(const std::string& text)
{
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A stray byte or a sequence cut off by the end gives U+FFFD and advances one byte, so the
        // loop always moves on.
        if (n == 0 || i + n > text.size()) {
            ++i;
        } else {
            c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
            for (size_t k = 1; k < n; ++k)
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += n;
        }
        out += wchar_t(c);
    }
    return out;
}

} // namespace detail
} // namespace gfx
