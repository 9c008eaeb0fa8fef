/*
 * Small value types for the drawing layer's coordinates, in whole pixels or floats; the integer
 * rectangle also carries the emptiness, hit and overlap tests.
 */
#pragma once
// Rectangles and points of the drawing layer. Rect is edge based (right and
// bottom exclusive, 32-bit as on the original platform); RectF is origin and size.

#include <algorithm>
#include <cstdint>

namespace gfx {

struct Point {
    int32_t x { 0 };
    int32_t y { 0 };
    bool operator==(const Point&) const = default;
};

struct PointF {
    float x { 0 };
    float y { 0 };
};

struct Rect {
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t right { 0 };
    int32_t bottom { 0 };

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect Intersect(const Rect& o) const
    {
        // Rectangles that only touch count as disjoint: 0..10 and 10..20 across give left 10 and
        // right 10, which is empty. The result is then all zeros, so empty intersections compare
        // equal.
        Rect r { std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom) };
        if (r.IsEmpty())
            return {};
        return r;
    }
    // Negative amounts shrink; shrinking past the middle leaves the edges crossed, which IsEmpty
    // reports as empty.
    void Inflate(int32_t dx, int32_t dy) { left -= dx; top -= dy; right += dx; bottom += dy; }
    void Offset(int32_t dx, int32_t dy) { left += dx; top += dy; right += dx; bottom += dy; }
    bool operator==(const Rect&) const = default;
};

struct RectF {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
    float Right() const { return x + width; }
    float Bottom() const { return y + height; }
};

struct Size {
    int32_t cx { 0 };
    int32_t cy { 0 };
    bool operator==(const Size&) const = default;
};

} // namespace gfx
