// H.264 encode on OpenH264: Constrained Baseline (CAVLC, no B frames), one
// slice per frame so a frame is one access unit of start-code NAL units, SPS
// and PPS before every IDR, bitrate rate control with frame skipping.
#include "platform/rtc/detail/builtin_codecs.h"

#include "platform/rtc/logging.h"

#include <wels/codec_api.h>

#include <algorithm>

namespace webrtc {
inline namespace corvana {
namespace detail {

namespace {

// Used when the settings give neither a start nor a maximum bitrate.
constexpr unsigned kDefaultStartKbps = 300;
// The same range the engine's other encoders keep (never a blurred mess, never a burst).
constexpr int kMinQp = 10;
constexpr int kMaxQp = 51;

// The encoder is tied to one picture size. Encode closes and reopens it when a frame of another
// size arrives, and m_settings carries the rates across, so callers need no new InitEncode for a
// resize.
class OpenH264Encoder final : public VideoEncoder {
public:
    ~OpenH264Encoder() override { Release(); }

    int32_t InitEncode(const VideoCodec& settings, int32_t, size_t) override
    {
        // Checked before Release, so refused settings leave a running encoder as it was.
        if (settings.width <= 0 || settings.height <= 0 || settings.maxFramerate == 0)
            return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
        Release();
        m_settings = settings;
        // A start of 0 with a maximum of 800 begins at 800 kbps; with both 0 it begins at 300.
        if (m_settings.startBitrate == 0)
            m_settings.startBitrate = m_settings.maxBitrate ? m_settings.maxBitrate : kDefaultStartKbps;
        return Open(settings.width, settings.height);
    }
    int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override
    {
        m_callback = callback;
        return WEBRTC_VIDEO_CODEC_OK;
    }
    // Closes the encoder but keeps m_settings and the callback, which Encode relies on when it
    // reopens for another size. Calling it with no encoder open does nothing.
    int32_t Release() override
    {
        if (m_encoder) {
            m_encoder->Uninitialize();
            WelsDestroySVCEncoder(m_encoder);
        }
        m_encoder = nullptr;
        return WEBRTC_VIDEO_CODEC_OK;
    }
    int32_t Encode(const VideoFrame& frame, const std::vector<FrameType>* frame_types) override
    {
        if (!m_encoder)
            return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
        auto buffer = frame.video_frame_buffer();
        auto i420 = buffer ? buffer->ToI420() : nullptr;
        if (!i420)
            return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
        // A stream opened at 1280x720 that receives a 640x360 frame reopens at 640x360. If Open
        // fails, m_encoder stays null and later calls return UNINITIALIZED until InitEncode
        // succeeds.
        const bool resized = i420->width() != m_width || i420->height() != m_height;
        if (resized) {
            Release();
            if (int32_t rc = Open(i420->width(), i420->height()); rc != WEBRTC_VIDEO_CODEC_OK)
                return rc;
        }
        // A null list asks for nothing special; one key entry anywhere in the list is enough.
        const bool key = frame_types
            && std::find(frame_types->begin(), frame_types->end(), kVideoFrameKey) != frame_types->end();
        // A freshly opened encoder begins with an IDR by itself, so a resized frame needs no
        // request.
        if (key && !resized)
            m_encoder->ForceIntraFrame(true);

        SSourcePicture picture {};
        picture.iColorFormat = videoFormatI420;
        picture.iPicWidth = i420->width();
        picture.iPicHeight = i420->height();
        picture.iStride[0] = i420->StrideY();
        picture.iStride[1] = i420->StrideU();
        picture.iStride[2] = i420->StrideV();
        // The picture struct takes non-const pointers although the planes are only input.
        picture.pData[0] = const_cast<uint8_t*>(i420->DataY());
        picture.pData[1] = const_cast<uint8_t*>(i420->DataU());
        picture.pData[2] = const_cast<uint8_t*>(i420->DataV());
        // Frame skipping paces by these times.
        picture.uiTimeStamp = frame.timestamp_us() / 1000;

        SFrameBSInfo info {};
        if (m_encoder->EncodeFrame(&picture, &info) != cmResultSuccess) {
            RTC_LOG(LS_ERROR) << "H264 encode of a " << m_width << "x" << m_height << " frame failed.";
            return WEBRTC_VIDEO_CODEC_ERROR;
        }
        // Rate control may skip a frame to hold the bitrate. That is not an error: the callback is
        // not called and the caller sees NO_OUTPUT.
        if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid)
            return WEBRTC_VIDEO_CODEC_NO_OUTPUT;
        EncodedImage out;
        // The NAL units of a layer lie one after another in pBsBuf, start codes included, so the
        // sum of their lengths is the size to copy. A layer with units of 15 and 8 bytes adds 23,
        // and a following layer with one unit of 5000 brings the frame to 5023.
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            size_t bytes = 0;
            for (int n = 0; n < layer.iNalCount; ++n)
                bytes += size_t(layer.pNalLengthInByte[n]);
            out.data.insert(out.data.end(), layer.pBsBuf, layer.pBsBuf + bytes);
        }
        if (out.data.empty())
            return WEBRTC_VIDEO_CODEC_NO_OUTPUT;
        // Only an IDR counts as a key frame, since a receiver can start decoding there; other
        // intra pictures are reported as delta.
        out.frameType = info.eFrameType == videoFrameTypeIDR ? kVideoFrameKey : kVideoFrameDelta;
        out.timestamp = frame.timestamp();
        out.captureTimeMs = frame.render_time_ms();
        out.encodedWidth = m_width;
        out.encodedHeight = m_height;
        if (m_callback)
            m_callback->OnEncodedImage(out, nullptr, nullptr);
        return WEBRTC_VIDEO_CODEC_OK;
    }
    // Changes the rates of the running encoder without reopening it. Both values are stored first,
    // so that a later reopening for another size starts from them and not from those of
    // InitEncode.
    int32_t SetRates(uint32_t bitrate_kbps, uint32_t framerate) override
    {
        if (bitrate_kbps == 0 || framerate == 0)
            return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
        m_settings.startBitrate = bitrate_kbps;
        m_settings.maxFramerate = framerate;
        if (!m_encoder)
            return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
        SBitrateInfo rate {};
        rate.iLayer = SPATIAL_LAYER_ALL;
        // The engine counts in kbps and OpenH264 in bits per second: 800 becomes 800000.
        rate.iBitrate = int(bitrate_kbps * 1000);
        float fps = float(framerate);
        if (m_encoder->SetOption(ENCODER_OPTION_BITRATE, &rate) != cmResultSuccess
            || m_encoder->SetOption(ENCODER_OPTION_FRAME_RATE, &fps) != cmResultSuccess)
            return WEBRTC_VIDEO_CODEC_ERROR;
        return WEBRTC_VIDEO_CODEC_OK;
    }
    const char* ImplementationName() const override { return "OpenH264"; }

private:
    // Creates and configures an encoder from m_settings at the given size. The caller must have
    // released the previous one, as the pointer is overwritten. On failure m_encoder is null, and
    // the stored size changes only on success.
    int32_t Open(int width, int height)
    {
        if (WelsCreateSVCEncoder(&m_encoder) != 0 || !m_encoder)
            return WEBRTC_VIDEO_CODEC_ERROR;
        // Its warnings go to stderr, past our log.
        int traceLevel = WELS_LOG_ERROR;
        m_encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traceLevel);
        SEncParamExt p;
        // Fills the whole struct, which starts uninitialised, so it must come before the
        // assignments below.
        m_encoder->GetDefaultParams(&p);
        p.iUsageType = CAMERA_VIDEO_REAL_TIME;
        p.iPicWidth = width;
        p.iPicHeight = height;
        p.iTargetBitrate = int(m_settings.startBitrate * 1000);
        // With no maximum set, rate control is steered by the target bitrate alone.
        p.iMaxBitrate = UNSPECIFIED_BIT_RATE;
        p.iRCMode = RC_BITRATE_MODE;
        p.fMaxFrameRate = float(m_settings.maxFramerate);
        p.bEnableFrameSkip = m_settings.frameDroppingOn;
        // An interval of 3000 gives an IDR every 3000 frames. Zero or less turns periodic ones
        // off, leaving key frames to requests, scene changes and reopening.
        p.uiIntraPeriod = m_settings.keyFrameInterval > 0 ? unsigned(m_settings.keyFrameInterval) : 0;
        p.iMultipleThreadIdc = 1;
        p.bEnableDenoise = false;
        p.bEnableBackgroundDetection = true;
        p.bEnableAdaptiveQuant = true;
        p.bEnableSceneChangeDetect = true;
        p.bEnableLongTermReference = false;
        // The parameter sets keep the same ids from one IDR to the next.
        p.eSpsPpsIdStrategy = CONSTANT_ID;
        p.bPrefixNalAddingCtrl = false;
        p.iEntropyCodingModeFlag = 0;
        p.iComplexityMode = LOW_COMPLEXITY;
        p.iNumRefFrame = 1;
        p.iTemporalLayerNum = 1;
        p.iSpatialLayerNum = 1;
        p.iMinQp = kMinQp;
        p.iMaxQp = kMaxQp;
        // The single spatial layer carries the whole stream, so its size, rate and bitrate repeat
        // the totals; they are read from p and must be set after them.
        SSpatialLayerConfig& layer = p.sSpatialLayers[0];
        layer.iVideoWidth = width;
        layer.iVideoHeight = height;
        layer.fFrameRate = p.fMaxFrameRate;
        layer.iSpatialBitrate = p.iTargetBitrate;
        layer.iMaxSpatialBitrate = p.iMaxBitrate;
        layer.uiProfileIdc = PRO_BASELINE;
        layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
        if (m_encoder->InitializeExt(&p) != cmResultSuccess) {
            RTC_LOG(LS_ERROR) << "H264 encoder does not open at " << width << "x" << height << ".";
            // Initialisation failed, so the encoder is destroyed without Uninitialize. Clearing
            // the pointer keeps Release from destroying it again.
            WelsDestroySVCEncoder(m_encoder);
            m_encoder = nullptr;
            return WEBRTC_VIDEO_CODEC_ERROR;
        }
        int format = videoFormatI420;
        m_encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
        m_width = width;
        m_height = height;
        return WEBRTC_VIDEO_CODEC_OK;
    }

    // startBitrate and maxFramerate follow SetRates; the rest stays as InitEncode received it.
    VideoCodec m_settings {};
    ISVCEncoder* m_encoder { nullptr };
    // The size the encoder was last opened at, compared with each incoming frame.
    int m_width { 0 };
    int m_height { 0 };
    EncodedImageCallback* m_callback { nullptr };
};

} // namespace

std::unique_ptr<VideoEncoder> CreateOpenH264Encoder() { return std::make_unique<OpenH264Encoder>(); }

} // namespace detail
} // namespace corvana
} // namespace webrtc
