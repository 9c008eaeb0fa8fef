#pragma once
// A parsed SVG drawing (librsvg), rendered at any size into premultiplied
// BGRA pixels. Parsing happens once; rendering may be repeated. One thread at
// a time per document (the image record's lock serialises its users).

#include <cstdint>
#include <memory>
#include <span>

namespace gfx::codecs {

class SvgDocument {
public:
    // Null when the bytes are not a readable SVG document.
    static std::shared_ptr<SvgDocument> Parse(std::span<const uint8_t> data);
    ~SvgDocument();
    SvgDocument(const SvgDocument&) = delete;
    SvgDocument& operator=(const SvgDocument&) = delete;

    // Renders the drawing fitted into width x height (the container size) over
    // what the pixels hold; false when nothing could be drawn.
    bool Render(uint8_t* bgra, int width, int height, int stride) const;
    // The document's own size in pixels, (0, 0) when it gives none.
    void IntrinsicSize(double* width, double* height) const;

private:
    SvgDocument() = default;
    void* m_handle { nullptr };
};

} // namespace gfx::codecs
