/*
 * Converts captured pictures to I420, writes I420 frames out in other pixel formats and scales
 * ARGB, with libyuv doing the pixel work. Both conversions look the type up in LibyuvFourCC, where
 * FOURCC_ANY means there is no such format, and use CalcBufferSize to check the input length or to
 * work out a row stride. MJPEG takes a detour: it is decoded into temporary planes, rescaled, and
 * handed back to ConvertToI420 as plain I420 for the crop and rotation. The cricket half searches
 * one constant table in both directions and converts between frame rates and intervals.
 */
#include "platform/rtc/video_convert.h"

#include "platform/rtc/time_utils.h"

#include <array>
#include <cstdlib>
#include <vector>

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/scale_argb.h>
#include <libyuv/video_common.h>

namespace webrtc {
inline namespace corvana {
namespace {

// FOURCC_ANY is the refusal value that both conversions test for. A type added to VideoType
// without a case here is therefore rejected by them, not misread.
uint32_t LibyuvFourCC(VideoType type)
{
    switch (type) {
    case VideoType::kI420: return libyuv::FOURCC_I420;
    case VideoType::kIYUV: return libyuv::FOURCC_IYUV;
    case VideoType::kRGB24: return libyuv::FOURCC_24BG;
    case VideoType::kABGR: return libyuv::FOURCC_ABGR;
    case VideoType::kARGB: return libyuv::FOURCC_ARGB;
    case VideoType::kARGB4444: return libyuv::FOURCC_R444;
    case VideoType::kRGB565: return libyuv::FOURCC_RGBP;
    case VideoType::kARGB1555: return libyuv::FOURCC_RGBO;
    case VideoType::kYUY2: return libyuv::FOURCC_YUY2;
    case VideoType::kYV12: return libyuv::FOURCC_YV12;
    case VideoType::kUYVY: return libyuv::FOURCC_UYVY;
    case VideoType::kMJPEG: return libyuv::FOURCC_MJPG;
    case VideoType::kNV21: return libyuv::FOURCC_NV21;
    case VideoType::kNV12: return libyuv::FOURCC_NV12;
    case VideoType::kBGRA: return libyuv::FOURCC_BGRA;
    case VideoType::kUnknown: break;
    }
    return libyuv::FOURCC_ANY;
}

} // namespace

// A negative height (bottom-up) counts by its magnitude. Chroma sides round up, so a 5x3 I420
// picture takes 15 + 2 * 3 * 2 = 27 bytes. MJPEG gives 0 because its compressed length does not
// follow from its size.
size_t CalcBufferSize(VideoType type, int width, int height)
{
    if (width <= 0 || height == 0)
        return 0;
    size_t w = static_cast<size_t>(width);
    size_t h = static_cast<size_t>(std::abs(height));
    switch (type) {
    case VideoType::kI420:
    case VideoType::kIYUV:
    case VideoType::kYV12:
    case VideoType::kNV12:
    case VideoType::kNV21: return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case VideoType::kARGB4444:
    case VideoType::kRGB565:
    case VideoType::kARGB1555:
    case VideoType::kYUY2:
    case VideoType::kUYVY: return w * h * 2;
    case VideoType::kRGB24: return w * h * 3;
    case VideoType::kABGR:
    case VideoType::kARGB:
    case VideoType::kBGRA: return w * h * 4;
    case VideoType::kMJPEG:
    case VideoType::kUnknown: break;
    }
    return 0;
}

int ConvertToI420(VideoType source_type, const uint8_t* source, int crop_x, int crop_y, int src_width,
    int src_height, size_t sample_size, VideoRotation rotation, I420Buffer* target)
{
    if (!source || !target || src_width <= 0 || src_height == 0 || LibyuvFourCC(source_type) == libyuv::FOURCC_ANY)
        return -1;
    if (source_type != VideoType::kMJPEG) {
        size_t needed = CalcBufferSize(source_type, src_width, src_height);
        // A sample_size of 0 means the caller vouches for a full picture; any other value must
        // cover the computed size.
        if (sample_size == 0)
            sample_size = needed;
        if (sample_size < needed)
            return -1;
    }
    if (source_type == VideoType::kMJPEG) {
        // JPEG planes are full range (JFIF); I420 here is studio range. libyuv's
        // decoder copies the planes as they are, so they are rescaled after it.
        int height = std::abs(src_height);
        int chromaWidth = (src_width + 1) / 2;
        int chromaHeight = (height + 1) / 2;
        // The three planes lie back to back with no padding, the layout CalcBufferSize assumes for
        // I420, so the buffer can go through this function again as a source.
        std::vector<uint8_t> planes(static_cast<size_t>(src_width) * height + 2 * chromaWidth * chromaHeight);
        uint8_t* y = planes.data();
        uint8_t* u = y + static_cast<size_t>(src_width) * height;
        uint8_t* v = u + static_cast<size_t>(chromaWidth) * chromaHeight;
        if (libyuv::MJPGToI420(source, sample_size, y, src_width, u, chromaWidth, v, chromaWidth, src_width, height,
                src_width, height)
            != 0)
            return -1;
        // Maps 0..255 to 16..235; adding 127 before the division rounds to nearest. 0 gives 16,
        // and 255 gives 16 + 55972 / 255 = 235.
        static const auto kLuma = [] {
            std::array<uint8_t, 256> table {};
            for (int i = 0; i < 256; ++i)
                table[i] = static_cast<uint8_t>(16 + (i * 219 + 127) / 255);
            return table;
        }();
        // Maps 0..255 to 16..240 around the neutral 128. Integer division truncates toward zero,
        // so the rounding term takes the sign of the difference: 0 gives 128 - 28799 / 255 = 16,
        // 128 stays 128, and 255 gives 240.
        static const auto kChroma = [] {
            std::array<uint8_t, 256> table {};
            for (int i = 0; i < 256; ++i)
                table[i] = static_cast<uint8_t>(128 + ((i - 128) * 224 + (i >= 128 ? 127 : -127)) / 255);
            return table;
        }();
        for (uint8_t* p = y; p < u; ++p)
            *p = kLuma[*p];
        // U and V share one table and are adjacent, so a single pass from u to the end covers
        // both.
        for (uint8_t* p = u; p < planes.data() + planes.size(); ++p)
            *p = kChroma[*p];
        // The second call sees kI420, so it goes no deeper. The crop is checked there, after the
        // decode.
        return ConvertToI420(VideoType::kI420, planes.data(), crop_x, crop_y, src_width, height, planes.size(),
            rotation, target);
    }
    // The crop is measured in the source's orientation, before turning: a 480x640 target at 90
    // degrees takes a 640x480 region of the source.
    bool swap = rotation == kVideoRotation_90 || rotation == kVideoRotation_270;
    int cropWidth = swap ? target->height() : target->width();
    int cropHeight = swap ? target->width() : target->height();
    if (crop_x < 0 || crop_y < 0 || crop_x + cropWidth > src_width || crop_y + cropHeight > std::abs(src_height))
        return -1;
    // The rotation cast works because VideoRotation holds plain degrees, the same values as
    // libyuv's RotationMode. Any nonzero libyuv result becomes -1.
    return libyuv::ConvertToI420(source, sample_size, target->MutableDataY(), target->StrideY(),
               target->MutableDataU(), target->StrideU(), target->MutableDataV(), target->StrideV(), crop_x, crop_y,
               src_width, src_height, cropWidth, cropHeight, static_cast<libyuv::RotationMode>(rotation),
               LibyuvFourCC(source_type))
            == 0
        ? 0
        : -1;
}

int ConvertFromI420(const VideoFrame& frame, VideoType target_type, int target_stride, uint8_t* target)
{
    if (!target || !frame.video_frame_buffer())
        return -1;
    rtc::scoped_refptr<I420BufferInterface> i420 = frame.video_frame_buffer()->ToI420();
    // MJPEG has a FourCC, so the FOURCC_ANY test would let it through; it is refused by name
    // because it can only be a source.
    if (!i420 || target_type == VideoType::kMJPEG || LibyuvFourCC(target_type) == libyuv::FOURCC_ANY)
        return -1;
    int stride = target_stride;
    // For packed types the size of a one-row picture is the stride: RGB24 at width 5 gives 15.
    // Planar types must be left out, since their one-row size includes chroma (I420 at width 4
    // gives 8, not 4); their stride stays 0, which libyuv takes as tightly packed.
    if (stride == 0 && CalcBufferSize(target_type, frame.width(), 1) > 0 && target_type != VideoType::kI420
        && target_type != VideoType::kIYUV && target_type != VideoType::kYV12 && target_type != VideoType::kNV12
        && target_type != VideoType::kNV21)
        stride = static_cast<int>(CalcBufferSize(target_type, frame.width(), 1));
    return libyuv::ConvertFromI420(i420->DataY(), i420->StrideY(), i420->DataU(), i420->StrideU(), i420->DataV(),
               i420->StrideV(), target, stride, frame.width(), frame.height(), LibyuvFourCC(target_type))
            == 0
        ? 0
        : -1;
}

// Strides are in bytes, not pixels. Heights must be positive, so unlike ConvertToI420 this takes
// no bottom-up pictures.
int ScaleARGB(const uint8_t* source, int source_stride, int source_width, int source_height, uint8_t* target,
    int target_stride, int target_width, int target_height)
{
    if (!source || !target || source_width <= 0 || source_height <= 0 || target_width <= 0 || target_height <= 0)
        return -1;
    return libyuv::ARGBScale(source, source_stride, source_width, source_height, target, target_stride, target_width,
               target_height, libyuv::kFilterBilinear)
            == 0
        ? 0
        : -1;
}

} // namespace corvana
} // namespace webrtc

