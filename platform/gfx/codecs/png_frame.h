#pragma once
// One PNG image through libpng, rows as 8-bit RGBA or RGB: palette and small
// grey images expanded, tRNS to alpha, 16 bits stripped, grey to RGB, gamma
// for a 2.2 screen. The codecs' own helper.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gfx::codecs {

struct PngFrameOptions {
    bool ignoreGamma { false };
    bool assumeDefaultGamma { false };
};

struct PngFrame {
    int width { 0 };
    int height { 0 };
    bool hasAlpha { false };      // 4 channels, else 3
    std::vector<uint8_t> pixels;  // rows of width x (4 or 3) bytes
};

bool DecodePngFrame(std::span<const uint8_t> file, const PngFrameOptions& options, PngFrame& out, std::string& error);

} // namespace gfx::codecs
