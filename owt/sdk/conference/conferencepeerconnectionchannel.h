#pragma once
// One publication or one subscription of the conference client: a peer
// connection (the base's) and its exchange with the conference server over
// the signalling channel. The channel always offers, the server answers;
// success is reported once the server says "success" (and, for a
// subscription, the remote media has arrived), failures at most once per
// request, both through the client's event queue, except description
// failures, which run on the library's thread. Requests run on the caller's
// thread; the library's callbacks on its signalling thread. The channel
// retries nothing and sets no time limit. Always held in a shared pointer
// (Create); deferred work holds only a weak one.

#include "owt/sdk/base/commontypes.h"
#include "owt/sdk/base/connectionstats.h"
#include "owt/sdk/base/exception.h"
#include "owt/sdk/base/localstream.h"
#include "owt/sdk/base/peerconnectionchannel.h"
#include "owt/sdk/base/stream.h"
#include "owt/sdk/conference/conferencesocketsignalingchannel.h"
#include "owt/sdk/conference/csrchub.h"
#include "platform/rtc/stats.h"
#include "platform/rtc/task_queue.h"
#include "platform/sio/message.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace owt::conference {

class ConferencePeerConnectionChannelObserver {
public:
    // The RTC layer's ICE numbering (2 connected, 4 failed, 5 disconnected, 6 closed).
    enum class IceConnectionState : int32_t {
        kNew = 0,
        kChecking = 1,
        kConnected = 2,
        kCompleted = 3,
        kFailed = 4,
        kDisconnected = 5,
        kClosed = 6,
    };
    virtual ~ConferencePeerConnectionChannelObserver() = default;
    virtual void OnStreamError(std::shared_ptr<owt::base::Stream> stream,
                               std::shared_ptr<const owt::base::Exception> exception) = 0;
    virtual void OnIceConnectionChanged(IceConnectionState state, const std::string& session_id) = 0;
    virtual void OnStatsDelivered(rtc::scoped_refptr<const webrtc::RTCStatsReport> report,
                                  const std::string& session_id) = 0;
    virtual void OnRouteChanged(const std::string& session_id) = 0;
    virtual void OnCsrcChanged(const uint32_t* csrc, uint8_t count, uint8_t audio, const std::string& session_id,
                               const std::vector<CsrcEntry>* entries) = 0;
    virtual void OnTraceMessage(uint8_t code, const std::string& a, const std::string& b) = 0;
};

class ConferencePeerConnectionChannel : public owt::base::PeerConnectionChannel {
public:
    using FailureCallback = std::function<void(std::unique_ptr<owt::base::Exception>)>;
    using SessionCallback = std::function<void(std::string)>;
    using DoneCallback = std::function<void()>;
    using StatsCallback = std::function<void(std::shared_ptr<owt::base::ConnectionStats>)>;

    static std::shared_ptr<ConferencePeerConnectionChannel> Create(
        const owt::base::PeerConnectionChannelSettings& configuration,
        std::shared_ptr<ConferenceSocketSignalingChannel> signaling_channel,
        std::shared_ptr<rtc::TaskQueue> event_queue, int factory_kind, bool join_csrc_hub);
    ~ConferencePeerConnectionChannel() override;

    void Publish(std::shared_ptr<owt::base::LocalStream> stream, const owt::base::PublishOptions& options,
                 SessionCallback on_success, FailureCallback on_failure);
    void Subscribe(std::shared_ptr<owt::base::RemoteStream> stream, const owt::conference::SubscribeOptions& options,
                   SessionCallback on_success, FailureCallback on_failure);
    void Unpublish(const std::string& session_id, DoneCallback on_success, FailureCallback on_failure);
    void Unsubscribe(const std::string& session_id, DoneCallback on_success, FailureCallback on_failure);
    void PlayAudioVideo(DoneCallback on_success, FailureCallback on_failure);
    void PauseAudioVideo(DoneCallback on_success, FailureCallback on_failure);
    void PlayAudio(DoneCallback on_success, FailureCallback on_failure);
    void PauseAudio(DoneCallback on_success, FailureCallback on_failure);
    void PlayVideo(DoneCallback on_success, FailureCallback on_failure);
    void PauseVideo(DoneCallback on_success, FailureCallback on_failure);

