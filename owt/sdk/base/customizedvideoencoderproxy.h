#pragma once
// The engine's encoder in encoded-frame mode: frames carry the application's
// encoder in their native handle; the proxy codes each through a duplicate of
// the first frame's encoder and hands the bytes on with the codec's
// information (VP9 key-frame bit, one fragment, or NAL units).

#include "owt/sdk/base/externalvideocodecs.h"
#include "platform/rtc/video_codec.h"

#include <memory>

namespace owt::base {

class CustomizedVideoEncoderProxy : public webrtc::VideoEncoder {
public:
    explicit CustomizedVideoEncoderProxy(webrtc::VideoCodecType type) : m_type(type) {}
    ~CustomizedVideoEncoderProxy() override;

    int32_t InitEncode(const webrtc::VideoCodec&, int32_t, size_t) override { return webrtc::WEBRTC_VIDEO_CODEC_OK; }
    int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback* callback) override;
    int32_t Release() override;
    int32_t Encode(const webrtc::VideoFrame& frame, const std::vector<webrtc::FrameType>* frame_types) override;
    int32_t SetRates(uint32_t, uint32_t) override { return webrtc::WEBRTC_VIDEO_CODEC_OK; }
    int32_t SetChannelParameters(uint32_t, int64_t) { return webrtc::WEBRTC_VIDEO_CODEC_OK; }
    const char* ImplementationName() const override { return "customized"; }
    bool SupportsNativeHandle() const override { return true; }

    // The key-frame decision of a VP9 frame header (profiles 0 to 3, with and
    // without show-existing); false for two bytes or fewer.
    static bool IsVp9KeyFrame(const uint8_t* data, size_t size);

private:
    webrtc::EncodedImageCallback* m_callback { nullptr };
    const webrtc::VideoCodecType m_type;
    ExternalVideoEncoder* m_encoder { nullptr }; // owned
};

} // namespace owt::base
