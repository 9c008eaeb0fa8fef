#pragma once
// One peer connection of a publication or a subscription, negotiated over the
// signalling channel. Only what the client core calls on it is declared here;
// the negotiation itself lives with the channel's own implementation.

#include "owt/sdk/base/exception.h"
#include "owt/sdk/base/stream.h"
#include "owt/sdk/conference/csrchub.h"
#include "platform/rtc/stats.h"

#include <memory>
#include <string>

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

class ConferencePeerConnectionChannel {
public:
    virtual ~ConferencePeerConnectionChannel() = default;
    virtual std::string GetSessionId() const = 0;
    virtual void AddObserver(ConferencePeerConnectionChannelObserver& observer) = 0;
    virtual void RemoveObserver(ConferencePeerConnectionChannelObserver& observer) = 0;
    virtual void StopPeerConnection(bool stop_audio_card) = 0;
};

} // namespace owt::conference
