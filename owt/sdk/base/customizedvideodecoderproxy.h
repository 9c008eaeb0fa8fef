#pragma once
// The engine's decoder with a customized decoder: received frames go to the
// application's decoder, which presents the pictures itself; nothing comes
// back through the decode callback.

#include "owt/sdk/base/externalvideocodecs.h"
#include "platform/rtc/video_codec.h"

namespace owt::base {

class CustomizedVideoDecoderProxy : public webrtc::VideoDecoder {
public:
    // Takes `external` over (may be null).
    CustomizedVideoDecoderProxy(webrtc::VideoCodecType type, ExternalVideoDecoder* external);
    ~CustomizedVideoDecoderProxy() override;

    int32_t InitDecode(const webrtc::VideoCodec* settings, int32_t number_of_cores) override;
    int32_t Decode(const webrtc::EncodedImage& input, bool missing_frames,
        const webrtc::RTPFragmentationHeader* fragmentation, const webrtc::CodecSpecificInfo* codec_specific_info,
        int64_t render_time_ms) override;
    int32_t RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback* callback) override;
    int32_t Release() override;
    const char* ImplementationName() const override { return "customized"; }

private:
    const webrtc::VideoCodecType m_type;
    webrtc::DecodedImageCallback* m_callback { nullptr };
    ExternalVideoDecoder* m_external;
    webrtc::VideoCodec m_settings;
};

} // namespace owt::base
