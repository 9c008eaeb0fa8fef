// H.264 decode on libavcodec: every profile it reads. Pictures that are not
// 8-bit 4:2:0 (High 4:2:2, 4:4:4, 10-bit) are converted to I420.
#include "platform/rtc/detail/builtin_codecs.h"

#include "platform/rtc/logging.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace webrtc {
inline namespace corvana {
namespace detail {

namespace {

// One context, one frame and one packet serve each picture in turn. Decode feeds a packet and
// Drain hands out whatever is ready, so a single call may deliver no picture, one or several.
// InitDecode must come first. The callback survives Close, so a new InitDecode does not need it
// registered again.
class AvcodecH264Decoder final : public VideoDecoder {
public:
    ~AvcodecH264Decoder() override { Close(); }

    int32_t InitDecode(const VideoCodec*, int32_t) override
    {
        // A repeated InitDecode starts afresh; without this the earlier context, frame and packet
        // would leak.
        Close();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec)
            return WEBRTC_VIDEO_CODEC_ERROR;
        m_context = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        // Close accepts pointers that stayed null, so a partly failed allocation is freed here
        // too.
        if (!m_context || !m_frame || !m_packet) {
            Close();
            return WEBRTC_VIDEO_CODEC_ERROR;
        }
        // Frame threading would hold pictures back, about one for each extra thread; a single
        // thread avoids that delay.
        m_context->thread_count = 1;
        if (avcodec_open2(m_context, codec, nullptr) < 0) {
            RTC_LOG(LS_ERROR) << "The H264 decoder does not open.";
            Close();
            return WEBRTC_VIDEO_CODEC_ERROR;
        }
        return WEBRTC_VIDEO_CODEC_OK;
    }
    int32_t Decode(const EncodedImage& input, bool, const RTPFragmentationHeader*, const CodecSpecificInfo*,
        int64_t render_time_ms) override
    {
        if (!m_context)
            return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
        if (input.data.empty())
            return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
        // libavcodec reads a little past the end: the copy carries zeroed padding.
        m_input.assign(input.data.begin(), input.data.end());
        // For 1000 bytes of input the buffer is 1000 + AV_INPUT_BUFFER_PADDING_SIZE long while the
        // packet size stays 1000, so the padding is not taken for data.
        m_input.resize(input.data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        m_packet->data = m_input.data();
        m_packet->size = int(input.data.size());
        // Reordered pictures come out later under their own time stamps.
        m_packet->pts = input.timestamp;
        m_renderTimes[input.timestamp] = render_time_ms;
        const int sent = avcodec_send_packet(m_context, m_packet);
        // The packet has no reference-counted buffer, so this only resets its fields; m_input
        // keeps its memory for the next call.
        av_packet_unref(m_packet);
        if (sent < 0) {
            RTC_LOG(LS_WARNING) << "H264 frame of " << input.data.size() << " bytes does not decode (" << sent << ").";
            // A refused packet yields no picture that would take this entry out later.
            m_renderTimes.erase(input.timestamp);
            return WEBRTC_VIDEO_CODEC_ERROR;
        }
        return Drain();
    }
    int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override
    {
        m_callback = callback;
        return WEBRTC_VIDEO_CODEC_OK;
    }
    int32_t Release() override
    {
        // A null packet marks the end of the stream, so pictures still held for reordering reach
        // the callback before Close frees the context. The destructor calls Close alone and drops
        // them.
        if (m_context && avcodec_send_packet(m_context, nullptr) >= 0)
            Drain();
        Close();
        return WEBRTC_VIDEO_CODEC_OK;
    }
    const char* ImplementationName() const override { return "FFmpeg"; }

private:
    // Reads pictures until libavcodec wants more input (EAGAIN) or has ended (EOF). The result is
    // NO_OUTPUT if none came out and OK once one was delivered; a failure returns ERROR even after
    // earlier pictures were delivered.
    int32_t Drain()
    {
        int32_t rc = WEBRTC_VIDEO_CODEC_NO_OUTPUT;
        for (;;) {
            const int got = avcodec_receive_frame(m_context, m_frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return rc;
            if (got < 0)
                return WEBRTC_VIDEO_CODEC_ERROR;
            auto buffer = ToI420(m_frame);
            // Decode widened the 32-bit stamp into pts, so the cast gives back the same key for
            // m_renderTimes. A picture without an entry gets render time 0.
            const uint32_t timestamp = uint32_t(m_frame->pts);
            int64_t renderMs = 0;
            if (auto it = m_renderTimes.find(timestamp); it != m_renderTimes.end()) {
                renderMs = it->second;
                m_renderTimes.erase(it);
            }
            // A stamp that never comes out (a frame dropped inside) must not pile up.
            while (m_renderTimes.size() > kMaxPending)
                m_renderTimes.erase(m_renderTimes.begin());
            // The I420 buffer has its own copy of the samples, so the frame is released before the
            // result is checked and the error return leaves nothing referenced.
            av_frame_unref(m_frame);
            if (!buffer)
                return WEBRTC_VIDEO_CODEC_ERROR;
            VideoFrame frame(buffer, timestamp, renderMs, kVideoRotation_0);
            if (m_callback)
                m_callback->Decoded(frame);
            rc = WEBRTC_VIDEO_CODEC_OK;
        }
    }
    rtc::scoped_refptr<I420Buffer> ToI420(const AVFrame* f)
    {
        const auto format = AVPixelFormat(f->format);
        // YUVJ420P has the same plane layout with full-range samples; they are copied without
        // rescaling the range.
        if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P)
            return I420Buffer::Copy(f->width, f->height, f->data[0], f->linesize[0], f->data[1], f->linesize[1],
                f->data[2], f->linesize[2]);
        // Gives back the same context while size and format stay the same, otherwise frees it and
        // makes another, so the result has to replace m_scaler.
        m_scaler = sws_getCachedContext(m_scaler, f->width, f->height, format, f->width, f->height, AV_PIX_FMT_YUV420P,
            SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler) {
            RTC_LOG(LS_WARNING) << "H264 picture format " << int(format) << " does not convert to I420.";
            return nullptr;
        }
        auto buffer = I420Buffer::Create(f->width, f->height);
        uint8_t* planes[4] = {buffer->MutableDataY(), buffer->MutableDataU(), buffer->MutableDataV(), nullptr};
        int strides[4] = {buffer->StrideY(), buffer->StrideU(), buffer->StrideV(), 0};
        sws_scale(m_scaler, f->data, f->linesize, 0, f->height, planes, strides);
        return buffer;
    }
    void Close()
    {
        avcodec_free_context(&m_context);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        // This call takes the pointer by value, unlike the three above, so it is cleared by hand;
        // a second Close would otherwise free it twice.
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
        m_renderTimes.clear();
    }

    // With 65 entries left after a picture comes out, the one with the smallest stamp is removed.
    static constexpr size_t kMaxPending = 64;
    AVCodecContext* m_context { nullptr };
    AVFrame* m_frame { nullptr };
    AVPacket* m_packet { nullptr };
    SwsContext* m_scaler { nullptr };
    std::vector<uint8_t> m_input;
    std::map<uint32_t, int64_t> m_renderTimes;
    DecodedImageCallback* m_callback { nullptr };
};

} // namespace

std::unique_ptr<VideoDecoder> CreateAvcodecH264Decoder() { return std::make_unique<AvcodecH264Decoder>(); }

} // namespace detail
} // namespace corvana
} // namespace webrtc
