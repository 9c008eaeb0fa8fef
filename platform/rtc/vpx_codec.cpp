// VP8 and VP9 on libvpx: real-time, one pass, constant bitrate, profile 0.
#include "platform/rtc/detail/builtin_codecs.h"

#include "platform/rtc/logging.h"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstring>

namespace webrtc {
inline namespace corvana {
namespace detail {

namespace {

// Encoder timestamps and durations are counted in ticks of this clock, so one second is 90000
// ticks.
constexpr int kRtpClockHz = 90'000;
constexpr unsigned kDefaultStartKbps = 300;
// VP9 at this speed codes 720p in real time on one core.
constexpr int kVp9Speed = 7;
constexpr int kVp8Speed = 8;
constexpr unsigned kDropFrameThreshold = 30;
// A key frame may take this much of a second's bits at most (in % of one frame's share).
constexpr unsigned kMaxIntraBitratePercent = 300;
// One coding thread per this many pixels of the frame (two for VGA, six for
// 720p), at most one per core the caller gives and never more than eight.
constexpr int kPixelsPerThread = 640 * 240;
constexpr int kMaxThreads = 8;
// VP9 tiles are at least this wide.
constexpr int kMinTileWidth = 256;

unsigned CodingThreads(int width, int height, int cores)
{
    // Computed in 64 bits so that large sizes do not overflow. 320x240 gives 0 by division and is
    // raised to 1; 1920x1080 gives 13, which the clamp cuts to 8 when there are enough cores.
    const int byArea = std::max(1, int(int64_t(width) * height / kPixelsPerThread));
    return unsigned(std::clamp(std::min(byArea, cores), 1, kMaxThreads));
}

// log2 of the tile columns: one per thread where the frame is wide enough.
int TileColumnsLog2(int width, unsigned threads)
{
    // The column count is rounded down to a power of two. 1280 pixels with 6 threads give 2, so
    // four columns of 320: eight columns would be more than the threads. 640 pixels with 2 threads
    // give 1, two columns of 320.
    int log2 = 0;
    while ((2u << log2) <= threads && (width >> (log2 + 1)) >= kMinTileWidth)
        ++log2;
    return log2;
}

// Wraps one libvpx encoder context. InitEncode stores the settings and opens the context, Encode
// reopens it when the picture size changes, and m_open tells whether m_codec holds something to
// destroy. Nothing is locked here, so calls must not overlap.
class VpxEncoder final : public VideoEncoder {
public:
    explicit VpxEncoder(VideoCodecType type) : m_type(type) {}
    ~VpxEncoder() override { Release(); }

    int32_t InitEncode(const VideoCodec& settings, int32_t cores, size_t) override
    {
        if (settings.width <= 0 || settings.height <= 0 || settings.maxFramerate == 0)
            return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
        // A context from an earlier InitEncode is destroyed first, since Open writes over m_codec
        // without looking.
        Release();
        m_settings = settings;
        m_cores = std::max(1, cores);
        // Without a start rate the maximum is used, and without that 300 kbit/s, so that Open
        // never configures a target of 0.
        if (m_settings.startBitrate == 0)
            m_settings.startBitrate = m_settings.maxBitrate ? m_settings.maxBitrate : kDefaultStartKbps;
        return Open(settings.width, settings.height);
    }
    int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override
    {
        // Not owned. It outlives Release and a reopening, so it has to be set only once.
        m_callback = callback;
        return WEBRTC_VIDEO_CODEC_OK;
    }
    int32_t Release() override
    {
        // The flag makes a second Release harmless; the destructor relies on that after an
        // explicit one.
        if (m_open)
            vpx_codec_destroy(&m_codec);
        m_open = false;
        return WEBRTC_VIDEO_CODEC_OK;
    }
    int32_t Encode(const VideoFrame& frame, const std::vector<FrameType>* frame_types) override
    {
        if (!m_open)
            return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
        // The I420 reference is held until the method returns, because the image below only points
        // into its planes.
        auto buffer = frame.video_frame_buffer();
        auto i420 = buffer ? buffer->ToI420() : nullptr;
        if (!i420)
            return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
        // One key frame request anywhere in the list is enough; a null list asks for none.
        bool key = frame_types
            && std::find(frame_types->begin(), frame_types->end(), kVideoFrameKey) != frame_types->end();
        // A new size gets a new context instead of a changed configuration. Open takes the rate
        // from m_settings, where SetRates keeps the latest one, so the bitrate survives the
        // change. If Open fails, m_open stays false and later calls report an uninitialized
        // encoder until InitEncode succeeds.
        if (i420->width() != int(m_config.g_w) || i420->height() != int(m_config.g_h)) {
            vpx_codec_destroy(&m_codec);
            m_open = false;
            if (int32_t rc = Open(i420->width(), i420->height()); rc != WEBRTC_VIDEO_CODEC_OK)
                return rc;
            key = true;
        }
        vpx_image_t image;
        // Wrapping copies nothing and assumes the planes lie one after another without padding.
        // The real plane pointers and strides are therefore filled in afterwards. The const_casts
        // are there because vpx_image_t has no const pointers; the encoder only reads its input.
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, i420->width(), i420->height(), 1, const_cast<uint8_t*>(i420->DataY()));
        image.planes[VPX_PLANE_Y] = const_cast<uint8_t*>(i420->DataY());
        image.planes[VPX_PLANE_U] = const_cast<uint8_t*>(i420->DataU());
        image.planes[VPX_PLANE_V] = const_cast<uint8_t*>(i420->DataV());
        image.stride[VPX_PLANE_Y] = i420->StrideY();
        image.stride[VPX_PLANE_U] = i420->StrideU();
        image.stride[VPX_PLANE_V] = i420->StrideV();

        const unsigned frameTicks = kRtpClockHz / std::max(1u, m_settings.maxFramerate);
        // Microseconds to ticks: a frame at 2000000 us gets 180000.
        vpx_codec_pts_t pts = frame.timestamp_us() * kRtpClockHz / 1'000'000;
        // libvpx wants strictly rising timestamps. A frame that repeats 9000 or goes back behind
        // it is moved to 12000 at 30 frames per second.
        if (m_havePts && pts <= m_lastPts)
            pts = m_lastPts + frameTicks;
        // A frame late after a stall would get the whole gap's bits at once and
        // burst far above the rate (then the encoder drops frames to pay it
        // back); it gets at most twice the source's usual interval.
        const double gap = m_havePts ? double(std::min<vpx_codec_pts_t>(pts - m_lastPts, kRtpClockHz)) : frameTicks;
        // The first frame has no predecessor, so the average starts at the nominal interval, 3000
        // ticks at 30 frames per second.
        if (!m_havePts)
            m_usualGap = frameTicks;
        // With a usual gap of 3000, a one-second stall yields a gap of 90000 but a duration of
        // only 6000. The lower bound of 1 is needed because the encoder refuses a duration of 0.
        const unsigned long duration = std::clamp<unsigned long>(
            static_cast<unsigned long>(std::min(gap, 2 * m_usualGap)), 1, kRtpClockHz);
        // Moves a sixteenth of the way to each new gap, after the duration was taken, so a stall
        // cannot raise its own limit. A source that is steadily slower than its nominal rate is
        // learned over some frames.
        m_usualGap += (gap - m_usualGap) / 16;
        // Recorded before the encode call, so the timestamps keep rising even when this frame
        // fails or is dropped.
        m_lastPts = pts;
        m_havePts = true;
        if (vpx_codec_encode(&m_codec, &image, pts, duration, key ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME)
            != VPX_CODEC_OK) {
            RTC_LOG(LS_ERROR) << CodecTypeToPayloadString(m_type) << " encode failed: " << vpx_codec_error(&m_codec);
            return WEBRTC_VIDEO_CODEC_ERROR;
        }
        EncodedImage out;
        vpx_codec_iter_t iter = nullptr;
        // With no lag configured, the output of this frame is ready at once. Packets of other
        // kinds are skipped, and several frame packets are joined into one image.
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&m_codec, &iter)) {
            if (pkt->kind != VPX_CODEC_CX_FRAME_PKT)
                continue;
            const auto* bytes = static_cast<const uint8_t*>(pkt->data.frame.buf);
            out.data.insert(out.data.end(), bytes, bytes + pkt->data.frame.sz);
            if (pkt->data.frame.flags & VPX_FRAME_IS_KEY)
                out.frameType = kVideoFrameKey;
        }
        // Rate control may drop the frame. That is no error, but the callback is not called for
        // it.
        if (out.data.empty())
            return WEBRTC_VIDEO_CODEC_NO_OUTPUT;
        // The receiver gets the frame's own RTP timestamp, not the pts, which may have been
        // adjusted above.
        out.timestamp = frame.timestamp();
        out.captureTimeMs = frame.render_time_ms();
        out.encodedWidth = int(m_config.g_w);
        out.encodedHeight = int(m_config.g_h);
        if (m_callback)
            m_callback->OnEncodedImage(out, nullptr, nullptr);
        return WEBRTC_VIDEO_CODEC_OK;
    }
    int32_t SetRates(uint32_t bitrate_kbps, uint32_t framerate) override
    {
        if (bitrate_kbps == 0 || framerate == 0)
            return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
        // Kept even while no context is open, and read again by Open. The frame rate is not passed
        // to libvpx: it only sets the nominal interval in Encode, while rate control works from
        // the frame durations.
        m_settings.startBitrate = bitrate_kbps;
        m_settings.maxFramerate = framerate;
        if (!m_open)
            return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
        m_config.rc_target_bitrate = bitrate_kbps;
        if (vpx_codec_enc_config_set(&m_codec, &m_config) != VPX_CODEC_OK)
            return WEBRTC_VIDEO_CODEC_ERROR;
        return WEBRTC_VIDEO_CODEC_OK;
    }
    const char* ImplementationName() const override { return "libvpx"; }

private:
    // Builds the whole configuration anew from m_settings and opens a context of the given size.
    // The caller must have destroyed the previous one.
    int32_t Open(int width, int height)
    {
        vpx_codec_iface_t* iface = m_type == kVideoCodecVP8 ? vpx_codec_vp8_cx() : vpx_codec_vp9_cx();
        if (vpx_codec_enc_config_default(iface, &m_config, 0) != VPX_CODEC_OK)
            return WEBRTC_VIDEO_CODEC_ERROR;
        m_config.g_w = unsigned(width);
        m_config.g_h = unsigned(height);
        m_config.g_profile = 0;
        // VP8's threads wait for each other by spinning: on a busy machine
        // (measured at a load of 30 on 15 cores) four of them code 720p at a
        // tenth of one thread's speed, and one codes it above real time.
        m_config.g_threads = m_type == kVideoCodecVP8 ? 1 : CodingThreads(width, height, m_cores);
        m_config.g_timebase = {1, kRtpClockHz};
        // No look-ahead: each frame must come out of the same Encode call that brought it in.
        m_config.g_lag_in_frames = 0;
        m_config.g_pass = VPX_RC_ONE_PASS;
        m_config.g_error_resilient = m_type == kVideoCodecVP8 ? VPX_ERROR_RESILIENT_DEFAULT : 0;
        m_config.rc_end_usage = VPX_CBR;
        m_config.rc_target_bitrate = m_settings.startBitrate;
        // A percentage of buffer fullness below which frames are dropped; 0 turns dropping off.
        m_config.rc_dropframe_thresh = m_settings.frameDroppingOn ? kDropFrameThreshold : 0;
        // The encoder must not scale the picture on its own, since Encode reports the size from
        // m_config.
        m_config.rc_resize_allowed = 0;
        m_config.rc_min_quantizer = 2;
        m_config.rc_max_quantizer = m_type == kVideoCodecVP8 ? 56 : 52;
        m_config.rc_undershoot_pct = 100;
        m_config.rc_overshoot_pct = 15;
        // Buffer sizes are in milliseconds of the target rate: at 300 kbit/s the 1000 here stand
        // for 300 kbit.
        m_config.rc_buf_sz = 1000;
        m_config.rc_buf_initial_sz = 500;
        m_config.rc_buf_optimal_sz = 600;
        m_config.kf_mode = VPX_KF_AUTO;
        m_config.kf_min_dist = 0;
        // Counted in frames: the fallback of 3000 is 100 seconds at 30 frames per second.
        m_config.kf_max_dist = m_settings.keyFrameInterval > 0 ? unsigned(m_settings.keyFrameInterval) : 3000;
        if (vpx_codec_enc_init(&m_codec, iface, &m_config, 0) != VPX_CODEC_OK) {
            RTC_LOG(LS_ERROR) << CodecTypeToPayloadString(m_type) << " encoder does not open at " << width << "x"
                              << height << ": " << vpx_codec_error(&m_codec);
            return WEBRTC_VIDEO_CODEC_ERROR;
        }
        m_open = true;
        // At 300 kbit/s and 30 frames per second one frame's share is 10 kbit, so a key frame may
        // take about 30 kbit.
        const unsigned maxIntra = kMaxIntraBitratePercent;
        if (m_type == kVideoCodecVP8) {
            vpx_codec_control(&m_codec, VP8E_SET_CPUUSED, kVp8Speed);
            vpx_codec_control(&m_codec, VP8E_SET_STATIC_THRESHOLD, 1);
            vpx_codec_control(&m_codec, VP8E_SET_MAX_INTRA_BITRATE_PCT, maxIntra);
        } else {
            // VP9 shares this control with VP8 despite its name, but the speeds mean different
            // things in the two codecs.
            vpx_codec_control(&m_codec, VP8E_SET_CPUUSED, kVp9Speed);
            vpx_codec_control(&m_codec, VP8E_SET_MAX_INTRA_BITRATE_PCT, maxIntra);
            // Mode 3 is cyclic refresh, which improves the picture part by part over several
            // frames and suits constant bitrate.
            vpx_codec_control(&m_codec, VP9E_SET_AQ_MODE, 3);
            // Rows and tile columns are what VP9's threads share out.
            vpx_codec_control(&m_codec, VP9E_SET_TILE_COLUMNS, TileColumnsLog2(width, m_config.g_threads));
            vpx_codec_control(&m_codec, VP9E_SET_ROW_MT, m_config.g_threads > 1 ? 1 : 0);
            vpx_codec_control(&m_codec, VP9E_SET_FRAME_PARALLEL_DECODING, 0);
            vpx_codec_control(&m_codec, VP9E_SET_NOISE_SENSITIVITY, 0);
        }
        // Timing starts afresh with the new context, so the next frame gets the nominal duration
        // and is not compared with the old timestamps.
        m_havePts = false;
        return WEBRTC_VIDEO_CODEC_OK;
    }

    const VideoCodecType m_type;
    VideoCodec m_settings {};
    int m_cores { 1 };
    // g_w and g_h are the size of the open context, and Encode compares each frame with them.
    vpx_codec_enc_cfg_t m_config {};
    vpx_codec_ctx_t m_codec {};
    bool m_open { false };
    bool m_havePts { false };
    vpx_codec_pts_t m_lastPts { 0 };
    double m_usualGap { 0 }; // ticks between frames, averaged
    EncodedImageCallback* m_callback { nullptr };
};

// Wraps one libvpx decoder context. Picture sizes come from the stream, so InitDecode needs no
// settings, and a size change needs no reopening here.
class VpxDecoder final : public VideoDecoder {
public:
    explicit VpxDecoder(VideoCodecType type) : m_type(type) {}
    ~VpxDecoder() override { Release(); }

