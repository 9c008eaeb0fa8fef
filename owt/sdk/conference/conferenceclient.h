#pragma once
// The application's conference client: joins a room through its signalling
// channel, keeps the room's information, turns the room's stream descriptions
// into remote streams and tells its observers; publishes and subscribes
// through one conference channel per session, whose handles
// (ConferencePublication, ConferenceSubscription) reach the caller on the
// event queue. Callers use the public
// operations on their own thread; the signalling notices arrive on the
// socket.io thread. Every failure the client itself reports, the stream-added
// and participant-joined notices and the wrapped success call-backs run on its
// "ConferenceClientEventQueue", never on the caller's thread. Other notices are
// called on the delivering thread under the observer lock (the channels'
// notices on their threads, a route change under the subscribe lock as well),
// so an observer must not add or remove observers from inside them.

#include "owt/sdk/base/exception.h"
#include "owt/sdk/base/stream.h"
#include "owt/sdk/conference/conferenceinfo.h"
#include "owt/sdk/conference/conferencepeerconnectionchannel.h"
#include "owt/sdk/conference/conferencesocketsignalingchannel.h"
#include "owt/sdk/conference/remotemixedstream.h"
#include "owt/sdk/conference/signalingchannelobserver.h"
#include "platform/rtc/task_queue.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace owt::conference {

class ConferenceClientObserver {
public:
    using IceConnectionState = ConferencePeerConnectionChannelObserver::IceConnectionState;
    virtual ~ConferenceClientObserver() = default;
    virtual void OnStreamAdded(std::shared_ptr<RemoteMixedStream> stream) {}
    virtual void OnStreamAdded(std::shared_ptr<owt::base::RemoteStream> stream) {}
    virtual void OnMessageReceived(std::string& message, std::string& from, std::string& to) {}
    virtual void OnStatsDelivered(rtc::scoped_refptr<const webrtc::RTCStatsReport> report, std::string session_id) {}
    virtual void OnParticipantJoined(std::shared_ptr<Participant> participant) {}
    virtual void OnServerChanged(std::string& participant_id, std::string& origin) {}
    virtual void OnServerDisconnected() {}
    virtual void OnRoomStatusChange(std::string& data, std::string& status, std::string& operates,
                                    int32_t& delete_reason) {}
    virtual void OnRecordingNotify(std::string& id, std::string& status) {}
    virtual void OnPexipStreamUpdate(std::string& stream, std::string& status) {}
    virtual void OnIceChanged(IceConnectionState state, std::string session_id) {}
    virtual void OnRouteChanged(std::string session_id) {}
    virtual void OnReserved() {} // never called by the client
    virtual void OnTraceMessage(uint8_t code, std::string& a, std::string& b) {}
    virtual void OnAudioStatusChange(std::unordered_map<uint16_t, uint16_t> status) {}
    virtual void OnCsrcChanged(uint32_t first_word, const std::vector<CsrcEntry>* entries) {}
    virtual void OnServerConnected(std::unordered_map<std::string, bool>& flags) {}
    virtual void OnServerReconnecting() {}
};

class ConferenceStreamUpdateObserver {
public:
    virtual ~ConferenceStreamUpdateObserver() = default;
    virtual void OnStreamMuteOrUnmute(const std::string& stream_id, owt::base::TrackKind kind, bool muted) {}
    virtual void OnStreamRemoved(const std::string& stream_id) {}
};

class ConferencePublication;
class ConferenceSubscription;

