/*
 * Wraps each received frame in an EncodedFrameRecord and passes it to the external decoder,
 * turning its true or false into the engine's result codes. InitDecode comes first and prepares
 * the external decoder for H264 or VP8; Decode also wants a registered callback, though it never
 * calls it. Without an external decoder the calls succeed and frames are dropped.
 */
#include "owt/sdk/base/customizedvideodecoderproxy.h"

#include "platform/rtc/logging.h"

namespace owt::base {

CustomizedVideoDecoderProxy::CustomizedVideoDecoderProxy(webrtc::VideoCodecType type, ExternalVideoDecoder* external)
    : m_type(type), m_external(external)
{
}

CustomizedVideoDecoderProxy::~CustomizedVideoDecoderProxy()
{
    delete m_external;
}

int32_t CustomizedVideoDecoderProxy::InitDecode(const webrtc::VideoCodec* settings, int32_t)
{
    if (!settings)
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    // A codec other than the one given at construction ends the process here, while null settings
    // above merely return an error.
    RTC_CHECK(settings->codecType == m_type) << "Unsupported codec type" << settings->codecType << " for " << m_type;
    m_settings = *settings;
    if (!m_external)
        return webrtc::WEBRTC_VIDEO_CODEC_OK;
    if (m_type == webrtc::kVideoCodecH264 && m_external->InitContext(webrtc::kVideoCodecH264))
        return webrtc::WEBRTC_VIDEO_CODEC_OK;
    if (m_type == webrtc::kVideoCodecVP8 && m_external->InitContext(webrtc::kVideoCodecVP8))
        return webrtc::WEBRTC_VIDEO_CODEC_OK;
    // Reached when InitContext fails, and for codecs other than H264 and VP8 when an external
    // decoder is present.
    return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
}

int32_t CustomizedVideoDecoderProxy::Decode(const webrtc::EncodedImage& input, bool,
    const webrtc::RTPFragmentationHeader*, const webrtc::CodecSpecificInfo* codec_specific_info, int64_t)
{
    if (!m_callback)
        return webrtc::WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    if (input.data.empty() || (codec_specific_info && codec_specific_info->codecType != m_type))
        return webrtc::WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    if (!m_external)
        return webrtc::WEBRTC_VIDEO_CODEC_OK;
    auto* record = new EncodedFrameRecord;
    // The record points into the input's bytes and copies none, so the pointer is good only as
    // long as the input image is.
    record->buffer = input.data.data();
    record->length = input.data.size();
    record->timestamp = input.timestamp;
    record->is_key_frame = input.frameType == webrtc::kVideoFrameKey;
    return m_external->OnEncodedFrame(record) ? webrtc::WEBRTC_VIDEO_CODEC_OK : webrtc::WEBRTC_VIDEO_CODEC_ERROR;
}

int32_t CustomizedVideoDecoderProxy::RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback* callback)
{
    m_callback = callback;
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

int32_t CustomizedVideoDecoderProxy::Release()
{
    if (m_external && !m_external->Release())
        return webrtc::WEBRTC_VIDEO_CODEC_ERROR;
    return webrtc::WEBRTC_VIDEO_CODEC_OK;
}

} // namespace owt::base
