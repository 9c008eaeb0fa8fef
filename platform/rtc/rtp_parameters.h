#pragma once
// Records of a sender's RTP set-up: codecs, encodings with their limits, and
// the bitrate settings of a call. Plain values; no behaviour.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cricket {
inline namespace corvana {

enum MediaType { MEDIA_TYPE_AUDIO, MEDIA_TYPE_VIDEO, MEDIA_TYPE_DATA };

} // namespace corvana
} // namespace cricket

namespace webrtc {
inline namespace corvana {

struct RtpCodecParameters {
    int payload_type { 0 };
    std::string name;
    cricket::MediaType kind { cricket::MEDIA_TYPE_AUDIO };
    std::optional<int> clock_rate;
    std::optional<int> num_channels;
    std::map<std::string, std::string> parameters;
};

struct RtpEncodingParameters {
    std::optional<uint32_t> ssrc;
    bool active { true };
    std::optional<int> max_bitrate_bps;
    std::optional<int> max_framerate;
    std::optional<double> scale_resolution_down_by;
    std::string rid;
};

struct RtpHeaderExtensionParameters {
    std::string uri;
    int id { 0 };
    bool encrypt { false };
};

struct RtpParameters {
    std::string transaction_id;
    std::string mid;
    std::vector<RtpCodecParameters> codecs;
    std::vector<RtpHeaderExtensionParameters> header_extensions;
    std::vector<RtpEncodingParameters> encodings;
};

// Bits per second; empty values leave the current ones.
struct BitrateSettings {
    std::optional<int> min_bitrate_bps;
    std::optional<int> start_bitrate_bps;
    std::optional<int> max_bitrate_bps;
};

} // namespace corvana
} // namespace webrtc