    std::string GetSessionId() const;
    std::string GetPublishedStreamId() const;
    std::string GetSubscribedStreamId() const;
    void SetSessionId(const std::string& id);
    // The server's messages for this session: an answer object, "success" or "failure".
    virtual void OnSignalingMessage(sio::message::ptr message);
    // Returns once the channel thread has closed the connection.
    void ClosePeerConnection();

    // Observers are not owned; each is called once per notice however often added.
    void AddObserver(ConferencePeerConnectionChannelObserver& observer);
    void RemoveObserver(ConferencePeerConnectionChannelObserver& observer);
    // Unpublishes or unsubscribes, then tells the observers of the stream it had.
    void OnStreamError(const std::string& text);
    void GetConnectionStats(StatsCallback on_success, FailureCallback on_failure);

protected:
    ConferencePeerConnectionChannel(const owt::base::PeerConnectionChannelSettings& configuration,
                                    std::shared_ptr<ConferenceSocketSignalingChannel> signaling_channel,
                                    std::shared_ptr<rtc::TaskQueue> event_queue);

    void CreateOffer() override;
    void OnCreateSessionDescriptionSuccess(webrtc::SessionDescriptionInterface* desc) override;
    void OnCreateSessionDescriptionFailure(const std::string& error) override;
    void OnSetLocalSessionDescriptionSuccess() override;
    void OnSetLocalSessionDescriptionFailure(const std::string& error) override;
    void OnSetRemoteSessionDescriptionSuccess() override;
    void OnSetRemoteSessionDescriptionFailure(const std::string& error) override;
    void OnNetworksChanged() override;

    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState new_state) override;
    void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override;
    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override;
    void OnIceCandidatesRemoved(const std::vector<cricket::Candidate>& candidates) override;
    void OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState new_state) override;
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState new_state) override;
    void OnIceSelectedCandidatePairChanged() override;

    void onCsrcChanged(const uint32_t* data, uint8_t count, uint8_t audio, uint32_t key,
                       const std::vector<CsrcEntry>* entries) override;
    void OnTraceMessage(uint8_t code, const std::string& a, const std::string& b) override;
    void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override;

private:
    using IceState = ConferencePeerConnectionChannelObserver::IceConnectionState;

    std::function<void()> RunInEventQueue(std::function<void()> callback);
    template <class T> bool CheckNotNull(const T& pointer, const FailureCallback& on_failure);
    void PostFailure(const FailureCallback& on_failure, const std::string& text);
    void SendPublishMessage(sio::message::ptr body, std::shared_ptr<owt::base::LocalStream> stream,
                            FailureCallback on_failure);
    void SetRemoteDescription(const std::string& sdp);
    void SendCandidate(sio::message::ptr candidate_message);
    sio::message::ptr SoacMessage(sio::message::ptr signaling) const;
    void PostPublishSuccess();
    void PostSubscribeSuccess();
    void PostSuccess(SessionCallback ConferencePeerConnectionChannel::*which);
    void ResetCallbacks();
    void PostIceNotice(IceState state);
    void NotifyIceState(IceState state);
    void Control(const std::string& data, const std::string& operation, DoneCallback on_success,
                 FailureCallback on_failure);

    std::weak_ptr<ConferencePeerConnectionChannel> m_self;
    std::shared_ptr<ConferenceSocketSignalingChannel> signaling_channel_;

    mutable std::mutex m_state_mutex; // the fields up to the next blank line
    std::string session_id_;
    std::shared_ptr<owt::base::RemoteStream> subscribed_stream_;
    std::shared_ptr<owt::base::LocalStream> published_stream_;

    std::atomic<int32_t> signaling_state_ { 0 };

    std::mutex callback_mutex_; // the three call-backs
    SessionCallback publish_success_callback_;
    SessionCallback subscribe_success_callback_;
    FailureCallback failure_callback_;

    std::mutex candidates_mutex_;
    std::vector<sio::message::ptr> pending_candidates_;

    std::mutex observers_mutex_;
    std::vector<ConferencePeerConnectionChannelObserver*> observers_;

    std::atomic<bool> ice_connected_ { false };
    std::mutex stats_mutex_;

    std::mutex ready_mutex_; // the next two flags
    bool remote_stream_added_ { false };
    bool server_ready_ { false };

    std::shared_ptr<rtc::TaskQueue> event_queue_;
};

} // namespace owt::conference
