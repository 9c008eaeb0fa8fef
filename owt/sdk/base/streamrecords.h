#pragma once
// The small records that travel with streams: track kinds, sources and
// statuses, codec and resolution records, a remote stream's publication
// settings and subscription capabilities, and the options that publishing and
// subscribing read. Plain values, copied freely; no thread of their own.

#include "owt/sdk/base/commontypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace owt::base {

enum class TrackKind : int32_t { kAudio = 1, kVideo = 2 };

enum class AudioOrVideoStatusInfo : int32_t { kActive = 1, kInactive = 2, kNotReported = 3 };

enum class AudioSourceKind : int32_t {
    kMic = 1,
    kScreenCast = 2,
    kFile = 3,
    kMixed = 4,
    kLocalStreaming = 5,
    kNotReported = 6,
};

enum class VideoSourceKind : int32_t { kCamera = 1, kScreenCast = 2, kFile = 3, kMixed = 4, kNotReported = 6 };

struct StreamSourcePair {
    AudioSourceKind audio { AudioSourceKind::kNotReported };
    VideoSourceKind video { VideoSourceKind::kNotReported };
    bool operator==(const StreamSourcePair&) const = default;
};

struct StreamStatusInfo {
    AudioOrVideoStatusInfo audio { AudioOrVideoStatusInfo::kNotReported };
    AudioOrVideoStatusInfo video { AudioOrVideoStatusInfo::kNotReported };
    bool operator==(const StreamStatusInfo&) const = default;
};

// Before a description is read a codec is "unknown": audio 10, video 5.
struct AudioCodecSpec {
    AudioCodecSpec() = default;
    AudioCodecSpec(AudioCodec codec_name, uint32_t channel_count, uint32_t clock_rate_hz)
        : name(codec_name), channel_count(channel_count), clock_rate(clock_rate_hz) {}
    AudioCodec name { AudioCodec::kUnknown };
    uint32_t channel_count { 0 };
    uint32_t clock_rate { 0 };
    bool operator==(const AudioCodecSpec&) const = default;
};

struct VideoCodecSpec {
    VideoCodecSpec() = default;
    VideoCodecSpec(VideoCodec codec_name, std::string codec_profile) : name(codec_name), profile(std::move(codec_profile)) {}
    VideoCodec name { VideoCodec::kUnknown };
    std::string profile;
    bool operator==(const VideoCodecSpec&) const = default;
};

struct Resolution {
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool operator==(const Resolution&) const = default;
};

struct StreamPublishSettings {
    struct Audio {
        AudioCodecSpec codec;
    } audio;
    struct Video {
        VideoCodecSpec codec;
        Resolution resolution;
        double frame_rate { 0 };
        uint32_t bitrate { 0 };
        uint32_t keyframe_interval { 0 };
    } video;
};

struct StreamSubscribeCapabilities {
    struct Audio {
        std::vector<AudioCodecSpec> codecs;
    } audio;
    struct Video {
        std::vector<VideoCodecSpec> codecs;
        std::vector<Resolution> resolutions;
        std::vector<double> frame_rates;
        std::vector<double> bitrate_multipliers;
        std::vector<uint32_t> keyframe_intervals;
    } video;
};

struct AudioEncodingEntry {
    AudioEncodingEntry() = default;
    AudioEncodingEntry(const AudioCodecSpec& c, uint32_t max_bitrate_kbps) : codec(c), max_bitrate(max_bitrate_kbps) {}
    AudioCodecSpec codec;
    uint32_t max_bitrate { 0 }; // kbit/s, 0 = not set
};

// Built from its three values only; the codec record is copied.
struct VideoEncodingEntry {
    VideoEncodingEntry(const VideoCodecSpec& c, uint32_t max_bitrate_kbps, bool hardware)
        : codec(c), max_bitrate(max_bitrate_kbps), hardware_accelerated(hardware) {}
    VideoCodecSpec codec;
    uint32_t max_bitrate { 0 }; // kbit/s, 0 = not set
    bool hardware_accelerated { false };
};

// Other code names these records after their parameters.
using AudioCodecParameters = AudioCodecSpec;
using VideoCodecParameters = VideoCodecSpec;
using AudioEncodingParameters = AudioEncodingEntry;
using VideoEncodingParameters = VideoEncodingEntry;

enum class FactoryKind : uint8_t { kNormal = 0, kShared = 1, kCustom = 2 };

struct PublishOptions {
    std::vector<AudioEncodingEntry> audio;
    std::vector<VideoEncodingEntry> video;
    int32_t min_bitrate_bps { 0 };
    int32_t start_bitrate_bps { 0 };
    int32_t max_bitrate_bps { 0 };
    bool audio_dump { false };
    std::string audio_dump_file;
    int32_t audio_dump_max_size { 0 };
    bool event_log { false };
    std::string event_log_name;
    FactoryKind factory { FactoryKind::kNormal };
    int32_t channel_setting { 0 };
    bool camera_muted { false };
};

} // namespace owt::base

namespace owt::conference {

struct AudioSubscriptionConstraints {
    bool disabled { false };
    std::vector<owt::base::AudioCodecSpec> codecs;
};

// A zero resolution side, frame rate, multiplier or interval asks for nothing.
struct VideoSubscriptionConstraints {
    bool disabled { false };
    std::vector<owt::base::VideoCodecSpec> codecs;
    owt::base::Resolution resolution;
    double frame_rate { 0 };
    double bitrate_multiplier { 0 };
    uint32_t keyframe_interval { 0 };
};

struct SubscribeOptions {
    AudioSubscriptionConstraints audio;
    VideoSubscriptionConstraints video;
    int32_t min_bitrate_bps { 0 };
    int32_t start_bitrate_bps { 0 };
    int32_t max_bitrate_bps { 0 };
    bool audio_dump { false };
    std::string audio_dump_file;
    int32_t audio_dump_max_size { 0 };
    bool event_log { false };
    std::string event_log_name;
    bool shared_factory { false };
};

struct IceServer {
    std::vector<std::string> urls;
    std::string username;
    std::string password;
};

// 2 keeps the peer connections off high-cost networks; any other value gathers on all.
struct ConferenceClientSettings {
    std::vector<IceServer> ice_servers;
    int32_t candidate_network_policy { 1 };
};
using ConferenceClientConfiguration = ConferenceClientSettings;

} // namespace owt::conference
