#pragma once
// The video codec factories that the peer connection factories are given
// when hardware acceleration is on. Hardware coding needs a GPU session;
// without one a factory lists no format, and the layer's own software codecs
// serve every connection.

#include "platform/rtc/video_codec_factory.h"

namespace owt::base {

class HardwareVideoEncoderFactory : public webrtc::VideoEncoderFactory {
public:
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return {}; }
};

class HardwareVideoDecoderFactory : public webrtc::VideoDecoderFactory {
public:
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return {}; }
};

} // namespace owt::base
