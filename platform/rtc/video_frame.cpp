/*
 * Allocates I420 pictures and copies, rotates, blackens and scales them through libyuv, and builds
 * the VideoFrame that carries a buffer with its times and rotation. Each I420Buffer is one aligned
 * block holding Y, U and V in turn, laid out once in the constructor. Copy and Rotate get a fresh
 * buffer from Create and fill it before returning it, while SetBlack and the scaling methods
 * overwrite a buffer that exists already.
 */
#include "platform/rtc/video_frame.h"

#include "platform/rtc/logging.h"

#include <cstdlib>
#include <cstring>

#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

namespace webrtc {
inline namespace corvana {
namespace {

constexpr size_t kBufferAlignment = 64;

// Rounds up to a multiple of 64: 1 and 64 give 64, 65 gives 128.
size_t AlignUp(size_t n) { return (n + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment; }

} // namespace

// The downcast relies on a rule: only classes derived from I420BufferInterface may report kI420.
rtc::scoped_refptr<I420BufferInterface> VideoFrameBuffer::GetI420()
{
    if (type() != Type::kI420)
        return nullptr;
    return static_cast<I420BufferInterface*>(this);
}

// Memory from aligned_alloc must go back through free; the default delete of unique_ptr would be
// undefined behaviour.
void I420Buffer::AlignedFree::operator()(uint8_t* p) const { std::free(p); }

I420Buffer::I420Buffer(int width, int height, int stride_y, int stride_u, int stride_v)
    : m_width(width), m_height(height), m_strideY(stride_y), m_strideU(stride_u), m_strideV(stride_v)
{
    // Runs before the size arithmetic, which converts to size_t and would turn a negative
    // dimension into a huge one.
    RTC_CHECK(width > 0 && height > 0) << "I420 buffer of " << width << "x" << height;
    int chromaHeight = (height + 1) / 2;
    RTC_CHECK(stride_y >= width && stride_u >= (width + 1) / 2 && stride_v >= (width + 1) / 2)
        << "I420 strides too small for width " << width;
    // Each plane's size is rounded up so that the next starts on a 64-byte boundary. A tight 5x3
    // picture has strides 5, 3 and 3: Y needs 15 bytes, so U starts at 64; U needs 6, so V starts
    // at 128; the total is 192.
    m_offsetU = AlignUp(static_cast<size_t>(stride_y) * height);
    m_offsetV = m_offsetU + AlignUp(static_cast<size_t>(stride_u) * chromaHeight);
    // The last plane is rounded too, because aligned_alloc expects a size that is a multiple of
    // the alignment.
    size_t total = m_offsetV + AlignUp(static_cast<size_t>(stride_v) * chromaHeight);
    m_data.reset(static_cast<uint8_t*>(std::aligned_alloc(kBufferAlignment, total)));
    RTC_CHECK(m_data) << "out of memory for an I420 buffer of " << width << "x" << height;
}

// Gives the tightest strides the constructor accepts. The pixels are uninitialized until the
// caller writes them.
rtc::scoped_refptr<I420Buffer> I420Buffer::Create(int width, int height)
{
    return Create(width, height, width, (width + 1) / 2, (width + 1) / 2);
}

rtc::scoped_refptr<I420Buffer> I420Buffer::Create(int width, int height, int stride_y, int stride_u, int stride_v)
{
    return rtc::make_ref_counted<I420Buffer>(width, height, stride_y, stride_u, stride_v);
}

rtc::scoped_refptr<I420Buffer> I420Buffer::Copy(const I420BufferInterface& source)
{
    return Copy(source.width(), source.height(), source.DataY(), source.StrideY(), source.DataU(), source.StrideU(),
        source.DataV(), source.StrideV());
}

rtc::scoped_refptr<I420Buffer> I420Buffer::Copy(int width, int height, const uint8_t* data_y, int stride_y,
    const uint8_t* data_u, int stride_u, const uint8_t* data_v, int stride_v)
{
    // The copy has tight strides whatever the source's were, so row padding is not carried over.
    auto buffer = Create(width, height);
    libyuv::I420Copy(data_y, stride_y, data_u, stride_u, data_v, stride_v, buffer->MutableDataY(), buffer->StrideY(),
        buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(), buffer->StrideV(), width, height);
    return buffer;
}

rtc::scoped_refptr<I420Buffer> I420Buffer::Rotate(const I420BufferInterface& source, VideoRotation rotation)
{
    bool swap = rotation == kVideoRotation_90 || rotation == kVideoRotation_270;
    int width = swap ? source.height() : source.width();
    int height = swap ? source.width() : source.height();
    auto buffer = Create(width, height);
    // libyuv takes the size before rotation, hence the source's width and height here, though the
    // target was created with them swapped for 90 and 270.
    libyuv::I420Rotate(source.DataY(), source.StrideY(), source.DataU(), source.StrideU(), source.DataV(),
        source.StrideV(), buffer->MutableDataY(), buffer->StrideY(), buffer->MutableDataU(), buffer->StrideU(),
        buffer->MutableDataV(), buffer->StrideV(), source.width(), source.height(),
        static_cast<libyuv::RotationMode>(rotation));
    return buffer;
}

void I420Buffer::SetBlack(I420Buffer* buffer)
{
    // 128 is the chroma value for no colour; 0 there would tint the picture green.
    libyuv::I420Rect(buffer->MutableDataY(), buffer->StrideY(), buffer->MutableDataU(), buffer->StrideU(),
        buffer->MutableDataV(), buffer->StrideV(), 0, 0, buffer->width(), buffer->height(), 0, 128, 128);
}

void I420Buffer::CropAndScaleFrom(
    const I420BufferInterface& source, int offset_x, int offset_y, int crop_width, int crop_height)
{
    RTC_CHECK(offset_x >= 0 && offset_y >= 0 && crop_width > 0 && crop_height > 0
        && offset_x + crop_width <= source.width() && offset_y + crop_height <= source.height())
        << "crop outside the source";
    // Even offsets keep the chroma planes aligned with the luma plane.
    offset_x &= ~1;
    // Rounding only lowers the offsets, so the crop checked above stays inside the source. Offsets
    // 7 and 5 become 6 and 4, and chroma then starts at column 3, row 2.
    offset_y &= ~1;
    const uint8_t* y = source.DataY() + source.StrideY() * offset_y + offset_x;
    const uint8_t* u = source.DataU() + source.StrideU() * (offset_y / 2) + offset_x / 2;
    const uint8_t* v = source.DataV() + source.StrideV() * (offset_y / 2) + offset_x / 2;
    libyuv::I420Scale(y, source.StrideY(), u, source.StrideU(), v, source.StrideV(), crop_width, crop_height,
        MutableDataY(), StrideY(), MutableDataU(), StrideU(), MutableDataV(), StrideV(), width(), height(),
        libyuv::kFilterBilinear);
}

void I420Buffer::ScaleFrom(const I420BufferInterface& source)
{
    CropAndScaleFrom(source, 0, 0, source.width(), source.height());
}

// Leaves the RTP and NTP times at 0 until their setters are called.
VideoFrame::VideoFrame(const rtc::scoped_refptr<VideoFrameBuffer>& buffer, VideoRotation rotation, int64_t timestamp_us)
    : m_buffer(buffer), m_timestampUs(timestamp_us), m_rotation(rotation)
{
}

// Render time arrives in milliseconds but is stored in microseconds; render_time_ms() divides it
// back.
VideoFrame::VideoFrame(const rtc::scoped_refptr<VideoFrameBuffer>& buffer, uint32_t timestamp_rtp,
    int64_t render_time_ms, VideoRotation rotation)
    : m_buffer(buffer), m_timestampRtp(timestamp_rtp), m_timestampUs(render_time_ms * 1000), m_rotation(rotation)
{
}

// A frame without a buffer reports 0x0, so size() is 0 as well.
int VideoFrame::width() const { return m_buffer ? m_buffer->width() : 0; }
int VideoFrame::height() const { return m_buffer ? m_buffer->height() : 0; }
// Counts pixels, not bytes: 1920x1080 gives 2073600.
uint32_t VideoFrame::size() const { return static_cast<uint32_t>(width()) * static_cast<uint32_t>(height()); }

} // namespace corvana
} // namespace webrtc
