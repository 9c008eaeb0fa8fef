#pragma once
// What the root window of a test display shows, read once with ImageMagick's
// import, as 0xRRGGBB pixels.

#include "tests/support/xvfb.h"

#include <cstdint>
#include <string>

namespace testsupport {

class Screenshot {
public:
    // png: also keeps the shot in that file when not empty.
    explicit Screenshot(const XvfbDisplay& x, const std::string& png = {})
    {
        if (!png.empty())
            x.Run("import -window root " + png);
        m_width = x.Settings().width;
        m_rgb = x.Run("import -window root -depth 8 rgb:-");
    }
    // ~0u outside the shot.
    uint32_t At(int x, int y) const
    {
        size_t i = (static_cast<size_t>(y) * m_width + x) * 3;
        if (x < 0 || y < 0 || x >= m_width || i + 2 >= m_rgb.size())
            return ~0u;
        auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(m_rgb[i + k])); };
        return (b(0) << 16) | (b(1) << 8) | b(2);
    }
    int Width() const { return m_width; }

private:
    int m_width { 0 };
    std::string m_rgb;
};

} // namespace testsupport
