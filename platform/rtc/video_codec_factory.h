#pragma once
// The video codec factories a peer connection factory may be given. A null
// factory means the layer's own codecs (video_codec.h: VP8, VP9, H.264). The formats a factory
// lists are the ones it can make; the codecs themselves come with the codec
// library that implements a factory. When a factory declines a format (null),
// or its codec does not open, the connection codes with its own codecs.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace webrtc {
inline namespace corvana {

class VideoEncoder;
class VideoDecoder;
// The numbers the decoder factories are asked by.
enum VideoCodecType {
    kVideoCodecGeneric = 0,
    kVideoCodecVP8 = 1,
    kVideoCodecVP9 = 2,
    kVideoCodecH264 = 3,
    kVideoCodecH265 = 4,
};

struct SdpVideoFormat {
    std::string name;
    std::map<std::string, std::string> parameters;
    bool operator==(const SdpVideoFormat&) const = default;
};

class VideoEncoderFactory {
public:
    virtual ~VideoEncoderFactory() = default;
    // A new encoder for the format, or null.
    virtual std::unique_ptr<VideoEncoder> CreateVideoEncoder(const SdpVideoFormat& format) const = 0;
    virtual std::vector<SdpVideoFormat> GetSupportedFormats() const = 0;
    // True when the encoder takes its frames from a source of its own.
    virtual bool EncoderTypeHasInternalSource(VideoCodecType type) const { return false; }
};

class VideoDecoderFactory {
public:
    virtual ~VideoDecoderFactory() = default;
    // A new decoder for the codec type, or null.
    virtual std::unique_ptr<VideoDecoder> CreateVideoDecoder(VideoCodecType type) const = 0;
    // The description's name gives the type.
    std::unique_ptr<VideoDecoder> CreateVideoDecoder(const SdpVideoFormat& format) const;
    virtual std::vector<SdpVideoFormat> GetSupportedFormats() const = 0;
};

} // namespace corvana
} // namespace webrtc