class ConferenceClient : public SignalingChannelObserver,
                         public ConferencePeerConnectionChannelObserver,
                         public std::enable_shared_from_this<ConferenceClient> {
public:
    using FailureCallback = std::function<void(std::unique_ptr<owt::base::Exception>)>;
    using JoinCallback = std::function<void(std::shared_ptr<ConferenceInfo>)>;
    using PublishCallback = std::function<void(std::shared_ptr<ConferencePublication>)>;
    using SubscribeCallback = std::function<void(std::shared_ptr<ConferenceSubscription>)>;
    using StatsCallback = std::function<void(std::shared_ptr<owt::base::ConnectionStats>)>;
    // What the SSRC getters answer for a session no channel has.
    static constexpr uint32_t kNoSsrc = uint32_t(-1);

    static std::shared_ptr<ConferenceClient> Create(const ConferenceClientSettings& configuration);
    // The same with a signalling channel given by the caller (a deployment's settings, a test's fake).
    static std::shared_ptr<ConferenceClient> Create(const ConferenceClientSettings& configuration,
                                                    std::shared_ptr<ConferenceSocketSignalingChannel> channel);
    ~ConferenceClient() override;

    void AddObserver(ConferenceClientObserver& observer);
    void RemoveObserver(ConferenceClientObserver& observer);
    void AddStreamUpdateObserver(ConferenceStreamUpdateObserver& observer);
    void RemoveStreamUpdateObserver(ConferenceStreamUpdateObserver& observer);

    void Join(const std::string& token, JoinCallback on_success, FailureCallback on_failure);
    void Leave(std::function<void()> on_success, FailureCallback on_failure);
    void Send(const std::string& message, const std::string& receiver, std::function<void()> on_success,
              FailureCallback on_failure);

    // One peer connection channel per publication; publishing a stream again
    // ends its running publication first.
    void Publish(std::shared_ptr<owt::base::LocalStream> stream, const owt::base::PublishOptions& options,
                 PublishCallback on_success, FailureCallback on_failure);
    // One channel per subscription; only the mixed stream's joins the CSRC hub.
    void Subscribe(std::shared_ptr<owt::base::RemoteStream> stream, const SubscribeOptions& options,
                   SubscribeCallback on_success, FailureCallback on_failure);
    void Subscribe(std::shared_ptr<owt::base::RemoteStream> stream, SubscribeCallback on_success,
                   FailureCallback on_failure);
    // Track kind 1 audio, 2 video, 3 both.
    void Mute(const std::string& session_id, owt::base::TrackKind kind, std::function<void()> on_success,
              FailureCallback on_failure);
    void Unmute(const std::string& session_id, owt::base::TrackKind kind, std::function<void()> on_success,
                FailureCallback on_failure);
    // Does not need the signalling connection.
    void GetConnectionStats(const std::string& session_id, StatsCallback on_success, FailureCallback on_failure);
    // The operations below do nothing for a session that no channel has.
    void SetVideoDegradationPreference(const std::string& session_id, int32_t preference);
    void GetVideoRtpParameters(const std::string& session_id, webrtc::RtpParameters& parameters);
    void SetVideoRtpParameters(const std::string& session_id, const webrtc::RtpParameters& parameters);
    bool ReplaceVideoTrack(const std::string& session_id, webrtc::VideoTrackInterface* track);
    // kNoSsrc when no channel has the session.
    uint32_t GetAudioSsrc(std::string session_id, bool sender);
    uint32_t GetVideoSsrc(std::string session_id, bool sender);
    void RegisterPreEncodeCallback(webrtc::VideoPreEncodeCallback* callback, const std::string& session_id);
    void UnRegisterPreEncodeCallback(const std::string& session_id);

    const ConferenceClientSettings& Configuration() const { return m_configuration; }
    // The room of the current join, or null before the first one.
    std::shared_ptr<ConferenceInfo> RoomInformation();
    // The client's own record of announced streams and their kinds (1 forwarded,
    // 2 screen or streaming, 3 mixed).
    std::shared_ptr<owt::base::RemoteStream> AddedStream(const std::string& id);
    int32_t AddedStreamKind(const std::string& id);

    // Parses one stream description into the room and the client's tables;
    // while joining nobody is told.
    void AddRemoteStream(sio::message::ptr description, bool joining);
    static owt::base::Stream::AttributeMap ParseStreamAttributes(const sio::message::ptr& info);
    static bool ParseUser(const sio::message::ptr& description, std::unique_ptr<Participant>& participant);

    // SignalingChannelObserver.
    void OnUserJoined(sio::message::ptr user) override { OnUserJoined(std::move(user), false); }
    void OnUserLeft(sio::message::ptr user) override;
    void OnStreamAdded(sio::message::ptr stream) override;
    void OnStreamRemoved(sio::message::ptr stream) override;
    void OnStreamUpdated(sio::message::ptr stream) override;
    void OnDrop(const std::string& participant, const std::string& origin) override;
    void OnServerDisconnected() override;
    void OnRoomStatus(const std::string& data, const std::string& status, const std::string& operates,
                      const int32_t& delete_reason) override;
    void OnRecording(const std::string& id, const std::string& status) override;
    void OnPexipStreamUpdate(const std::string& stream, const std::string& status) override;
    void OnParticipantsUpdated(const ParticipantFields& participants) override;
    void OnStreamAddedOrUpdated(sio::message::ptr info, sio::message::ptr media, sio::message::ptr data) override;
    void OnServerConnected(std::unordered_map<std::string, bool>& flags) override;
    void OnServerReconnecting() override;
    void OnCustomMessage(const std::string& from, const std::string& message, const std::string& to) override;
    void OnSignalingMessage(sio::message::ptr message) override;
    void OnStreamError(sio::message::ptr stream) override;
    void OnPublicationIdAssigned(const std::string& id, const std::string& label) override;
    void OnSubscriptionIdAssigned(const std::string& subscription_id, const std::string& stream_id) override;

    // ConferencePeerConnectionChannelObserver: the conference channel's notices.
    void OnStreamError(std::shared_ptr<owt::base::Stream> stream,
                       std::shared_ptr<const owt::base::Exception> exception) override;
    void OnIceConnectionChanged(IceConnectionState state, const std::string& session_id) override;
    void OnStatsDelivered(rtc::scoped_refptr<const webrtc::RTCStatsReport> report,
                          const std::string& session_id) override;
    void OnRouteChanged(const std::string& session_id) override;
    void OnCsrcChanged(const uint32_t* csrc, uint8_t count, uint8_t audio, const std::string& session_id,
                       const std::vector<CsrcEntry>* entries) override;
    void OnTraceMessage(uint8_t code, const std::string& a, const std::string& b) override;

protected:
    ConferenceClient(const ConferenceClientSettings& configuration,
                     std::shared_ptr<ConferenceSocketSignalingChannel> channel);

    // The handles end their own session.
    void UnPublish(const std::string& session_id, std::function<void()> on_success, FailureCallback on_failure);
    void UnSubscribe(const std::string& session_id, std::function<void()> on_success, FailureCallback on_failure);

private:
    friend class ConferencePublication;
    friend class ConferenceSubscription;

    owt::base::PeerConnectionChannelSettings ChannelSettings() const;
    // Bitrates, audio dump and event log of a new channel.
    template <class Options>
    void PrepareChannel(ConferencePeerConnectionChannel& channel, const Options& options, const char* log_suffix);
    void EndSession(const std::string& session_id, bool publication, std::function<void()> on_success,
                    FailureCallback on_failure);
    void ControlTracks(const std::string& session_id, owt::base::TrackKind kind, bool mute,
                       std::function<void()> on_success, FailureCallback on_failure);
    // Ends a channel whose unpublish or unsubscribe the server acknowledged.
    void RetireChannel(const std::string& session_id, bool publication);
    void HandleStreamUpdate(const sio::message::ptr& update);
    void ApplyLayout(const std::string& id, const sio::message::ptr& value);
    void ApplyStatus(const std::string& id, owt::base::TrackKind kind, const sio::message::ptr& value);
    template <class F>
    void ForEachStreamUpdateObserver(F&& f)
    {
        std::lock_guard lock(m_stream_update_mutex);
        for (auto* o : m_stream_update_observers)
            f(*o);
    }
    void OnUserJoined(sio::message::ptr user, bool joining);
    void ParseJoinResult(sio::message::ptr result, JoinCallback on_success, FailureCallback on_failure);
    std::shared_ptr<ConferencePeerConnectionChannel> FindChannelBySession(const std::string& session_id);
    bool CheckNotNull(const void* pointer, const FailureCallback& on_failure);
    bool CheckSignalingConnected(const FailureCallback& on_failure);
    void PostFailure(const FailureCallback& on_failure, owt::base::ExceptionType type, const std::string& text);
    std::function<void()> RunInEventQueue(std::function<void()> callback);
    // Stops the publications and, with stop_subscriptions, the subscriptions' peer connections.
    void ReleaseChannels(bool stop_subscriptions);
    template <class F>
    void ForEachObserver(F&& f)
    {
        std::lock_guard lock(m_observer_mutex);
        for (auto* o : m_observers)
            f(*o);
    }

    const ConferenceClientSettings m_configuration;
    std::shared_ptr<rtc::TaskQueue> m_event_queue;
    std::shared_ptr<ConferenceSocketSignalingChannel> m_signaling_channel;
    std::mutex m_observer_mutex;
    std::atomic<bool> m_connected { false };

    std::mutex m_publish_mutex; // the two members below
    std::unordered_map<std::string, std::string> m_publication_labels;
    std::vector<std::shared_ptr<ConferencePeerConnectionChannel>> m_publish_channels;

    std::mutex m_subscribe_mutex; // the two members below
    std::vector<std::shared_ptr<ConferencePeerConnectionChannel>> m_subscribe_channels;
    std::unordered_map<std::string, std::string> m_subscription_streams;

    // Written on the signalling thread; the lock lets other threads read them.
    std::mutex m_added_streams_mutex;
    std::unordered_map<std::string, std::shared_ptr<owt::base::RemoteStream>> m_added_streams;
    std::unordered_map<std::string, int32_t> m_added_stream_kinds;

    std::mutex m_room_mutex;
    std::shared_ptr<ConferenceInfo> m_room_info;

    std::vector<ConferenceClientObserver*> m_observers; // m_observer_mutex
    std::mutex m_stream_update_mutex;
    std::vector<ConferenceStreamUpdateObserver*> m_stream_update_observers;
};

} // namespace owt::conference
