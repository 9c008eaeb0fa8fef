/*
 * Does the edge arithmetic of CxRect and of the integer pair. The methods that change a rectangle
 * work on its four edges in place and leave dpiScaled alone. Union sorts out empty operands first
 * and hands the real merge to Include.
 */
#include "uilib/base/geometry.h"

#include <algorithm>
#include <utility>

namespace {

// The system's emptiness, used by Union: no positive width or height.
bool HasNoArea(const CxRect& r) { return r.right <= r.left || r.bottom <= r.top; }

} // namespace

bool CxRect::Contains(const CxRect& inner) const
{
    // The inner right and bottom edges are tested as if they were pixels: (0, 0, 10, 10) contains
    // (0, 0, 9, 9) but not (2, 2, 10, 8).
    return ContainsPoint(inner.left, inner.top) && ContainsPoint(inner.right, inner.bottom);
}

void CxRect::Include(const CxRect& other)
{
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}

void CxRect::Union(const CxRect& other)
{
    bool selfEmpty = HasNoArea(*this);
    bool otherEmpty = HasNoArea(other);
    if (selfEmpty && otherEmpty) {
        Clear();
    } else if (selfEmpty) {
        // Include would stretch the result to the edges of the empty rectangle, so they are
        // replaced instead.
        left = other.left, top = other.top, right = other.right, bottom = other.bottom;
    } else if (!otherEmpty) {
        Include(other);
    }
}

void CxRect::Offset(int32_t dx, int32_t dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
}

void CxRect::Inflate(int32_t dx, int32_t dy)
{
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
}

void CxRect::Normalize()
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
}

namespace UiLib {

StIntPair InitIntPair(int32_t first, int32_t second) { return StIntPair { first, second }; }

void SetIntPair(StIntPair& pair, int32_t first, int32_t second)
{
    pair.first = first;
    pair.second = second;
}

bool HasOriginOrAnchor(const CxRect& rect, uint32_t flags)
{
    return rect.left != 0 || rect.top != 0 || (flags & 0x3) != 0;
}

} // namespace UiLib
