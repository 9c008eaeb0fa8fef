#pragma once
// The video codec factories a peer connection factory may be given. A null
// factory means the layer's own codecs (video_codec.h: VP8, VP9, H.264). The formats a factory
// lists are the ones it can make; the codecs themselves come with the codec
// library that implements a factory.

#include <map>
#include <string>
#include <vector>

namespace webrtc {
inline namespace corvana {

struct SdpVideoFormat {
    std::string name;
    std::map<std::string, std::string> parameters;
    bool operator==(const SdpVideoFormat&) const = default;
};

class VideoEncoderFactory {
public:
    virtual ~VideoEncoderFactory() = default;
    virtual std::vector<SdpVideoFormat> GetSupportedFormats() const = 0;
};

class VideoDecoderFactory {
public:
    virtual ~VideoDecoderFactory() = default;
    virtual std::vector<SdpVideoFormat> GetSupportedFormats() const = 0;
};

} // namespace corvana
} // namespace webrtc
