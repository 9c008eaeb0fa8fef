#pragma once
// Video frames: a counted pixel buffer (I420 in memory, or a native buffer of
// a platform back end that converts itself to I420 on request) with its time
// stamps (RTP, NTP, render time in microseconds) and rotation. Frames are
// cheap copies that share their buffer; a buffer is changed only by the one
// who holds its only reference. I420 chroma planes are (w+1)/2 x (h+1)/2.

#include "platform/rtc/ref_count.h"

#include <cstdint>
#include <memory>

namespace webrtc {
inline namespace corvana {

enum VideoRotation {
    kVideoRotation_0 = 0,
    kVideoRotation_90 = 90,
    kVideoRotation_180 = 180,
    kVideoRotation_270 = 270,
};

class I420BufferInterface;

class VideoFrameBuffer : public rtc::RefCountInterface {
public:
    enum class Type { kNative, kI420 };

    virtual Type type() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The pixels as I420: the buffer itself for I420, a conversion for a native
    // buffer (nullptr when it cannot convert).
    virtual rtc::scoped_refptr<I420BufferInterface> ToI420() = 0;
    // The buffer itself when it is I420, else nullptr (never converts).
    rtc::scoped_refptr<I420BufferInterface> GetI420();
    // What a native buffer stands for (its owner knows the type); null otherwise.
    virtual void* native_handle() const { return nullptr; }

protected:
    ~VideoFrameBuffer() override = default;
};

class I420BufferInterface : public VideoFrameBuffer {
public:
    Type type() const final { return Type::kI420; }
    virtual const uint8_t* DataY() const = 0;
    virtual const uint8_t* DataU() const = 0;
    virtual const uint8_t* DataV() const = 0;
    virtual int StrideY() const = 0;
    virtual int StrideU() const = 0;
    virtual int StrideV() const = 0;
    int ChromaWidth() const { return (width() + 1) / 2; }
    int ChromaHeight() const { return (height() + 1) / 2; }
    rtc::scoped_refptr<I420BufferInterface> ToI420() final { return this; }
};

// An I420 buffer in our own memory (64-byte aligned planes).
class I420Buffer : public I420BufferInterface {
public:
    static rtc::scoped_refptr<I420Buffer> Create(int width, int height);
    static rtc::scoped_refptr<I420Buffer> Create(int width, int height, int stride_y, int stride_u, int stride_v);
    static rtc::scoped_refptr<I420Buffer> Copy(const I420BufferInterface& source);
    static rtc::scoped_refptr<I420Buffer> Copy(int width, int height, const uint8_t* data_y, int stride_y,
        const uint8_t* data_u, int stride_u, const uint8_t* data_v, int stride_v);
    // A new buffer with the picture turned by the rotation.
    static rtc::scoped_refptr<I420Buffer> Rotate(const I420BufferInterface& source, VideoRotation rotation);
    // Y 0, U and V 128.
    static void SetBlack(I420Buffer* buffer);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    const uint8_t* DataY() const override { return m_data.get(); }
    const uint8_t* DataU() const override { return m_data.get() + m_offsetU; }
    const uint8_t* DataV() const override { return m_data.get() + m_offsetV; }
    int StrideY() const override { return m_strideY; }
    int StrideU() const override { return m_strideU; }
    int StrideV() const override { return m_strideV; }
    uint8_t* MutableDataY() { return m_data.get(); }
    uint8_t* MutableDataU() { return m_data.get() + m_offsetU; }
    uint8_t* MutableDataV() { return m_data.get() + m_offsetV; }

    // Fills this buffer from a crop of the source, scaled bilinearly to this size.
    void CropAndScaleFrom(const I420BufferInterface& source, int offset_x, int offset_y, int crop_width, int crop_height);
    // The whole source, scaled bilinearly to this size.
    void ScaleFrom(const I420BufferInterface& source);

protected:
    I420Buffer(int width, int height, int stride_y, int stride_u, int stride_v);
    ~I420Buffer() override = default;
    template <class T>
    friend class rtc::RefCountedObject;

private:
    struct AlignedFree {
        void operator()(uint8_t* p) const;
    };
    int m_width;
    int m_height;
    int m_strideY;
    int m_strideU;
    int m_strideV;
    size_t m_offsetU { 0 };
    size_t m_offsetV { 0 };
    std::unique_ptr<uint8_t, AlignedFree> m_data;
};

class VideoFrame {
public:
    VideoFrame(const rtc::scoped_refptr<VideoFrameBuffer>& buffer, VideoRotation rotation, int64_t timestamp_us);
    VideoFrame(const rtc::scoped_refptr<VideoFrameBuffer>& buffer, uint32_t timestamp_rtp, int64_t render_time_ms,
        VideoRotation rotation);

    int width() const;
    int height() const;
    uint32_t size() const;

    uint32_t timestamp() const { return m_timestampRtp; }
    void set_timestamp(uint32_t timestamp_rtp) { m_timestampRtp = timestamp_rtp; }
    int64_t ntp_time_ms() const { return m_ntpTimeMs; }
    void set_ntp_time_ms(int64_t ntp_time_ms) { m_ntpTimeMs = ntp_time_ms; }
    int64_t timestamp_us() const { return m_timestampUs; }
    void set_timestamp_us(int64_t timestamp_us) { m_timestampUs = timestamp_us; }
    int64_t render_time_ms() const { return m_timestampUs / 1000; }
    VideoRotation rotation() const { return m_rotation; }
    void set_rotation(VideoRotation rotation) { m_rotation = rotation; }

    rtc::scoped_refptr<VideoFrameBuffer> video_frame_buffer() const { return m_buffer; }
    void set_video_frame_buffer(const rtc::scoped_refptr<VideoFrameBuffer>& buffer) { m_buffer = buffer; }
    bool is_texture() const { return m_buffer && m_buffer->type() == VideoFrameBuffer::Type::kNative; }

private:
    rtc::scoped_refptr<VideoFrameBuffer> m_buffer;
    uint32_t m_timestampRtp { 0 };
    int64_t m_ntpTimeMs { 0 };
    int64_t m_timestampUs { 0 };
    VideoRotation m_rotation { kVideoRotation_0 };
};

} // namespace corvana
} // namespace webrtc
