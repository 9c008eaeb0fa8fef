#pragma once
// The records and states of a peer connection: its configuration (ICE
// servers and policies), the options of an offer or answer and the
// connection's state enumerations. The connection's operations come with the
// media back end; these records stand alone.

#include "platform/rtc/ref_count.h"
#include "platform/rtc/rtp_parameters.h"

#include <optional>
#include <string>
#include <vector>

namespace webrtc {
inline namespace corvana {

enum class SdpSemantics { kPlanB, kUnifiedPlan };

class PeerConnectionInterface : public rtc::RefCountInterface {
public:
    enum SignalingState { kStable, kHaveLocalOffer, kHaveLocalPrAnswer, kHaveRemoteOffer, kHaveRemotePrAnswer, kClosed };
    enum IceGatheringState { kIceGatheringNew, kIceGatheringGathering, kIceGatheringComplete };
    enum IceConnectionState {
        kIceConnectionNew,
        kIceConnectionChecking,
        kIceConnectionConnected,
        kIceConnectionCompleted,
        kIceConnectionFailed,
        kIceConnectionDisconnected,
        kIceConnectionClosed,
        kIceConnectionMax,
    };

    struct IceServer {
        std::string uri;
        std::vector<std::string> urls;
        std::string username;
        std::string password;
    };
    using IceServers = std::vector<IceServer>;

    enum IceTransportsType { kNone, kRelay, kNoHost, kAll };
    enum BundlePolicy { kBundlePolicyBalanced, kBundlePolicyMaxBundle, kBundlePolicyMaxCompat };
    enum RtcpMuxPolicy { kRtcpMuxPolicyNegotiate, kRtcpMuxPolicyRequire };
    enum TcpCandidatePolicy { kTcpCandidatePolicyEnabled, kTcpCandidatePolicyDisabled };
    enum CandidateNetworkPolicy { kCandidateNetworkPolicyAll, kCandidateNetworkPolicyLowCost };
    enum ContinualGatheringPolicy { GATHER_ONCE, GATHER_CONTINUALLY };

    struct RTCConfiguration {
        IceServers servers;
        IceTransportsType type { kAll };
        BundlePolicy bundle_policy { kBundlePolicyBalanced };
        RtcpMuxPolicy rtcp_mux_policy { kRtcpMuxPolicyRequire };
        TcpCandidatePolicy tcp_candidate_policy { kTcpCandidatePolicyEnabled };
        CandidateNetworkPolicy candidate_network_policy { kCandidateNetworkPolicyAll };
        ContinualGatheringPolicy continual_gathering_policy { GATHER_ONCE };
        int audio_jitter_buffer_max_packets { 50 };
        bool audio_jitter_buffer_fast_accelerate { false };
        int ice_candidate_pool_size { 0 };
        std::optional<int> ice_check_min_interval;
        bool disable_ipv6 { false };
        bool enable_dtls_srtp { true };
        SdpSemantics sdp_semantics { SdpSemantics::kPlanB };
    };

    struct RTCOfferAnswerOptions {
        static constexpr int kUndefined = -1;
        static constexpr int kMaxOfferToReceiveMedia = 1;
        static constexpr int kOfferToReceiveMediaTrue = 1;

        int offer_to_receive_video { kUndefined };
        int offer_to_receive_audio { kUndefined };
        bool voice_activity_detection { true };
        bool ice_restart { false };
        bool use_rtp_mux { true };
    };

protected:
    ~PeerConnectionInterface() override = default;
};

} // namespace corvana
} // namespace webrtc
