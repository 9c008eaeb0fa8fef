#pragma once
// The base of every peer connection channel: one peer connection from the
// dependency factory and a thread of its own (pc_thread_). Negotiating steps
// are numbered messages posted to that thread and handled there one after
// another in posting order; kClosePeerConnection alone is sent (the caller
// waits; sent on the channel thread it runs at once). Once the connection is
// closed every message only logs a warning. The library's observer and
// description callbacks arrive on its signalling thread and become the
// virtual operations below, which the conference channel overrides. The
// non-virtual operations call the connection from the caller's thread and
// need an initialised channel, except StopPeerConnection.
//
// Lifetime is governed by shared pointers: the library's references to the
// channel (as a statistics callback) count nothing. The library calls the
// channel as its observer until the connection is closed, so a derived
// channel closes it (kClosePeerConnection or StopPeerConnection) in its own
// destructor, before its part of the object is gone.

#include "owt/sdk/base/functionalobserver.h"
#include "owt/sdk/base/peerconnectiondependencyfactory.h"
#include "owt/sdk/base/streamrecords.h"
#include "owt/sdk/conference/csrchub.h"
#include "platform/rtc/peer_connection.h"
#include "platform/rtc/thread.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace owt::base {

struct PeerConnectionChannelSettings {
    webrtc::PeerConnectionInterface::RTCConfiguration rtc_configuration;
    // The first entry's bitrate caps every encoding; the codecs give the preference order.
    std::vector<VideoEncodingEntry> video;
    std::vector<AudioEncodingEntry> audio;
};

class StatsDeliveryObserver : public webrtc::RTCStatsCollectorCallback {
public:
    void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override;
};

class PeerConnectionChannel : public rtc::MessageHandler,
                              public webrtc::PeerConnectionObserver,
                              public owt::conference::CsrcHubObserver,
                              public StatsDeliveryObserver {
public:
    enum MessageId : uint32_t {
        kCreateOffer = 101,
        kSetLocalDescription = 104,
        kSetRemoteDescription = 105,
        kAddStream = 107,
        kClosePeerConnection = 109,
        kGetStats = 110,
    };

    // The data of kSetLocalDescription and kSetRemoteDescription.
    struct SetSessionDescriptionMessage : rtc::MessageData {
        SetSessionDescriptionMessage(
            rtc::scoped_refptr<SetSdpCallbackObserver> o, std::unique_ptr<webrtc::SessionDescriptionInterface> d)
            : observer(std::move(o)), description(std::move(d))
        {
        }
        rtc::scoped_refptr<SetSdpCallbackObserver> observer;
        std::unique_ptr<webrtc::SessionDescriptionInterface> description;
    };
    // The data of kGetStats; the stream stays referenced until the call.
    struct GetStatsMessage : rtc::MessageData {
        rtc::scoped_refptr<StatsCallbackObserver> observer;
        rtc::scoped_refptr<webrtc::MediaStreamInterface> stream;
        webrtc::PeerConnectionInterface::StatsOutputLevel level { webrtc::PeerConnectionInterface::kStatsOutputLevelStandard };
    };

    explicit PeerConnectionChannel(const PeerConnectionChannelSettings& configuration);
    ~PeerConnectionChannel() override;

    // kind: 1 shared (screen sharing), 2 custom, anything else normal.
    bool InitializePeerConnection(int factory_kind, bool join_csrc_hub);

    void OnMessage(rtc::Message* msg) override;
    virtual bool StartAecDump(int file, int64_t max_size_bytes);
    virtual bool StartRtcEventLog(std::unique_ptr<webrtc::RtcEventLogOutput> output, int64_t output_period_ms);
    virtual bool StartRtcEventLog(int file, int64_t max_size_bytes);
    virtual void StopAecDump();
    virtual void CreateOffer() = 0;
    virtual void OnCreateSessionDescriptionSuccess(webrtc::SessionDescriptionInterface* desc);
    virtual void OnCreateSessionDescriptionFailure(const std::string& error);
    virtual void OnSetLocalSessionDescriptionSuccess();
    virtual void OnSetLocalSessionDescriptionFailure(const std::string& error);
    virtual void OnSetRemoteSessionDescriptionSuccess();
    virtual void OnSetRemoteSessionDescriptionFailure(const std::string& error);
    virtual void OnNetworksChanged();

    // webrtc::PeerConnectionObserver: nothing in the base.
    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState new_state) override {}
    void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override {}
    void OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override {}
    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> data_channel) override {}
    void OnRenegotiationNeeded() override {}
    void OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState new_state) override {}
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState new_state) override {}
    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override {}
    void OnIceCandidatesRemoved(const std::vector<cricket::Candidate>& candidates) override {}
    void OnIceSelectedCandidatePairChanged() override {}

    // owt::conference::CsrcHubObserver: nothing in the base.
    void onCsrcChanged(const uint32_t* data, uint8_t count, uint8_t audio, uint32_t key,
        const std::vector<owt::conference::CsrcEntry>* entries) override
    {
    }
    void OnTraceMessage(uint8_t code, const std::string& a, const std::string& b) override {}

    // The library's references count nothing.
    void AddRef() const override {}
    rtc::RefCountReleaseStatus Release() const override { return rtc::RefCountReleaseStatus::kOtherRefsRemained; }

    const webrtc::SessionDescriptionInterface* LocalDescription();
    // After each local description: the first entries' bitrates, in units of 1024 bit/s.
    void ApplyMaxBitrate();
    // The last audio (video) sender's or receiver's SSRC; 0 when there is none.
    uint32_t GetAudioSsrc(bool sender);
    uint32_t GetVideoSsrc(bool sender);
    void SetVideoDegradationPreference(int preference, bool sender);
    void GetVideoRtpParameters(webrtc::RtpParameters& out, bool sender);
    void SetVideoRtpParameters(const webrtc::RtpParameters& parameters, bool sender);
    bool ReplaceVideoTrack(webrtc::VideoTrackInterface* track);
    void RegisterVideoPreEncodeCallback(webrtc::VideoPreEncodeCallback* callback);
    void UnregisterVideoPreEncodeCallback();
    webrtc::RTCError SetBitrate(const webrtc::BitrateSettings& bitrate);
    // Closes from the calling thread; the shared path's sound card capture stops when asked.
    void StopPeerConnection(bool stop_audio_card);

protected:
    std::unique_ptr<rtc::Thread> pc_thread_;
    PeerConnectionChannelSettings configuration_;
    webrtc::PeerConnectionInterface::RTCOfferAnswerOptions offer_answer_options_;
    rtc::scoped_refptr<PeerConnectionDependencyFactory> factory_;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> peer_connection_;
    bool aec_dump_started_ { false };
    bool uses_shared_factory_ { false };

private:
    void SetLocalDescription(SetSessionDescriptionMessage& message);
    void SetRemoteDescription(SetSessionDescriptionMessage& message);
    void AddStream(webrtc::MediaStreamInterface* stream);
    std::vector<rtc::scoped_refptr<webrtc::RtpSenderInterface>> SendersOfKind(const char* kind) const;
    std::vector<rtc::scoped_refptr<webrtc::RtpReceiverInterface>> ReceiversOfKind(const char* kind) const;
    uint32_t LastSsrc(const char* kind, bool sender) const;
};

} // namespace owt::base
