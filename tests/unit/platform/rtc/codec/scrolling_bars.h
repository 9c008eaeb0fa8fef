#pragma once
// The clip the codec tests and the benchmark code: eight colour bars that
// scroll left by 4 pixels a frame, so every frame differs and edges move.

#include "platform/rtc/video_frame.h"

#include <cstdint>

namespace corvana_test {

inline rtc::scoped_refptr<webrtc::I420Buffer> ScrollingBars(int width, int height, int index)
{
    // Y, U, V of white, yellow, cyan, green, magenta, red, blue, black.
    static const uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
        {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}};
    auto buffer = webrtc::I420Buffer::Create(width, height);
    const int barWidth = (width + 7) / 8;
    auto bar = [&](int x) { return ((x + index * 4) / barWidth) % 8; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            buffer->MutableDataY()[y * buffer->StrideY() + x] = kBars[bar(x)][0];
    for (int y = 0; y < buffer->ChromaHeight(); ++y)
        for (int x = 0; x < buffer->ChromaWidth(); ++x) {
            buffer->MutableDataU()[y * buffer->StrideU() + x] = kBars[bar(2 * x)][1];
            buffer->MutableDataV()[y * buffer->StrideV() + x] = kBars[bar(2 * x)][2];
        }
    return buffer;
}

} // namespace corvana_test
