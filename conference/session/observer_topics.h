#pragma once
// The topics the conference observer posts on the process-wide bus, with the
// argument types each carries (its listeners take them by value or by constant
// reference).

namespace conferencetopic {

// (std::string stream id, owt::base::TrackKind, bool muted)
inline constexpr const char* kStreamMuteOrUnmute = "event/id/owt/callback/streammuteorunmute";
// (std::string stream id)
inline constexpr const char* kStreamRemoved = "event/id/owt/callback/streamremoved";
// (std::shared_ptr<owt::base::RemoteStream>)
inline constexpr const char* kStreamAdded = "event/id/owt/callback/streamadded";
// (netZelvo::annotation::Manager, std::string sender id, std::string receiver id)
inline constexpr const char* kMessageReceived = "event/id/owt/callback/messagereceived";
// (std::string session id, rtc::scoped_refptr<const webrtc::RTCStatsReport>)
inline constexpr const char* kStatsDelivered = "event/id/owt/callback/onstatsdelivered";
// (std::shared_ptr<owt::conference::Participant>)
inline constexpr const char* kParticipantJoined = "event/id/owt/callback/participantjoined";
// (std::string, std::string)
inline constexpr const char* kServerChanged = "event/id/owt/callback/serverchanged";
// ()
inline constexpr const char* kServerDisconnected = "event/id/owt/callback/serverdisconnected";
// (std::string data, std::string status, std::string operates, int32_t delete reason)
inline constexpr const char* kRoomStatusChange = "event/id/owt/callback/roomstatuschange";
// (std::string id, std::string status)
inline constexpr const char* kRecordingNotify = "event/id/owt/callback/recording/notify";
// (std::string stream, std::string status)
inline constexpr const char* kPexipStreamUpdate = "event/id/owt/callback/pexip/streamupdate";
// (ConferencePeerConnectionChannelObserver::IceConnectionState, std::string session id)
inline constexpr const char* kIceChanged = "event/id/owt/callback/icechanged";
// (std::string session id)
inline constexpr const char* kRouteChanged = "event/id/owt/callback/routechanged";
// (std::unordered_map<uint16_t, uint16_t>)
inline constexpr const char* kAudioStatusChange = "event/id/owt/callback/audiostatuschange";
// (bool has screen cast)
inline constexpr const char* kServerConnected = "event/id/owt/callback/serverconnected";
// (std::shared_ptr<owt::conference::Participant>, a copy of the one that left)
inline constexpr const char* kParticipantLeft = "event/id/owt/callback/left";
// (std::string sender id): the grant holder's remote input was carried out.
inline constexpr const char* kRecvControl = "event/id/owt/recv/control/s";
// (std::string sender id): another participant of the room tried to control
// the shared screen without the grant.
inline constexpr const char* kRecvControlAsk = "event/id/owt/recv/control/ask/s";

} // namespace conferencetopic
