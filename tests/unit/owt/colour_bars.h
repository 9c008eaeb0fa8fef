#pragma once
// A frame of eight vertical colour bars (white, yellow, cyan, green, magenta,
// red, blue, black), made as RGB and converted to I420, and a check of a
// shown pixel against a bar's colour.

#include "platform/rtc/video_convert.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace testsupport {

constexpr uint32_t kBars[8] = { 0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000 };

inline webrtc::VideoFrame ColourBars(int width, int height)
{
    std::vector<uint8_t> argb(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t c = kBars[x * 8 / width];
            uint8_t* p = &argb[(size_t(y) * width + x) * 4];
            p[0] = c & 0xFF; // B, G, R, A in memory
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
            p[3] = 0xFF;
        }
    auto buffer = webrtc::I420Buffer::Create(width, height);
    webrtc::ConvertToI420(webrtc::VideoType::kARGB, argb.data(), 0, 0, width, height, argb.size(),
        webrtc::kVideoRotation_0, buffer.get());
    return webrtc::VideoFrame(buffer, webrtc::kVideoRotation_0, 0);
}

// The colour an I420 frame holds at (x, y), decoded with BT.601 studio range
// in floating point (not the media layer's conversion), as 0xRRGGBB.
inline uint32_t ColourAt(const webrtc::VideoFrame& frame, int x, int y)
{
    auto i420 = frame.video_frame_buffer()->ToI420();
    double Y = i420->DataY()[y * i420->StrideY() + x] - 16.0;
    double U = i420->DataU()[(y / 2) * i420->StrideU() + x / 2] - 128.0;
    double V = i420->DataV()[(y / 2) * i420->StrideV() + x / 2] - 128.0;
    auto clamp = [](double v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
    uint32_t r = clamp(1.164383 * Y + 1.596027 * V);
    uint32_t g = clamp(1.164383 * Y - 0.391762 * U - 0.812968 * V);
    uint32_t b = clamp(1.164383 * Y + 2.017232 * U);
    return (r << 16) | (g << 8) | b;
}

// Both as 0x..RRGGBB; the top byte is ignored.
inline bool NearColour(uint32_t shown, uint32_t expected, int tolerance = 3)
{
    for (int shift : { 0, 8, 16 }) {
        int d = int((shown >> shift) & 0xFF) - int((expected >> shift) & 0xFF);
        if (std::abs(d) > tolerance)
            return false;
    }
    return true;
}

} // namespace testsupport
