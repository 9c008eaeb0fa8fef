#pragma once
// The small value types that every control and window passes around: CxRect
// with its "already scaled for the screen" flag, CxPoint, CxPointF, the size
// and integer pairs. Plain values, copied freely, no thread affinity.
//
// CxRect's first four fields have the layout of a system rectangle (four
// signed 32-bit edges, right and bottom exclusive), so records that embed it
// keep their byte layout. Rectangles of other layers convert through FromRect.

#include <cstddef>
#include <cstdint>

struct CxPoint {
    int32_t x { 0 };
    int32_t y { 0 };

    constexpr CxPoint() = default;
    constexpr CxPoint(int32_t px, int32_t py)
        : x(px)
        , y(py)
    {
    }
    // Any record with x and y members.
    template <class P>
    void Assign(const P& p)
    {
        x = static_cast<int32_t>(p.x);
        y = static_cast<int32_t>(p.y);
    }
    void Copy(const CxPoint& p) { *this = p; }

    friend constexpr bool operator==(const CxPoint& a, const CxPoint& b) { return a.x == b.x && a.y == b.y; }
};

struct CxPointF {
    float x { 0 };
    float y { 0 };
    float reserved1 { 0 };
    float reserved2 { 0 };

    constexpr CxPointF() = default;
    constexpr CxPointF(float px, float py)
        : x(px)
        , y(py)
    {
    }
    constexpr explicit CxPointF(const CxPoint& p)
        : x(static_cast<float>(p.x))
        , y(static_cast<float>(p.y))
    {
    }
    CxPointF& operator=(const CxPoint& p)
    {
        x = static_cast<float>(p.x);
        y = static_cast<float>(p.y);
        return *this;
    }
    friend bool operator==(const CxPointF& a, const CxPointF& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator==(const CxPointF& a, const CxPoint& b)
    {
        return a.x == static_cast<float>(b.x) && a.y == static_cast<float>(b.y);
    }
};

// The size pair (cx, cy); from four edges it is (right - left, bottom - top).
struct CxSize {
    int32_t cx { 0 };
    int32_t cy { 0 };

    constexpr CxSize() = default;
    constexpr CxSize(int32_t w, int32_t h)
        : cx(w)
        , cy(h)
    {
    }
    constexpr CxSize(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : cx(right - left)
        , cy(bottom - top)
    {
    }
    friend constexpr bool operator==(const CxSize& a, const CxSize& b) { return a.cx == b.cx && a.cy == b.cy; }
};

struct CxRect {
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t right { 0 };
    int32_t bottom { 0 };
    bool dpiScaled { false };

    constexpr CxRect() = default;
    constexpr CxRect(int32_t l, int32_t t, int32_t r, int32_t b, bool scaled = false)
        : left(l)
        , top(t)
        , right(r)
        , bottom(b)
        , dpiScaled(scaled)
    {
    }

    void Copy(const CxRect& other) { *this = other; }
    void CopyWithFlag(const CxRect& other, bool scaled)
    {
        *this = other;
        dpiScaled = scaled;
    }
    // Any record with left, top, right and bottom members; clears the flag.
    template <class R>
    void FromRect(const R& r)
    {
        left = static_cast<int32_t>(r.left);
        top = static_cast<int32_t>(r.top);
        right = static_cast<int32_t>(r.right);
        bottom = static_cast<int32_t>(r.bottom);
        dpiScaled = false;
    }

    bool IsDpiScaled() const { return dpiScaled; }
    void SetDpiScaled(bool scaled) { dpiScaled = scaled; }

    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    // Zero width or zero height; an inverted rectangle is not empty.
    constexpr bool IsEmpty() const { return left == right || top == bottom; }
    constexpr bool IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }

    // Both corners of `inner` pass the point test (right and bottom edges are
    // outside), so a rectangle never contains its equal.
    bool Contains(const CxRect& inner) const;
    bool ContainsPoint(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    // Grows to cover both, with no test for emptiness.
    void Include(const CxRect& other);
    // The union of the two, where an empty rectangle (by the system rule: no
    // positive width or height) contributes nothing.
    void Union(const CxRect& other);

    void Offset(int32_t dx, int32_t dy);
    void Inflate(int32_t dx, int32_t dy);
    void Deflate(int32_t dx, int32_t dy) { Inflate(-dx, -dy); }
    void MoveToOrigin() { Offset(-left, -top); }
    void Normalize();
    void Clear()
    {
        left = top = right = bottom = 0;
    }

    // The flag does not take part.
    friend constexpr bool operator==(const CxRect& a, const CxRect& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

static_assert(offsetof(CxRect, left) == 0 && offsetof(CxRect, top) == 4 && offsetof(CxRect, right) == 8
    && offsetof(CxRect, bottom) == 12 && offsetof(CxRect, dpiScaled) == 16);

namespace UiLib {

// The general pair of two integers.
struct StIntPair {
    int32_t first { 0 };
    int32_t second { 0 };
};
StIntPair InitIntPair(int32_t first, int32_t second);
void SetIntPair(StIntPair& pair, int32_t first, int32_t second);

// Widths and heights of any rectangle record.
template <class R>
constexpr int32_t RectWidth(const R& r) { return static_cast<int32_t>(r.right - r.left); }
template <class R>
constexpr int32_t RectHeight(const R& r) { return static_cast<int32_t>(r.bottom - r.top); }

// True when left or top is non-zero, or when bit 0 or bit 1 of the flags is set.
bool HasOriginOrAnchor(const CxRect& rect, uint32_t flags);

} // namespace UiLib
