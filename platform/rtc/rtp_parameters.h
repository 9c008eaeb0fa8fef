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

// How a sender gives way when it cannot keep both (balanced: some of each).
enum class DegradationPreference { DISABLED, MAINTAIN_FRAMERATE, MAINTAIN_RESOLUTION, BALANCED };

struct RtpParameters {
    std::string transaction_id;
    std::string mid;
    std::vector<RtpCodecParameters> codecs;
    std::vector<RtpHeaderExtensionParameters> header_extensions;
    std::vector<RtpEncodingParameters> encodings;
    // Empty until someone sets it.
    std::optional<DegradationPreference> degradation_preference;
};

// Bits per second; empty values leave the current ones.
struct BitrateSettings {
    std::optional<int> min_bitrate_bps;
    std::optional<int> start_bitrate_bps;
    std::optional<int> max_bitrate_bps;
};

} // namespace corvana
} // namespace webrtc
