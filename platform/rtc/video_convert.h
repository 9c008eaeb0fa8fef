#pragma once
// Pixel formats of capture and rendering and their conversion to and from
// I420 (on libyuv; MJPG through its libjpeg-turbo decoder, its full-range
// planes rescaled; I420 is BT.601 studio range). "ARGB" is the 32-bit word A,R,G,B, so B,G,R,A in memory. The FourCC
// table maps capture formats to video types in both directions. Every
// function is reentrant; errors return -1 and leave the target unspecified.

#include "platform/rtc/video_frame.h"

#include <cstddef>
#include <cstdint>

namespace webrtc {
inline namespace corvana {

enum class VideoType {
    kUnknown = 0,
    kI420 = 1,
    kIYUV = 2,
    kRGB24 = 3,
    kABGR = 4,
    kARGB = 5,
    kARGB4444 = 6,
    kRGB565 = 7,
    kARGB1555 = 8,
    kYUY2 = 9,
    kYV12 = 10,
    kUYVY = 11,
    kMJPEG = 12,
    kNV21 = 13,
    kNV12 = 14,
    kBGRA = 15,
};

// Bytes of a tightly packed picture of the type (0 for MJPEG and unknown types).
size_t CalcBufferSize(VideoType type, int width, int height);

// Converts a picture (cropped at crop_x/crop_y to the target's size before
// the rotation) into `target`. MJPEG needs `sample_size`; the other types read
// a tightly packed picture of src_width x src_height (a negative height is
// bottom-up). Returns 0 or -1.
int ConvertToI420(VideoType source_type, const uint8_t* source, int crop_x, int crop_y, int src_width,
    int src_height, size_t sample_size, VideoRotation rotation, I420Buffer* target);

// Writes the frame (converted to I420 first when native) as `target_type` with
// `target_stride` bytes per row (0: tightly packed). Returns 0 or -1.
int ConvertFromI420(const VideoFrame& frame, VideoType target_type, int target_stride, uint8_t* target);

// Bilinear scaling of an ARGB picture. Returns 0 or -1.
int ScaleARGB(const uint8_t* source, int source_stride, int source_width, int source_height, uint8_t* target,
    int target_stride, int target_width, int target_height);

} // namespace corvana
} // namespace webrtc

namespace cricket {
inline namespace corvana {

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8
        | static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

enum FourCC : uint32_t {
    FOURCC_I420 = MakeFourCC('I', '4', '2', '0'),
    FOURCC_YV12 = MakeFourCC('Y', 'V', '1', '2'),
    FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),
    FOURCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y'),
    FOURCC_NV12 = MakeFourCC('N', 'V', '1', '2'),
    FOURCC_NV21 = MakeFourCC('N', 'V', '2', '1'),
    FOURCC_MJPG = MakeFourCC('M', 'J', 'P', 'G'),
    FOURCC_ARGB = MakeFourCC('A', 'R', 'G', 'B'),
    FOURCC_24BG = MakeFourCC('2', '4', 'B', 'G'),
};

// The capture table, in its order; kUnknown / 0 for anything else.
webrtc::VideoType VideoTypeFromFourCC(uint32_t fourcc);
uint32_t FourCCFromVideoType(webrtc::VideoType type);

// A capture format: size, frame interval in nanoseconds and FourCC.
struct VideoFormat {
    int width { 0 };
    int height { 0 };
    int64_t interval { 0 };
    uint32_t fourcc { 0 };

    // 1 000 000 000 / fps, or 0 for a rate of 0.
    static int64_t FpsToInterval(int fps);
    // 1 000 000 000 / interval, or 0 for an interval of 0.
    static int IntervalToFps(int64_t interval);
};

} // namespace corvana
} // namespace cricket
