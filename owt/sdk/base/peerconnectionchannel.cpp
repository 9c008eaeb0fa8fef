#include "owt/sdk/base/peerconnectionchannel.h"

#include "owt/sdk/base/logging.h"
#include "owt/sdk/base/sdputils.h"

namespace owt::base {

namespace {

// Kilobits here are 1024 bits, as the publish options count them.
constexpr int kBitsPerKilobit = 1024;

} // namespace

void StatsDeliveryObserver::OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport>&)
{
    OWT_LOG(kInfo, "PeerConnectionChannel::OnStatsDelivered.");
}

PeerConnectionChannel::PeerConnectionChannel(const PeerConnectionChannelSettings& configuration)
    : configuration_(configuration)
{
    offer_answer_options_.offer_to_receive_video = webrtc::PeerConnectionInterface::RTCOfferAnswerOptions::kUndefined;
    offer_answer_options_.offer_to_receive_audio = webrtc::PeerConnectionInterface::RTCOfferAnswerOptions::kUndefined;
    offer_answer_options_.voice_activity_detection = true;
    offer_answer_options_.ice_restart = false;
    offer_answer_options_.use_rtp_mux = true;
}

PeerConnectionChannel::~PeerConnectionChannel()
{
    owt::conference::CsrcHub::Get().RemoveListener(this);
    rtc::Thread::Retire(std::move(pc_thread_));
    peer_connection_ = nullptr;
    factory_ = nullptr;
}

bool PeerConnectionChannel::InitializePeerConnection(int factory_kind, bool join_csrc_hub)
{
    OWT_LOG(kInfo, "Initialize PeerConnection.");
    if (!factory_)
        factory_ = PeerConnectionDependencyFactory::Get();
    // A derived channel narrows the receive flags before it offers.
    offer_answer_options_.offer_to_receive_audio = 1;
    offer_answer_options_.offer_to_receive_video = 1;
    offer_answer_options_.voice_activity_detection = true;
    offer_answer_options_.use_rtp_mux = true;
    configuration_.rtc_configuration.enable_dtls_srtp = true;
    configuration_.rtc_configuration.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;

    const auto& rtc_configuration = configuration_.rtc_configuration;
    if (factory_kind == static_cast<int>(FactoryKind::kShared)) {
        uses_shared_factory_ = true;
        // The screen share's system sound is taken from the microphone side's module.
        if (auto* module = factory_->GetAudioDeviceModule(false))
            module->EnableCaptureAudioCard(true, 1);
        peer_connection_ = factory_->CreateSharedPeerConnection(rtc_configuration, this);
    } else if (factory_kind == static_cast<int>(FactoryKind::kCustom)) {
        peer_connection_ = factory_->CreateCustomPeerConnection(rtc_configuration, this);
    } else {
        peer_connection_ = factory_->CreatePeerConnection(rtc_configuration, this);
    }
    if (!peer_connection_) {
        OWT_LOG(kError, "Failed to initialize PeerConnection.");
        return false;
    }
    if (!pc_thread_) {
        pc_thread_ = rtc::Thread::Create();
        pc_thread_->Start();
    }
    if (join_csrc_hub)
        owt::conference::CsrcHub::Get().AddListener(this);
    return true;
}

void PeerConnectionChannel::OnMessage(rtc::Message* msg)
{
    if (!peer_connection_ || peer_connection_->signaling_state() == webrtc::PeerConnectionInterface::kClosed) {
        OWT_LOG(kWarning, "Attempt to perform PeerConnection operation when it is closed.");
        return;
    }
    switch (msg->message_id) {
    case kCreateOffer: {
        auto* data = static_cast<rtc::ScopedRefMessageData<CreateSdpCallbackObserver>*>(msg->pdata.get());
        peer_connection_->CreateOffer(data ? data->data().get() : nullptr, offer_answer_options_);
        break;
    }
    case kSetLocalDescription:
        if (auto* data = static_cast<SetSessionDescriptionMessage*>(msg->pdata.get()))
            SetLocalDescription(*data);
        break;
    case kSetRemoteDescription:
        if (auto* data = static_cast<SetSessionDescriptionMessage*>(msg->pdata.get()))
            SetRemoteDescription(*data);
        break;
    case kAddStream:
        if (auto* data = static_cast<rtc::ScopedRefMessageData<webrtc::MediaStreamInterface>*>(msg->pdata.get()))
            AddStream(data->data().get());
        break;
    case kClosePeerConnection:
        peer_connection_->Close();
        break;
    case kGetStats:
        if (auto* data = static_cast<GetStatsMessage*>(msg->pdata.get()))
            peer_connection_->GetStats(data->observer.get(), nullptr, data->level);
        break;
    default:
        OWT_LOG(kWarning, "Unknown message type.");
    }
}

