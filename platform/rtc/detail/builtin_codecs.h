#pragma once
// The built-in codecs behind CreateBuiltinVideoEncoder and -Decoder.

#include "platform/rtc/video_codec.h"

namespace webrtc {
inline namespace corvana {
namespace detail {

std::unique_ptr<VideoEncoder> CreateVpxEncoder(VideoCodecType type);
std::unique_ptr<VideoDecoder> CreateVpxDecoder(VideoCodecType type);
std::unique_ptr<VideoEncoder> CreateOpenH264Encoder();
std::unique_ptr<VideoDecoder> CreateAvcodecH264Decoder();

} // namespace detail
} // namespace corvana
} // namespace webrtc
