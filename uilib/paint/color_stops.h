#pragma once
// CxColorStops: the preset colours of a gradient, `count` pairs of a colour and
// a position. Every control holds one, made empty, and paints its gradient
// only while it holds entries. A value type; no thread affinity.

#include "uilib/paint/argb.h"

#include <cstdint>
#include <vector>

class CxColorStops {
public:
    CxColorStops() = default;
    // `count` entries, every colour and position zero.
    explicit CxColorStops(int32_t count);

    int32_t Count() const { return static_cast<int32_t>(m_colors.size()); }
    // An index at or beyond the count is ignored.
    void Set(int32_t index, CxArgb color, float position);
    const CxArgb* Colors() const { return m_colors.empty() ? nullptr : m_colors.data(); }
    const float* Positions() const { return m_positions.empty() ? nullptr : m_positions.data(); }
    void Clear();

private:
    std::vector<CxArgb> m_colors;
    std::vector<float> m_positions;
};
