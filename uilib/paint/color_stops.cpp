/*
 * Keeps gradient colours and positions in two arrays that are sized and cleared together, so one
 * index and one count serve both.
 */
#include "uilib/paint/color_stops.h"

#include <cstddef>

CxColorStops::CxColorStops(int32_t count)
{
    if (count > 0) {
        m_colors.assign(static_cast<size_t>(count), CxArgb(0));
        m_positions.assign(static_cast<size_t>(count), 0.0f);
    }
}

void CxColorStops::Set(int32_t index, CxArgb color, float position)
{
    if (index < 0 || index >= Count())
        return;
    m_colors[static_cast<size_t>(index)] = color;
    m_positions[static_cast<size_t>(index)] = position;
}

void CxColorStops::Clear()
{
    m_colors.clear();
    // clear() alone keeps the capacity; this asks for the memory back.
    m_colors.shrink_to_fit();
    m_positions.clear();
    m_positions.shrink_to_fit();
}
