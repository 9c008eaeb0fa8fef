#pragma once
// CxInvalidRegion: the area a window is asked to repaint, kept as the list of
// rectangles it was built from plus their bounds. It stands where the window
// code hands a GDI region around; empty rectangles never enter it.

#include "uilib/base/geometry.h"

#include <vector>

class CxInvalidRegion {
public:
    void Add(const CxRect& rect)
    {
        if (rect.Width() <= 0 || rect.Height() <= 0)
            return;
        m_rects.push_back(rect);
        if (m_rects.size() == 1)
            m_bounds = rect;
        else
            m_bounds.Include(rect);
    }
    void Add(const CxInvalidRegion& other)
    {
        for (const CxRect& r : other.m_rects)
            Add(r);
    }
    bool IsEmpty() const { return m_rects.empty(); }
    const CxRect& Bounds() const { return m_bounds; }
    const std::vector<CxRect>& Rects() const { return m_rects; }
    bool Contains(int32_t x, int32_t y) const
    {
        for (const CxRect& r : m_rects)
            if (r.ContainsPoint(x, y))
                return true;
        return false;
    }

private:
    std::vector<CxRect> m_rects;
    CxRect m_bounds;
};