namespace cricket {
inline namespace corvana {
namespace {

struct FourCCRow {
    uint32_t fourcc;
    webrtc::VideoType type;
};

// Each code and each type appears once, so a lookup one way and back returns the starting value. A
// duplicate would break that, as both searches stop at the first match.
constexpr FourCCRow kFourCCTable[] = {
    {FOURCC_I420, webrtc::VideoType::kI420},
    {FOURCC_YV12, webrtc::VideoType::kYV12},
    {FOURCC_YUY2, webrtc::VideoType::kYUY2},
    {FOURCC_UYVY, webrtc::VideoType::kUYVY},
    {FOURCC_NV12, webrtc::VideoType::kNV12},
    {FOURCC_NV21, webrtc::VideoType::kNV21},
    {FOURCC_MJPG, webrtc::VideoType::kMJPEG},
    {FOURCC_ARGB, webrtc::VideoType::kARGB},
    {FOURCC_24BG, webrtc::VideoType::kRGB24},
};

} // namespace

webrtc::VideoType VideoTypeFromFourCC(uint32_t fourcc)
{
    for (const FourCCRow& row : kFourCCTable)
        if (row.fourcc == fourcc)
            return row.type;
    return webrtc::VideoType::kUnknown;
}

// Types that convert but have no row, such as kIYUV or kBGRA, give 0 here.
uint32_t FourCCFromVideoType(webrtc::VideoType type)
{
    for (const FourCCRow& row : kFourCCTable)
        if (row.type == type)
            return row.fourcc;
    return 0;
}

// The division truncates: 30 fps gives 33333333 ns, which IntervalToFps turns back into 30.
int64_t VideoFormat::FpsToInterval(int fps) { return fps > 0 ? rtc::kNumNanosecsPerSec / fps : 0; }

// Truncates as well, so an interval rounded up loses a frame: 33333334 ns gives 29. Intervals
// longer than a second give 0.
int VideoFormat::IntervalToFps(int64_t interval)
{
    return interval > 0 ? static_cast<int>(rtc::kNumNanosecsPerSec / interval) : 0;
}

} // namespace corvana
} // namespace cricket
