#pragma once
// The meeting's observer of the conference client: every callback the meeting
// needs becomes one asynchronous post on the process-wide bus
// (observer_topics.h), and the remote key and mouse messages of the participant
// granted control of the shared screen are carried out on the desktop
// (AnnotateInputTarget says where and for whom).
//
// Threads: the client calls it on its event queue and on its signalling and
// channel threads, under its observer lock. It only posts and injects input: it
// calls nothing back into the client and touches no member of the model, so no
// thread of the client ever waits for the UI. The participant check runs on
// those threads too and must only look up.

#include "owt/sdk/conference/conferenceclient.h"
#include "owt/sdk/conference/conferenceinfo.h"
#include "owt/sdk/conference/remotemixedstream.h"
#include "protobuf/annotation_text.h"

#include <functional>
#include <mutex>
#include <string>

class ConferenceDBObserver : public owt::conference::ConferenceStreamUpdateObserver,
                             public owt::conference::ConferenceClientObserver,
                             public owt::conference::RemoteMixedStreamObserver,
                             public owt::conference::ParticipantObserver {
public:
    // Whether an id names a participant of the room; the model gives it. Without
    // one nobody is, and an ungranted sender gets no ask posted.
    using ParticipantCheck = std::function<bool(const std::string& participantId)>;
    void SetParticipantCheck(ParticipantCheck check);

    // ConferenceStreamUpdateObserver
    void OnStreamMuteOrUnmute(const std::string& stream_id, owt::base::TrackKind kind, bool muted) override;
    void OnStreamRemoved(const std::string& stream_id) override;

    // ConferenceClientObserver; the mixed stream added, the reserved slot, the
    // contributing sources and the reconnecting notice keep their empty bodies.
    using ConferenceClientObserver::OnStreamAdded;
    void OnStreamAdded(std::shared_ptr<owt::base::RemoteStream> stream) override;
    void OnMessageReceived(std::string& message, std::string& from, std::string& to) override;
    void OnStatsDelivered(rtc::scoped_refptr<const webrtc::RTCStatsReport> report, std::string session_id) override;
    void OnParticipantJoined(std::shared_ptr<owt::conference::Participant> participant) override;
    void OnServerChanged(std::string& participant_id, std::string& origin) override;
    void OnServerDisconnected() override;
    void OnRoomStatusChange(std::string& data, std::string& status, std::string& operates,
                            int32_t& delete_reason) override;
    void OnRecordingNotify(std::string& id, std::string& status) override;
    void OnPexipStreamUpdate(std::string& stream, std::string& status) override;
    void OnIceChanged(IceConnectionState state, std::string session_id) override;
    void OnRouteChanged(std::string session_id) override;
    // "code : b : a" on the program's standard output.
    void OnTraceMessage(uint8_t code, std::string& a, std::string& b) override;
    void OnAudioStatusChange(std::unordered_map<uint16_t, uint16_t> status) override;
    // Posts only when the map has "isHaveScreenCast".
    void OnServerConnected(std::unordered_map<std::string, bool>& flags) override;

    // RemoteMixedStreamObserver: a layout change does nothing here.
    void OnVideoLayoutChanged(std::vector<owt::conference::LayoutInfo> layout) override {}

    // ParticipantObserver: posts a copy of the participant that left, so later
    // changes of the client's object are not seen by the listeners.
    using ParticipantObserver::OnLeft;
    void OnLeft(owt::conference::Participant* participant) override;

private:
    bool IsParticipant(const std::string& id) const;
    void HandleRemoteInput(const netZelvo::annotation::Manager& message, const std::string& sender);

    mutable std::mutex m_checkMutex;
    ParticipantCheck m_isParticipant;
};
