#pragma once
// An owned block of bytes with its 32-bit size: one I420 frame, or a surface's
// 32-bit pixels.

#include <cstdint>
#include <memory>

struct FrameBuffer {
    FrameBuffer() = default;
    explicit FrameBuffer(uint32_t bytes) : size(bytes), data(bytes ? std::make_unique<uint8_t[]>(bytes) : nullptr) {}

    uint32_t size { 0 };
    std::unique_ptr<uint8_t[]> data;
};
