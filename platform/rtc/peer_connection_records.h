#pragma once
// A peer connection's interface: its configuration (ICE servers and
// policies), the options of an offer or answer, its state enumerations and
// its operations. The senders, receivers, observer and factory are in
// peer_connection.h; the GStreamer back end implements the operations.

#include "platform/rtc/ref_count.h"
#include "platform/rtc/rtp_parameters.h"
#include "platform/rtc/stats.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webrtc {
inline namespace corvana {

class CreateSessionDescriptionObserver;
class SetSessionDescriptionObserver;
class SessionDescriptionInterface;
class IceCandidateInterface;
class MediaStreamTrackInterface;
class MediaStreamInterface;
class RtpSenderInterface;
class RtpReceiverInterface;
class StatsObserver;

// Where an RTC event log is written, owned by the log that writes it.
class RtcEventLogOutput {
public:
    virtual ~RtcEventLogOutput() = default;
    virtual bool IsActive() const = 0;
    virtual bool Write(const std::string& output) = 0;
    virtual void Flush() {}
};

// An operation's outcome: ok, or a type with a message.
class RTCError {
public:
    enum class Type { kNone, kUnsupportedOperation, kInvalidParameter, kInvalidState, kInternalError };
    RTCError() = default;
    RTCError(Type type, std::string message) : m_type(type), m_message(std::move(message)) {}
    static RTCError OK() { return {}; }
    bool ok() const { return m_type == Type::kNone; }
    Type type() const { return m_type; }
    const std::string& message() const { return m_message; }

private:
    Type m_type { Type::kNone };
    std::string m_message;
};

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

    // The stream ids go into the description's msid lines. Null when the
    // connection is closed or the track's kind has no codec here.
    virtual rtc::scoped_refptr<RtpSenderInterface> AddTrack(
        rtc::scoped_refptr<MediaStreamTrackInterface> track, const std::vector<std::string>& stream_ids) = 0;
    virtual std::vector<rtc::scoped_refptr<RtpSenderInterface>> GetSenders() const = 0;
    virtual std::vector<rtc::scoped_refptr<RtpReceiverInterface>> GetReceivers() const = 0;

    // The observers are called on the signalling thread, never after Close.
    virtual void CreateOffer(CreateSessionDescriptionObserver* observer, const RTCOfferAnswerOptions& options) = 0;
    virtual void CreateAnswer(CreateSessionDescriptionObserver* observer, const RTCOfferAnswerOptions& options) = 0;
    // Takes the description.
    virtual void SetLocalDescription(SetSessionDescriptionObserver* observer, SessionDescriptionInterface* desc) = 0;
    virtual void SetRemoteDescription(SetSessionDescriptionObserver* observer, SessionDescriptionInterface* desc) = 0;
    virtual const SessionDescriptionInterface* local_description() const = 0;
    virtual const SessionDescriptionInterface* remote_description() const = 0;
    virtual bool AddIceCandidate(const IceCandidateInterface* candidate) = 0;

    // Legacy statistics, delivered on the signalling thread; the track is not used.
    enum StatsOutputLevel { kStatsOutputLevelStandard, kStatsOutputLevelDebug };
    virtual bool GetStats(StatsObserver* observer, MediaStreamTrackInterface* track, StatsOutputLevel level) = 0;
    virtual RTCError SetBitrate(const BitrateSettings& bitrate) = 0;
    // No event log is kept here: both forms answer false; the first leaves
    // the file to its caller, the second lets the output go at once.
    virtual bool StartRtcEventLog(int file, int64_t max_size_bytes) { return false; }
    virtual bool StartRtcEventLog(std::unique_ptr<RtcEventLogOutput> output, int64_t output_period_ms)
    {
        return false;
    }
    virtual void StopRtcEventLog() {}

    virtual SignalingState signaling_state() = 0;
    virtual IceConnectionState ice_connection_state() = 0;
    virtual IceGatheringState ice_gathering_state() = 0;
    // Ends the media and the transport; no observer call follows.
    virtual void Close() = 0;

protected:
    ~PeerConnectionInterface() override = default;
};

} // namespace corvana
} // namespace webrtc
