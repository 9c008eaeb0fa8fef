#pragma once
// A 32-bit premultiplied ARGB pixel surface, rows top-down, the one pixel store
// under every device context, bitmap, render target and back buffer. Shared by
// whoever draws into it; not thread-safe (its painter's thread only).

#include <cstdint>
#include <memory>
#include <string>

namespace gfx {

class Surface {
public:
    // A surface of w x h transparent black pixels (sizes below 1 become 1); null
    // when the pixels cannot be had (a side beyond 32767 px, or no memory).
    static std::shared_ptr<Surface> Create(int width, int height);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Stride() const { return m_stride; }
    uint8_t* Data();
    const uint8_t* Data() const;

    // Raw premultiplied word at (x, y); 0 outside the surface.
    uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t value);
    void Fill(uint32_t value);
    void CopyFrom(const Surface& other);

    bool WritePng(const std::string& path) const;

    // The native image behind it (for the layer's own code).
    void* Native() const { return m_native; }
    void MarkDirty();

private:
    Surface() = default;
    void* m_native { nullptr };
    int m_width { 0 };
    int m_height { 0 };
    int m_stride { 0 };
};

using SurfacePtr = std::shared_ptr<Surface>;

} // namespace gfx
