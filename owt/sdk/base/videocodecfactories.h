#pragma once
// The video codec factories a peer connection factory may be given: the
// hardware ones (H.264 and H.265 encoding, VP8, H.264 and H.265 decoding on
// the Media SDK) and the customized ones (the application's own encoder
// behind encoded-frame input, its own decoder). A factory that declines a
// format, or a coder that does not open, leaves the connection to the
// layer's own codecs.

#include "owt/sdk/base/externalvideocodecs.h"
#include "platform/rtc/video_codec.h"

#include <vector>

namespace owt::base {

class HardwareVideoEncoderFactory : public webrtc::VideoEncoderFactory {
public:
    HardwareVideoEncoderFactory();
    std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat& format) const override;
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return m_formats; }

private:
    std::vector<webrtc::SdpVideoFormat> m_formats;
};

class CustomizedVideoEncoderFactory : public webrtc::VideoEncoderFactory {
public:
    CustomizedVideoEncoderFactory();
    std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat& format) const override;
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return m_formats; }

private:
    std::vector<webrtc::SdpVideoFormat> m_formats;
};

class HardwareVideoDecoderFactory : public webrtc::VideoDecoderFactory {
public:
    HardwareVideoDecoderFactory();
    using webrtc::VideoDecoderFactory::CreateVideoDecoder;
    std::unique_ptr<webrtc::VideoDecoder> CreateVideoDecoder(webrtc::VideoCodecType type) const override;
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override;
    const std::vector<webrtc::VideoCodecType>& SupportedCodecTypes() const { return m_types; }

private:
    std::vector<webrtc::VideoCodecType> m_types;
};

class CustomizedVideoDecoderFactory : public webrtc::VideoDecoderFactory {
public:
    // Takes the application's decoder over.
    explicit CustomizedVideoDecoderFactory(ExternalVideoDecoder* external);
    ~CustomizedVideoDecoderFactory() override;
    using webrtc::VideoDecoderFactory::CreateVideoDecoder;
    std::unique_ptr<webrtc::VideoDecoder> CreateVideoDecoder(webrtc::VideoCodecType type) const override;
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override;
    const std::vector<webrtc::VideoCodecType>& SupportedCodecTypes() const { return m_types; }

private:
    std::vector<webrtc::VideoCodecType> m_types;
    ExternalVideoDecoder* m_external;
};

} // namespace owt::base
