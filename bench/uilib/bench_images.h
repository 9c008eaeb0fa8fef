#pragma once
// Images the control benchmarks draw, written once into the temporary folder:
// a light skin with a one-pixel frame, or a round blue dot on clear.

#include "platform/gfx/surface.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace benchimages {

inline std::wstring Write(const std::string& name, int w, int h, bool round)
{
    auto s = gfx::Surface::Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            uint32_t skin = frame ? 0xFFC8C8C8 : 0xFFF4F4F4;
            uint32_t dot = std::hypot(x - (w - 1) / 2.0, y - (h - 1) / 2.0) <= w / 2.0 - 1 ? 0xFF2D7FE0 : 0;
            s->SetPixel(x, y, round ? dot : skin);
        }
    std::string path = (std::filesystem::temp_directory_path() / ("corvana-bench-" + name + ".png")).string();
    s->WritePng(path);
    return std::wstring(path.begin(), path.end());
}

} // namespace benchimages