    int32_t InitDecode(const VideoCodec*, int32_t) override
    {
        Release();
        vpx_codec_dec_cfg_t config {};
        config.threads = 1;
        vpx_codec_iface_t* iface = m_type == kVideoCodecVP8 ? vpx_codec_vp8_dx() : vpx_codec_vp9_dx();
        if (vpx_codec_dec_init(&m_codec, iface, &config, 0) != VPX_CODEC_OK)
            return WEBRTC_VIDEO_CODEC_ERROR;
        m_open = true;
        return WEBRTC_VIDEO_CODEC_OK;
    }
    int32_t Decode(const EncodedImage& input, bool, const RTPFragmentationHeader*, const CodecSpecificInfo*,
        int64_t render_time_ms) override
    {
        if (!m_open)
            return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
        // Refused early because libvpx reads null data of length 0 as a request to flush, not as a
        // frame.
        if (input.data.empty())
            return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
        // The context stays open after an error, so later frames are still tried.
        if (vpx_codec_decode(&m_codec, input.data.data(), unsigned(input.data.size()), nullptr, 0) != VPX_CODEC_OK) {
            RTC_LOG(LS_WARNING) << CodecTypeToPayloadString(m_type) << " frame of " << input.data.size()
                                << " bytes does not decode: " << vpx_codec_error(&m_codec);
            return WEBRTC_VIDEO_CODEC_ERROR;
        }
        // Stays at no output when the data decodes but yields no picture to show.
        int32_t rc = WEBRTC_VIDEO_CODEC_NO_OUTPUT;
        vpx_codec_iter_t iter = nullptr;
        while (vpx_image_t* image = vpx_codec_get_frame(&m_codec, &iter)) {
            // VP9 streams of other profiles can carry 4:4:4 or more than 8 bits per sample, which
            // the I420 copy below cannot take.
            if (image->fmt != VPX_IMG_FMT_I420) {
                RTC_LOG(LS_WARNING) << CodecTypeToPayloadString(m_type) << " picture format " << int(image->fmt)
                                    << " is not 8-bit 4:2:0.";
                return WEBRTC_VIDEO_CODEC_ERROR;
            }
            // Copied because the picture's memory belongs to the decoder and may be reused by the
            // next call. d_w and d_h are the visible size, without alignment padding.
            auto buffer = I420Buffer::Copy(int(image->d_w), int(image->d_h), image->planes[VPX_PLANE_Y],
                image->stride[VPX_PLANE_Y], image->planes[VPX_PLANE_U], image->stride[VPX_PLANE_U],
                image->planes[VPX_PLANE_V], image->stride[VPX_PLANE_V]);
            VideoFrame frame(buffer, input.timestamp, render_time_ms, kVideoRotation_0);
            if (m_callback)
                m_callback->Decoded(frame);
            rc = WEBRTC_VIDEO_CODEC_OK;
        }
        return rc;
    }
    int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override
    {
        m_callback = callback;
        return WEBRTC_VIDEO_CODEC_OK;
    }
    int32_t Release() override
    {
        if (m_open)
            vpx_codec_destroy(&m_codec);
        m_open = false;
        return WEBRTC_VIDEO_CODEC_OK;
    }
    const char* ImplementationName() const override { return "libvpx"; }

private:
    const VideoCodecType m_type;
    vpx_codec_ctx_t m_codec {};
    bool m_open { false };
    DecodedImageCallback* m_callback { nullptr };
};

} // namespace

// Nothing is opened yet; InitEncode and InitDecode do that. Any type other than VP8 is handled as
// VP9.
std::unique_ptr<VideoEncoder> CreateVpxEncoder(VideoCodecType type) { return std::make_unique<VpxEncoder>(type); }
std::unique_ptr<VideoDecoder> CreateVpxDecoder(VideoCodecType type) { return std::make_unique<VpxDecoder>(type); }

} // namespace detail
} // namespace corvana
} // namespace webrtc
