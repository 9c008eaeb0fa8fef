/*
 * Turns frames whose native handle is an EncodedFrameSource into encoded images. The first frame
 * that brings an encoder has it duplicated and set up with that frame's size, rate and bitrate;
 * this duplicate then codes the later frames too. Encode fills in the image, adds the codec's
 * details and fragment table, and passes all three to the registered callback. A failure at one of
 * these steps drops the frame and returns an error code.
 */
#include "owt/sdk/base/customizedvideoencoderproxy.h"

#include "owt/sdk/base/nalusplitter.h"
#include "platform/rtc/logging.h"

#include <algorithm>

namespace owt::base {

namespace {

bool KnownCodec(webrtc::VideoCodecType type)
{
    // A range test, so it relies on the enum listing the supported codecs without a gap between
    // VP8 and H265.
    return type >= webrtc::kVideoCodecVP8 && type <= webrtc::kVideoCodecH265;
}

} // namespace

CustomizedVideoEncoderProxy::~CustomizedVideoEncoderProxy()
{
    delete m_encoder;
}

int32_t CustomizedVideoEncoderProxy::RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback* callback)
{
    m_callback = callback;
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

int32_t CustomizedVideoEncoderProxy::Release()
{
    // Without a callback, Encode reports the codec as uninitialized until a new one is registered.
    // The duplicate stays owned here and is deleted in the destructor.
    m_callback = nullptr;
    if (m_encoder)
        m_encoder->Release();
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

bool CustomizedVideoEncoderProxy::IsVp9KeyFrame(const uint8_t* data, size_t size)
{
    if (!data || size <= 2)
        return false;
    const uint8_t b0 = data[0];
    const uint8_t b1 = data[1];
    // Both profile bits are set only for profile 3, whose header has one extra bit, so its tests
    // below sit one bit lower than those of the other profiles.
    const int profile = (b0 >> 4) & 3;
    bool frameTypeBit;
    if (profile == 3)
        frameTypeBit = (b0 & 0x04) ? (b1 & 0x40) : (b0 & 0x02);
    else
        frameTypeBit = (b0 & 0x08) ? (b1 & 0x80) : (b0 & 0x04);
    return !frameTypeBit;
}

int32_t CustomizedVideoEncoderProxy::Encode(
    const webrtc::VideoFrame& frame, const std::vector<webrtc::FrameType>* frame_types)
{
    auto buffer = frame.video_frame_buffer();
    // The cast is unchecked: a non-null handle has to point at an EncodedFrameSource.
    auto* source = buffer ? static_cast<EncodedFrameSource*>(buffer->native_handle()) : nullptr;
    if (!source) {
        RTC_LOG(LS_ERROR) << "Invalid native handle passed.";
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    }
    if (!m_encoder) {
        if (source->encoder) {
            m_encoder = source->encoder->Duplicate();
            if (!m_encoder) {
                RTC_LOG(LS_ERROR) << "Fail to duplicate video encoder";
                return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
            }
            if (!KnownCodec(m_type)) {
                RTC_LOG(LS_ERROR) << "Requested encoding format not supported";
                return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
            }
            ExternalVideoEncoder::Resolution resolution {source->width, source->height};
            if (!m_encoder->InitContext(resolution, uint32_t(source->fps), uint32_t(source->bitrate_kbps), int(m_type))) {
                RTC_LOG(LS_ERROR) << "Failed to init external encoder context";
                return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
            }
        }
    } else {
        // Later frames must still carry an encoder, but it is only tested for presence; the coding
        // is done by the duplicate from the earlier frame.
        if (!source->encoder) {
            RTC_LOG(LS_ERROR) << "Invalid external encoder passed.";
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        }
        if (!KnownCodec(m_type))
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    }
    // Catches a frame without an encoder that arrives before a duplicate was made.
    if (!m_encoder)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;

    // A null list counts as no key-frame request; one key entry anywhere in the list is enough to
    // make the request.
    const bool keyRequested = frame_types
        && std::find(frame_types->begin(), frame_types->end(), webrtc::kVideoFrameKey) != frame_types->end();
    std::vector<uint8_t> bytes;
    if (!m_encoder->EncodeFrame(bytes, keyRequested))
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;

    webrtc::EncodedImage image;
    image.data = bytes;
    image.encodedWidth = frame.width();
    image.encodedHeight = frame.height();
    image.timestamp = frame.timestamp();
    image.captureTimeMs = frame.render_time_ms();
    image.completeFrame = true;
    image.frameType = webrtc::kVideoFrameDelta;

    webrtc::CodecSpecificInfo info;
    info.codecType = m_type;
    webrtc::RTPFragmentationHeader fragments;
    switch (m_type) {
    case webrtc::kVideoCodecVP9:
        if (image.data.size() > 2 && IsVp9KeyFrame(image.data.data(), image.data.size()))
            image.frameType = webrtc::kVideoFrameKey;
        // Depends on the frame type set just above, so the key-frame test has to come first.
        info.VP9.interPicPredicted = image.frameType != webrtc::kVideoFrameKey;
        info.VP9.width[0] = uint16_t(image.encodedWidth);
        info.VP9.height[0] = uint16_t(image.encodedHeight);
        // VP9 shares the VP8 layout: the whole frame is one fragment.
        [[fallthrough]];
    case webrtc::kVideoCodecVP8:
        fragments.VerifyAndAllocateFragmentationHeader(1);
        fragments.fragmentationLength[0] = image.data.size();
        break;
    default:
        // H264 and H265 need one fragment per NAL unit, found by start codes; data without a start
        // code cannot be described and is refused.
        if (!SplitNalUnits(image.data.data(), image.data.size(), fragments)) {
            RTC_LOG(LS_ERROR) << "Start code is not found for H264/H265 codec!";
            return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
        }
        break;
    }
    if (!m_callback)
        return webrtc::WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    const auto result = m_callback->OnEncodedImage(image, &info, &fragments);
    if (result.error != webrtc::EncodedImageCallback::Result::OK) {
        RTC_LOG(LS_ERROR) << "Deliver encoded frame callback failed: " << int(result.error);
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    }
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

} // namespace owt::base