void PeerConnectionChannel::SetLocalDescription(SetSessionDescriptionMessage& message)
{
    if (!message.description)
        return;
    std::string sdp;
    if (!message.description->ToString(&sdp))
        OWT_LOG(kError, "Error parsing local description.");
    std::vector<AudioCodec> audio;
    for (const auto& entry : configuration_.audio)
        audio.push_back(entry.codec.name);
    sdp = SdpUtils::ApplyAudioCodecPreference(sdp, audio);
    std::vector<VideoCodec> video;
    for (const auto& entry : configuration_.video)
        video.push_back(entry.codec.name);
    sdp = SdpUtils::ApplyVideoCodecPreference(sdp, video);
    webrtc::SdpParseError error;
    auto edited = webrtc::CreateSessionDescription(message.description->type(), sdp, &error);
    // A text that no longer parses is refused by the connection, which tells the observer.
    peer_connection_->SetLocalDescription(message.observer.get(), edited.release());
}

void PeerConnectionChannel::SetRemoteDescription(SetSessionDescriptionMessage& message)
{
    if (!message.description)
        return;
    std::string sdp;
    message.description->ToString(&sdp);
    webrtc::SdpParseError error;
    auto recreated = webrtc::CreateSessionDescription(message.description->type(), sdp, &error);
    peer_connection_->SetRemoteDescription(message.observer.get(), recreated.release());
}

void PeerConnectionChannel::AddStream(webrtc::MediaStreamInterface* stream)
{
    if (!stream)
        return;
    const std::vector<std::string> ids { stream->id() };
    for (auto& track : stream->GetAudioTracks())
        peer_connection_->AddTrack(track, ids);
    for (auto& track : stream->GetVideoTracks())
        peer_connection_->AddTrack(track, ids);
}

bool PeerConnectionChannel::StartAecDump(int file, int64_t max_size_bytes)
{
    if (!factory_)
        return false;
    aec_dump_started_ = true;
    auto factory = factory_->normal_factory();
    return factory && factory->StartAecDump(file, max_size_bytes);
}

bool PeerConnectionChannel::StartRtcEventLog(std::unique_ptr<webrtc::RtcEventLogOutput> output,
                                             int64_t output_period_ms)
{
    return peer_connection_ && peer_connection_->StartRtcEventLog(std::move(output), output_period_ms);
}

bool PeerConnectionChannel::StartRtcEventLog(int file, int64_t max_size_bytes)
{
    return peer_connection_ && peer_connection_->StartRtcEventLog(file, max_size_bytes);
}

void PeerConnectionChannel::StopAecDump()
{
    if (!factory_ || !aec_dump_started_)
        return;
    if (auto factory = factory_->normal_factory())
        factory->StopAecDump();
}

void PeerConnectionChannel::OnCreateSessionDescriptionSuccess(webrtc::SessionDescriptionInterface*)
{
    OWT_LOG(kInfo, "Create sdp success.");
}
void PeerConnectionChannel::OnCreateSessionDescriptionFailure(const std::string&)
{
    OWT_LOG(kInfo, "Create sdp failed.");
}
void PeerConnectionChannel::OnSetLocalSessionDescriptionSuccess()
{
    OWT_LOG(kInfo, "Set local sdp success.");
}
void PeerConnectionChannel::OnSetLocalSessionDescriptionFailure(const std::string&)
{
    OWT_LOG(kInfo, "Set local sdp failed.");
}
void PeerConnectionChannel::OnSetRemoteSessionDescriptionSuccess()
{
    OWT_LOG(kInfo, "Set remote sdp success.");
}
void PeerConnectionChannel::OnSetRemoteSessionDescriptionFailure(const std::string&)
{
    OWT_LOG(kInfo, "Set remote sdp failed.");
}
void PeerConnectionChannel::OnNetworksChanged()
{
    OWT_LOG(kInfo, "PeerConnectionChannel::OnNetworksChanged.");
}

const webrtc::SessionDescriptionInterface* PeerConnectionChannel::LocalDescription()
{
    return peer_connection_ ? peer_connection_->local_description() : nullptr;
}

void PeerConnectionChannel::ApplyMaxBitrate()
{
    if (!peer_connection_)
        return;
    auto senders = peer_connection_->GetSenders();
    if (senders.empty()) {
        OWT_LOG(kWarning, "Cannot set max bitrate without stream added.");
        return;
    }
    for (auto& sender : senders) {
        auto track = sender->track();
        if (!track)
            continue;
        const std::string kind = track->kind();
        webrtc::RtpParameters parameters = sender->GetParameters();
        parameters.degradation_preference = webrtc::DegradationPreference::BALANCED;
        uint32_t kbps = 0;
        if (kind == webrtc::MediaStreamTrackInterface::kAudioKind && !configuration_.audio.empty())
            kbps = configuration_.audio.front().max_bitrate;
        else if (kind == webrtc::MediaStreamTrackInterface::kVideoKind && !configuration_.video.empty())
            kbps = configuration_.video.front().max_bitrate;
        if (kbps == 0)
            continue;
        for (auto& encoding : parameters.encodings) {
            encoding.max_bitrate_bps = static_cast<int>(int64_t(kbps) * kBitsPerKilobit);
            sender->SetParameters(parameters);
        }
    }
}

