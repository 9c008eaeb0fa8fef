#pragma once
// One statistics answer of a peer connection, built from the legacy reports:
// the bandwidth estimate and one record per sending or receiving stream, by
// kind and direction, in the order the reports came. A value the report did
// not carry reads 0 (numbers) or empty (texts). Handed out as a shared
// pointer; the records in it belong to it alone.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace owt::base {

struct BandwidthRecord {
    int32_t available_send_bandwidth { 0 };
    int32_t available_receive_bandwidth { 0 };
    int32_t transmit_bitrate { 0 };
    int32_t retransmit_bitrate { 0 };
};

struct AudioReceiveRecord {
    int64_t bytes_rcvd { 0 };
    int32_t packets_rcvd { 0 };
    int32_t packets_lost { 0 };
    int32_t estimated_delay { 0 };
    std::string codec_name;
    int32_t nacks_sent { 0 };
};

struct AudioSendRecord {
    int64_t bytes_sent { 0 };
    int32_t packets_sent { 0 };
    int32_t packets_lost { 0 };
    int64_t round_trip_time { 0 };
    std::string codec_name;
    int32_t audio_input_level { 0 };
    double total_audio_energy { 0 };
    double total_samples_duration { 0 };
    int32_t nacks_rcvd { 0 };
};

// Why the sent resolution was lowered.
enum class VideoAdaptReason : int32_t { kUnknown = 0, kCpuLimitation = 1, kBandwidthLimitation = 2 };

struct VideoSendRecord {
    int64_t bytes_sent { 0 };
    int32_t packets_sent { 0 };
    int32_t packets_lost { 0 };
    int32_t firs_rcvd { 0 };
    int32_t plis_rcvd { 0 };
    int32_t nacks_rcvd { 0 };
    int32_t frame_width { 0 };
    int32_t frame_height { 0 };
    int32_t input_frame_width { 0 };
    int32_t input_frame_height { 0 };
    int32_t framerate_sent { 0 };
    int32_t adapt_reason { 0 };
    int32_t adapt_changes { 0 };
    int64_t round_trip_time { 0 };
    std::string codec_name;
};

struct VideoReceiveRecord {
    int64_t bytes_rcvd { 0 };
    int32_t packets_rcvd { 0 };
    int32_t packets_lost { 0 };
    int32_t firs_sent { 0 };
    int32_t plis_sent { 0 };
    int32_t nacks_sent { 0 };
    int32_t frame_width { 0 };
    int32_t frame_height { 0 };
    int32_t framerate_rcvd { 0 };
    int32_t framerate_output { 0 };
    int32_t current_delay_ms { 0 };
    int32_t decode_ms { 0 };
    std::string codec_name;
    int32_t jitter_buffer_ms { 0 };
};

struct IceCandidateRecord {
    std::string id;
    std::string ip;
    int32_t port { 0 };
    std::string protocol;
    std::string candidate_type;
};

struct IceCandidatePairRecord {
    std::string id;
    std::string local_candidate_id;
    std::string remote_candidate_id;
    bool is_active { false };
};

struct ConnectionStats {
    std::chrono::system_clock::time_point timestamp;
    BandwidthRecord video_bandwidth_stats;
    std::vector<std::unique_ptr<AudioReceiveRecord>> audio_receiver_reports;
    std::vector<std::unique_ptr<AudioSendRecord>> audio_sender_reports;
    std::vector<std::unique_ptr<VideoSendRecord>> video_sender_reports;
    std::vector<std::unique_ptr<VideoReceiveRecord>> video_receiver_reports;
    // Not filled from the legacy reports.
    std::vector<std::unique_ptr<IceCandidateRecord>> local_candidate_stats;
    std::vector<std::unique_ptr<IceCandidateRecord>> remote_candidate_stats;
    std::vector<std::unique_ptr<IceCandidatePairRecord>> candidate_pair_stats;
};

} // namespace owt::base