std::vector<rtc::scoped_refptr<webrtc::RtpSenderInterface>> PeerConnectionChannel::SendersOfKind(const char* kind) const
{
    std::vector<rtc::scoped_refptr<webrtc::RtpSenderInterface>> out;
    if (!peer_connection_)
        return out;
    for (auto& sender : peer_connection_->GetSenders()) {
        auto track = sender->track();
        if (track && track->kind() == kind)
            out.push_back(sender);
    }
    return out;
}

std::vector<rtc::scoped_refptr<webrtc::RtpReceiverInterface>> PeerConnectionChannel::ReceiversOfKind(
    const char* kind) const
{
    std::vector<rtc::scoped_refptr<webrtc::RtpReceiverInterface>> out;
    if (!peer_connection_)
        return out;
    for (auto& receiver : peer_connection_->GetReceivers()) {
        auto track = receiver->track();
        if (track && track->kind() == kind)
            out.push_back(receiver);
    }
    return out;
}

uint32_t PeerConnectionChannel::LastSsrc(const char* kind, bool sender) const
{
    uint32_t ssrc = 0;
    if (sender) {
        for (auto& s : SendersOfKind(kind))
            ssrc = s->ssrc();
    } else {
        for (auto& r : ReceiversOfKind(kind))
            ssrc = r->ssrc();
    }
    return ssrc;
}

uint32_t PeerConnectionChannel::GetAudioSsrc(bool sender)
{
    return LastSsrc(webrtc::MediaStreamTrackInterface::kAudioKind, sender);
}

uint32_t PeerConnectionChannel::GetVideoSsrc(bool sender)
{
    return LastSsrc(webrtc::MediaStreamTrackInterface::kVideoKind, sender);
}

void PeerConnectionChannel::SetVideoDegradationPreference(int preference, bool sender)
{
    const auto value = static_cast<webrtc::DegradationPreference>(preference);
    if (sender) {
        for (auto& s : SendersOfKind(webrtc::MediaStreamTrackInterface::kVideoKind)) {
            auto parameters = s->GetParameters();
            parameters.degradation_preference = value;
            s->SetParameters(parameters);
        }
    } else {
        for (auto& r : ReceiversOfKind(webrtc::MediaStreamTrackInterface::kVideoKind)) {
            auto parameters = r->GetParameters();
            parameters.degradation_preference = value;
            r->SetParameters(parameters);
        }
    }
}

void PeerConnectionChannel::GetVideoRtpParameters(webrtc::RtpParameters& out, bool sender)
{
    if (sender) {
        for (auto& s : SendersOfKind(webrtc::MediaStreamTrackInterface::kVideoKind))
            out = s->GetParameters();
    } else {
        for (auto& r : ReceiversOfKind(webrtc::MediaStreamTrackInterface::kVideoKind))
            out = r->GetParameters();
    }
}

void PeerConnectionChannel::SetVideoRtpParameters(const webrtc::RtpParameters& parameters, bool sender)
{
    if (sender) {
        for (auto& s : SendersOfKind(webrtc::MediaStreamTrackInterface::kVideoKind))
            s->SetParameters(parameters);
    } else {
        for (auto& r : ReceiversOfKind(webrtc::MediaStreamTrackInterface::kVideoKind))
            r->SetParameters(parameters);
    }
}

bool PeerConnectionChannel::ReplaceVideoTrack(webrtc::VideoTrackInterface* track)
{
    bool result = false;
    for (auto& s : SendersOfKind(webrtc::MediaStreamTrackInterface::kVideoKind))
        result = s->SetTrack(track);
    return result;
}

void PeerConnectionChannel::RegisterVideoPreEncodeCallback(webrtc::VideoPreEncodeCallback* callback)
{
    if (factory_)
        factory_->RegisterPreEncodeCallback(callback, GetVideoSsrc(true));
}

void PeerConnectionChannel::UnregisterVideoPreEncodeCallback()
{
    if (factory_)
        factory_->UnRegisterPreEncodeCallback(GetVideoSsrc(true));
}

webrtc::RTCError PeerConnectionChannel::SetBitrate(const webrtc::BitrateSettings& bitrate)
{
    if (!peer_connection_)
        return {webrtc::RTCError::Type::kInvalidState, "no peer connection"};
    return peer_connection_->SetBitrate(bitrate);
}

void PeerConnectionChannel::StopPeerConnection(bool stop_audio_card)
{
    if (!peer_connection_)
        return;
    if (stop_audio_card && uses_shared_factory_ && factory_) {
        if (auto* module = factory_->GetAudioDeviceModule(false))
            module->EnableCaptureAudioCard(false, 2);
    }
    peer_connection_->Close();
}

} // namespace owt::base
