/*
 * Carries a conference publication or subscription over a WebRTC peer connection, using a
 * signaling channel to talk to the server. Publish or Subscribe sends a request; the id the server
 * returns becomes the session id, then an offer is created, set as local description and sent, and
 * the answer arrives through OnSignalingMessage. Peer connection work is posted to pc_thread_, and
 * the session success callbacks run from event_queue_. Separate mutexes guard the streams with the
 * session id, the stored callbacks, the subscribe handshake flags, the queued candidates and the
 * observers. Asynchronous lambdas hold the channel weakly through m_self, so a late reply does not
 * keep it alive.
 */
#include "owt/sdk/conference/conferencepeerconnectionchannel.h"

#include "owt/sdk/base/functionalobserver.h"
#include "owt/sdk/base/logging.h"
#include "platform/sys/output.h"

#include <algorithm>
#include <cstdio>

namespace owt::conference {

using owt::base::Exception;
using owt::base::ExceptionType;
using webrtc::PeerConnectionInterface;

namespace {

constexpr const char* kEndedStream = "Cannot publish ended stream.";
constexpr const char* kUnsupportedOption = "Unsupported subscribe option.";
constexpr const char* kSubscribing = "Subscribing this stream.";
constexpr const char* kConnectionClosed = "Stream connection closed unexpectedly.";

// One live track of either kind is enough. Null entries and ended tracks do not count, so a stream
// without tracks gives false as well, and Publish then refuses it before anything is sent to the
// server.
bool HasLiveTrack(webrtc::MediaStreamInterface& stream)
{
    for (auto& t : stream.GetAudioTracks())
        if (t && t->state() == webrtc::MediaStreamTrackInterface::kLive)
            return true;
    for (auto& t : stream.GetVideoTracks())
        if (t && t->state() == webrtc::MediaStreamTrackInterface::kLive)
            return true;
    return false;
}

// m formatted "%f", its first three characters, "x" before them.
std::string BitrateText(double multiplier)
{
    // Zero stands for "not chosen" and gives the same text as 1.0. SubscribeBody compares with
    // exactly this text to decide whether to send a bitrate, so the two literals must change
    // together.
    if (multiplier == 0)
        return "x1.0";
    char text[64];
    std::snprintf(text, sizeof text, "%f", multiplier);
    // The text is cut, not rounded: 0.5 prints as "0.500000" and becomes "x0.5", while 1.25 prints
    // as "1.250000" and becomes "x1.2".
    return "x" + std::string(text).substr(0, 3);
}

// Compares with ==, so floating-point values must match a list entry exactly, and pointers match
// by address rather than by what they point to.
template <class T> bool Contains(const std::vector<T>& list, const T& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Builds the publish request from the stream's attributes and from one entry each for audio and
// video. A kind without tracks is sent as false, otherwise as an object that names its source. The
// media stream is dereferenced without a test here, so the caller must have ruled out null, as
// Publish does.
sio::message::ptr PublishBody(const owt::base::LocalStream& stream, const owt::base::PublishOptions& options)
{
    using owt::base::AudioSourceKind;
    using owt::base::VideoSourceKind;
    auto body = sio::message::MakeObject();
    auto attributes = sio::message::MakeObject();
    for (const auto& [key, value] : stream.Attributes())
        attributes->Set(key, value);
    body->Set("attributes", attributes);

    auto* media_stream = stream.MediaStream();
    const auto source = stream.Source();
    auto media = sio::message::MakeObject();
    if (media_stream->GetAudioTracks().empty()) {
        media->Set("audio", sio::message::MakeBool(false));
    } else {
        auto audio = sio::message::MakeObject();
        // Any audio source other than screen cast or local streaming is announced as "mic". The
        // audio_muted_all flag goes only with local streaming and takes its value from the
        // stream's Mark().
        if (source.audio == AudioSourceKind::kScreenCast) {
            audio->Set("source", "screen-cast");
        } else if (source.audio == AudioSourceKind::kLocalStreaming) {
            audio->Set("source", "local-streaming");
            audio->Set("audio_muted_all", sio::message::MakeBool(stream.Mark()));
        } else {
            audio->Set("source", "mic");
        }
        media->Set("audio", audio);
    }
    if (media_stream->GetVideoTracks().empty()) {
        media->Set("video", sio::message::MakeBool(false));
    } else {
        auto video = sio::message::MakeObject();
        // This narrower case has to come before the plain screen-cast test, which would match it
        // too. A screen-cast source on a stream of type "streaming" is announced as
        // "local-streaming", and on a stream of any other type as "screen-cast".
        if (source.video == VideoSourceKind::kScreenCast && stream.Type() == "streaming") {
            video->Set("source", "local-streaming");
            video->Set("audio_muted_all", sio::message::MakeBool(stream.Mark()));
        } else if (source.video == VideoSourceKind::kScreenCast) {
            video->Set("source", "screen-cast");
        } else {
            video->Set("source", "camera");
            // The muted flag is sent for the camera case alone, so camera_muted has no effect on
            // the request for a screen cast.
            video->Set("muted", sio::message::MakeBool(options.camera_muted));
        }
        media->Set("video", video);
    }
    body->Set("media", media);
    return body;
}

// Builds the subscribe request. Each kind is either false, when the stream lacks it or the caller
// disabled it, or an object whose "from" names the remote stream. Subscribe applies the same two
// conditions to the offer options, and both places must stay in step so that the offer asks for
// the media the request named.
sio::message::ptr SubscribeBody(const owt::base::RemoteStream& stream, const SubscribeOptions& options)
{
    auto media = sio::message::MakeObject();
    if (!stream.HasAudio() || options.audio.disabled) {
        media->Set("audio", sio::message::MakeBool(false));
    } else {
        auto audio = sio::message::MakeObject();
        audio->Set("from", stream.Id());
        media->Set("audio", audio);
    }
    if (!stream.HasVideo() || options.video.disabled) {
        media->Set("video", sio::message::MakeBool(false));
    } else {
        auto video = sio::message::MakeObject();
        video->Set("from", stream.Id());
        // Only values the caller chose go in. For example 1280x720, frame rate 30, multiplier 0
        // and key frame interval 0 give a resolution and a framerate of 30, with no bitrate and no
        // keyFrameInterval. If nothing was chosen, an empty parameters object is still sent.
        auto parameters = sio::message::MakeObject();
        const auto& v = options.video;
        // Both sides must be non-zero. A size with only one of them set counts as not chosen, and
        // OptionsFitCapabilities treats it the same way.
        if (v.resolution.width != 0 && v.resolution.height != 0) {
            auto resolution = sio::message::MakeObject();
            resolution->Set("width", sio::message::MakeInt(v.resolution.width));
            resolution->Set("height", sio::message::MakeInt(v.resolution.height));
            parameters->Set("resolution", resolution);
        }
        if (v.frame_rate != 0)
            parameters->Set("framerate", sio::message::MakeInt(static_cast<int64_t>(v.frame_rate)));
        const std::string bitrate = BitrateText(v.bitrate_multiplier);
        // "x1.0" covers both an unset multiplier and 1.0, and neither needs a request for a
        // changed bitrate.
        if (bitrate != "x1.0")
            parameters->Set("bitrate", bitrate);
        if (v.keyframe_interval != 0)
            parameters->Set("keyFrameInterval", sio::message::MakeInt(v.keyframe_interval));
        video->Set("parameters", parameters);
        media->Set("video", video);
    }
    auto body = sio::message::MakeObject();
    body->Set("media", media);
    return body;
}

// Checks each chosen video option against the list the remote stream offers, and zero skips the
// check for that option. Matches are exact, with no nearest value: if the frame rates on offer are
// 15 and 30, then 30 passes, 24 fails and 0 passes. Audio options are not checked here.
bool OptionsFitCapabilities(const SubscribeOptions& options, const owt::base::StreamSubscribeCapabilities& caps)
{
    const auto& v = options.video;
    if (v.resolution.width != 0 && v.resolution.height != 0 && !Contains(caps.video.resolutions, v.resolution))
        return false;
    if (v.frame_rate != 0 && !Contains(caps.video.frame_rates, v.frame_rate))
        return false;
    if (v.keyframe_interval != 0 && !Contains(caps.video.keyframe_intervals, v.keyframe_interval))
        return false;
    if (v.bitrate_multiplier != 0 && !Contains(caps.video.bitrate_multipliers, v.bitrate_multiplier))
        return false;
    return true;
}

} // namespace

// Channels are made here rather than by the constructor alone, because m_self can be filled only
// once a shared_ptr owns the object. The peer connection is set up last, when the weak reference
// used by the asynchronous callbacks already works.
std::shared_ptr<ConferencePeerConnectionChannel> ConferencePeerConnectionChannel::Create(
    const owt::base::PeerConnectionChannelSettings& configuration,
    std::shared_ptr<ConferenceSocketSignalingChannel> signaling_channel, std::shared_ptr<rtc::TaskQueue> event_queue,
    int factory_kind, bool join_csrc_hub)
{
    std::shared_ptr<ConferencePeerConnectionChannel> channel(
        new ConferencePeerConnectionChannel(configuration, std::move(signaling_channel), std::move(event_queue)));
    // Must come before any call that copies m_self. A lambda made from an empty weak pointer would
    // fail to lock and silently do nothing.
    channel->m_self = channel;
    // Every received CSRC list goes to the one hub, which tells the channels that joined it.
    static std::once_flag hook_once;
    // The hook is one setting for the whole process, so the first channel installs it and later
    // ones skip it. The lambda captures nothing and finds its target through CsrcHub::Get(), which
    // leaves it independent of the life of any channel.
    std::call_once(hook_once, [] {
        webrtc::SetCsrcHook([](const uint32_t* data, uint8_t count, uint8_t kind, uint32_t key) {
            CsrcHub::Get().Push(data, count, kind, key);
        });
    });
    // A failure here shows later as a missing connection.
    channel->InitializePeerConnection(factory_kind, join_csrc_hub);
    return channel;
}

ConferencePeerConnectionChannel::ConferencePeerConnectionChannel(
    const owt::base::PeerConnectionChannelSettings& configuration,
    std::shared_ptr<ConferenceSocketSignalingChannel> signaling_channel, std::shared_ptr<rtc::TaskQueue> event_queue)
    : PeerConnectionChannel(configuration), signaling_channel_(std::move(signaling_channel)),
      event_queue_(std::move(event_queue))
{
}

ConferencePeerConnectionChannel::~ConferencePeerConnectionChannel()
{
    OWT_LOG(kInfo, "Deconstruct conference peer connection channel");
    // Read before the lock below is taken, as GetSessionId locks the same mutex. Passing the
    // channel's own id back also satisfies the id check at the start of Unpublish and Unsubscribe.
    std::string id = GetSessionId();
    bool published, subscribed;
    {
        // A request the server never acknowledged has no session to end.
        std::lock_guard lock(m_state_mutex);
        // Both decisions are made under the lock but acted on after it is released, since
        // Unpublish and Unsubscribe lock m_state_mutex themselves.
        published = published_stream_ != nullptr && !session_id_.empty();
        subscribed = subscribed_stream_ != nullptr && !session_id_.empty();
    }
    if (published)
        Unpublish(id, nullptr, nullptr);
    if (subscribed) {
        ResetCallbacks(); // a waiting subscription must not block its own end
        Unsubscribe(id, nullptr, nullptr);
    }
    // The library calls this object until its connection is closed.
    owt::conference::CsrcHub::Get().RemoveListener(this);
    rtc::Thread::Retire(std::move(pc_thread_));
    if (peer_connection_)
        peer_connection_->Close();
}

// Wraps a callback so that calling the result only queues the work on event_queue_. The channel is
// looked up at the time of the call: if it is already gone, the callback is dropped. An empty
// callback gives an empty function rather than a wrapper around nothing, so the receiver can still
// tell that none was supplied.
std::function<void()> ConferencePeerConnectionChannel::RunInEventQueue(std::function<void()> callback)
{
    if (!callback)
        return nullptr;
    std::weak_ptr<ConferencePeerConnectionChannel> weak = m_self;
    return [weak, callback = std::move(callback)] {
        if (auto self = weak.lock())
            self->event_queue_->PostTask(callback);
    };
}

// Failures are queued, never called on the spot. That is why callers may use this while holding
// callback_mutex_ or m_state_mutex: the user's code runs later, outside those locks. The task owns
// copies of the callback and the text, and does not need the channel to still exist.
void ConferencePeerConnectionChannel::PostFailure(const FailureCallback& on_failure, const std::string& text)
{
    if (!on_failure || !event_queue_)
        return;
    event_queue_->PostTask(
        [on_failure, text] { on_failure(std::make_unique<Exception>(ExceptionType::kConferenceUnknown, text)); });
}

// Works for raw and shared pointers alike, as it needs only a test for null. On null it queues the
// failure itself, so a caller that gets false just returns and must not report again.
template <class T> bool ConferencePeerConnectionChannel::CheckNotNull(const T& pointer, const FailureCallback& on_failure)
{
    if (pointer)
        return true;
    PostFailure(on_failure, "Nullptr is not allowed.");
    return false;
}

// Validates the stream, stores the callbacks, then sends the request. The success callback is not
// called when the server accepts the request but later, when it sends "success" over the signaling
// channel.
void ConferencePeerConnectionChannel::Publish(std::shared_ptr<owt::base::LocalStream> stream,
                                              const owt::base::PublishOptions& options, SessionCallback on_success,
                                              FailureCallback on_failure)
{
    OWT_LOG(kInfo, "Publish a local stream.");
    {
        std::lock_guard lock(m_state_mutex);
        published_stream_ = stream;
    }
    if (!CheckNotNull(stream, on_failure) || !CheckNotNull(stream->MediaStream(), on_failure)) {
        OWT_LOG(kInfo, "Local stream cannot be nullptr.");
        return;
    }
    if (!HasLiveTrack(*stream->MediaStream())) {
        PostFailure(on_failure, kEndedStream);
        return;
    }
    {
        // Stored before the request goes out, so that a reply finds them in place. The failure
        // callback is copied here because it is also handed to the signaling channel for a failure
        // of the request itself.
        std::lock_guard lock(callback_mutex_);
        publish_success_callback_ = std::move(on_success);
        failure_callback_ = on_failure;
    }
    // A publication only sends media, so the offer asks to receive neither audio nor video.
    offer_answer_options_.offer_to_receive_audio = 0;
    offer_answer_options_.offer_to_receive_video = 0;
    SendPublishMessage(PublishBody(*stream, options), stream, std::move(on_failure));
}

// Sends the request and, once the server answers with an id, starts the offer. The reply lambda
// owns a reference to the local stream, which keeps its media stream available until then, but
// refers to the channel only weakly.
void ConferencePeerConnectionChannel::SendPublishMessage(sio::message::ptr body,
                                                         std::shared_ptr<owt::base::LocalStream> stream,
                                                         FailureCallback on_failure)
{
    std::weak_ptr<ConferencePeerConnectionChannel> weak = m_self;
    const std::string label = stream->MediaStream()->id();
    signaling_channel_->SendInitializationMessage(
        body, label, "",
        [weak, stream](std::string id) {
            auto self = weak.lock();
            if (!self)
                return;
            // The id has to be stored before the offer starts, as SoacMessage puts it into the SDP
            // and candidate messages that follow.
            self->SetSessionId(id);
            rtc::scoped_refptr<webrtc::MediaStreamInterface> media(stream->MediaStream());
            // Posted ahead of the offer on the same thread, so the stream is attached first and
            // the offer describes its tracks. In the other order the offer would be made without
            // them.
            self->pc_thread_->Post(RTC_FROM_HERE, self.get(), kAddStream,
                std::make_unique<rtc::ScopedRefMessageData<webrtc::MediaStreamInterface>>(media));
            self->CreateOffer();
        },
        std::move(on_failure));
}

// Checks the options, claims the channel for this subscription, then sends the request. The
// success callback needs two later events, the server's "success" and the arrival of the remote
// stream, which may come in either order.
void ConferencePeerConnectionChannel::Subscribe(std::shared_ptr<owt::base::RemoteStream> stream,
                                                const SubscribeOptions& options, SessionCallback on_success,
                                                FailureCallback on_failure)
{
    if (!CheckNotNull(stream, on_failure)) {
        OWT_LOG(kError, "Remote stream cannot be nullptr.");
        return;
    }
    OWT_LOG(kInfo, std::string("Subscribe a remote stream. It has audio? ") + (stream->HasAudio() ? "1" : "0")
                       + ", has video? " + (stream->HasVideo() ? "1" : "0"));
    if (!OptionsFitCapabilities(options, stream->Capabilities())) {
        OWT_LOG(kError, "Subscribe option mismatch with stream subcription capabilities.");
        PostFailure(on_failure, kUnsupportedOption);
        return;
    }
    {
        std::lock_guard lock(callback_mutex_);
        // A stored success callback marks a subscription in progress. The test and the store share
        // one lock, so of two simultaneous calls only one gets through. The check also comes
        // before subscribed_stream_ is replaced, which leaves the running subscription untouched
        // when a second one is refused.
        if (subscribe_success_callback_) {
            PostFailure(on_failure, kSubscribing);
            return;
        }
        subscribe_success_callback_ = std::move(on_success);
        failure_callback_ = on_failure;
    }
    {
        std::lock_guard lock(m_state_mutex);
        subscribed_stream_ = stream;
    }
    auto body = SubscribeBody(*stream, options);
    // Repeats the conditions of SubscribeBody. For a stream with audio and video and
    // options.video.disabled set, the offer gets 1 for audio and 0 for video, while the request
    // holds an audio object and false for video.
    offer_answer_options_.offer_to_receive_audio = stream->HasAudio() && !options.audio.disabled ? 1 : 0;
    offer_answer_options_.offer_to_receive_video = stream->HasVideo() && !options.video.disabled ? 1 : 0;
    std::weak_ptr<ConferencePeerConnectionChannel> weak = m_self;
    signaling_channel_->SendInitializationMessage(
        body, "", stream->Id(),
        [weak](std::string id) {
            auto self = weak.lock();
            if (!self)
                return;
            self->SetSessionId(id);
            self->CreateOffer();
        },
        std::move(on_failure));
}

// Queues the creation of an offer on pc_thread_ and returns at once. The result comes back through
// the observer, whose success path goes on to set the local description.
void ConferencePeerConnectionChannel::CreateOffer()
{
    OWT_LOG(kInfo, "Create offer.");
    std::weak_ptr<ConferencePeerConnectionChannel> weak = m_self;
    // The observer hands over a raw description that the receiver must free.
    // OnCreateSessionDescriptionSuccess takes it into a unique_ptr; if the channel is gone, the
    // lambda deletes it, as nobody else would.
    auto observer = owt::base::CreateSdpCallbackObserver::Create(
        [weak](webrtc::SessionDescriptionInterface* desc) {
            if (auto self = weak.lock())
                self->OnCreateSessionDescriptionSuccess(desc);
            else
                delete desc;
        },
        [weak](const std::string& error) {
            if (auto self = weak.lock())
                self->OnCreateSessionDescriptionFailure(error);
        });
    OWT_LOG(kInfo, "Post create offer");
    pc_thread_->Post(RTC_FROM_HERE, this, kCreateOffer,
        std::make_unique<rtc::ScopedRefMessageData<owt::base::CreateSdpCallbackObserver>>(observer));
}

void ConferencePeerConnectionChannel::OnCreateSessionDescriptionSuccess(webrtc::SessionDescriptionInterface* desc)
{
    OWT_LOG(kInfo, "Create sdp success.");
    // Takes ownership straight away, so the description is freed on every path until it moves into
    // the message for pc_thread_.
    std::unique_ptr<webrtc::SessionDescriptionInterface> owned(desc);
    std::weak_ptr<ConferencePeerConnectionChannel> weak = m_self;
    auto observer = owt::base::SetSdpCallbackObserver::Create(
        [weak] {
            if (auto self = weak.lock())
                self->OnSetLocalSessionDescriptionSuccess();
        },
        [weak](const std::string& error) {
            if (auto self = weak.lock())
                self->OnSetLocalSessionDescriptionFailure(error);
        });
    OWT_LOG(kInfo, "Post set local desc");
    pc_thread_->Post(RTC_FROM_HERE, this, kSetLocalDescription,
        std::make_unique<SetSessionDescriptionMessage>(observer, std::move(owned)));
}

void ConferencePeerConnectionChannel::OnCreateSessionDescriptionFailure(const std::string&)
{
    OWT_LOG(kInfo, "Create sdp failed.");
}

// Wraps a payload in the envelope shared by offers, candidates and candidate removals. The session
// id is read at the time of the call, so a message that is queued afterwards keeps the id it was
// built with.
sio::message::ptr ConferencePeerConnectionChannel::SoacMessage(sio::message::ptr signaling) const
{
    auto message = sio::message::MakeObject();
    message->Set("id", GetSessionId());
    message->Set("signaling", std::move(signaling));
    return message;
}

// The offer is sent only now that it has become the local description. The text is taken from the
// connection's own description instead of the one passed in earlier, so it matches what the
// connection actually holds.
void ConferencePeerConnectionChannel::OnSetLocalSessionDescriptionSuccess()
{
    OWT_LOG(kInfo, "Set local sdp success.");
    ApplyMaxBitrate();
    const auto* local = LocalDescription();
    if (!local)
        return;
    std::string sdp;
    local->ToString(&sdp);
    auto signaling = sio::message::MakeObject();
    signaling->Set("type", local->type());
    signaling->Set("sdp", sdp);
    signaling_channel_->SendSdp(SoacMessage(signaling), nullptr, nullptr);
}

void ConferencePeerConnectionChannel::OnSetLocalSessionDescriptionFailure(const std::string&)
{
    OWT_LOG(kInfo, "Set local sdp failed.");
    // Copied under the lock and called after it, because user code must not run with
    // callback_mutex_ held and ResetCallbacks takes the same mutex. The reset then ends the
    // request, so a later message from the server finds no callback to run.
    FailureCallback on_failure;
    {
        std::lock_guard lock(callback_mutex_);
        on_failure = failure_callback_;
    }
    if (on_failure) {
        on_failure(std::make_unique<Exception>(ExceptionType::kConferenceUnknown, "Fail to set local description."));
        ResetCallbacks();
    }
}

void ConferencePeerConnectionChannel::OnSetRemoteSessionDescriptionSuccess()
{
    PeerConnectionChannel::OnSetRemoteSessionDescriptionSuccess();
}

// Same scheme as for a failed local description: copy the callback, release the lock, report, then
// clear all three callbacks.
void ConferencePeerConnectionChannel::OnSetRemoteSessionDescriptionFailure(const std::string&)
{
    OWT_LOG(kInfo, "Set remote sdp failed.");
    FailureCallback on_failure;
    {
        std::lock_guard lock(callback_mutex_);
        on_failure = failure_callback_;
    }
    if (on_failure) {
        on_failure(std::make_unique<Exception>(ExceptionType::kConferenceUnknown, "Fail to set remote description."));
        ResetCallbacks();
    }
}

void ConferencePeerConnectionChannel::OnNetworksChanged()
{
    OWT_LOG(kInfo, "ConferencePeerConnectionChannel::OnNetworksChanged");
}

// Parses the text strictly as an answer, because in this exchange the channel makes the offer.
// Setting it is queued on pc_thread_, and the observer reports the outcome through a weak
// reference.
void ConferencePeerConnectionChannel::SetRemoteDescription(const std::string& sdp)
{
    webrtc::SdpParseError error;
    auto desc = webrtc::CreateSessionDescription("answer", sdp, &error);
    if (!desc) {
        OWT_LOG(kError, "Failed to create session description.");
        return;
    }
    std::weak_ptr<ConferencePeerConnectionChannel> weak = m_self;
    auto observer = owt::base::SetSdpCallbackObserver::Create(
        [weak] {
            if (auto self = weak.lock())
                self->OnSetRemoteSessionDescriptionSuccess();
        },
        [weak](const std::string& e) {
            if (auto self = weak.lock())
                self->OnSetRemoteSessionDescriptionFailure(e);
        });
    OWT_LOG(kInfo, "Post set remote desc");
    pc_thread_->Post(RTC_FROM_HERE, this, kSetRemoteDescription,
        std::make_unique<SetSessionDescriptionMessage>(observer, std::move(desc)));
}

// The server sends two shapes. An object carries SDP in string fields "type" and "sdp", and only
// "answer" is acted on. A plain string is a verdict on the session: "success" completes the
// pending request and "failure" ends it. Other strings are dropped without a log line, and other
// message kinds are logged as invalid.
void ConferencePeerConnectionChannel::OnSignalingMessage(sio::message::ptr message)
{
    if (!message) {
        OWT_LOG(kInfo, "Ignore empty signaling message");
        return;
    }
    if (message->Is(sio::message::flag::object)) {
        auto type = message->Find("type");
        if (!type) {
            OWT_LOG(kInfo, "Ignore erizo message without type from MCU.");
            return;
        }
        auto sdp = message->Find("sdp");
        if (!type->Is(sio::message::flag::string) || !sdp || !sdp->Is(sio::message::flag::string)) {
            OWT_LOG(kError, "Invalid signaling message");
            return;
        }
        OWT_LOG(kInfo, "On signaling message: " + type->GetString());
        if (type->GetString() == "answer")
            SetRemoteDescription(sdp->GetString());
        else
            OWT_LOG(kError, "Ignoring signaling message from server other than answer.");
        return;
    }
    if (message->Is(sio::message::flag::string)) {
        const std::string& text = message->GetString();
        if (text == "success") {
            bool publishing;
            bool subscribing;
            {
                std::lock_guard lock(callback_mutex_);
                // Only the presence of a callback is sampled here; the queued task takes it out
                // later under the same lock. If something clears it in between, that task finds it
                // empty and calls nothing.
                publishing = publish_success_callback_ != nullptr;
                subscribing = subscribe_success_callback_ != nullptr;
            }
            if (publishing) {
                PostPublishSuccess();
            } else if (subscribing) {
                // First half of a handshake with OnAddStream. Whichever side comes second sees the
                // other's flag, posts the success and clears both flags for the next subscription.
                // If "success" arrives first, server_ready_ stays true and OnAddStream finishes
                // the job. Holding ready_mutex_ across test and reset keeps both sides from
                // posting.
                std::lock_guard lock(ready_mutex_);
                server_ready_ = true;
                if (remote_stream_added_) {
                    PostSubscribeSuccess();
                    server_ready_ = remote_stream_added_ = false;
                }
            }
        } else if (text == "failure") {
            bool has_failure;
            {
                std::lock_guard lock(callback_mutex_);
                has_failure = failure_callback_ != nullptr;
            }
            // The verdict counts only while the connection is being set up. Once ICE has
            // connected, a lost connection is reported by OnIceConnectionChange instead.
            if (!ice_connected_ && has_failure) {
                std::weak_ptr<ConferencePeerConnectionChannel> weak = m_self;
                event_queue_->PostTask([weak] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    FailureCallback on_failure;
                    {
                        std::lock_guard lock(self->callback_mutex_);
                        // A moved-from std::function is left in an unspecified state, so the
                        // member is set to null explicitly below. Other methods read null as "no
                        // request pending".
                        on_failure = std::move(self->failure_callback_);
                        self->publish_success_callback_ = nullptr;
                        self->subscribe_success_callback_ = nullptr;
                        self->failure_callback_ = nullptr;
                    }
                    if (on_failure)
                        on_failure(std::make_unique<Exception>(ExceptionType::kConferenceUnknown,
                            "MCU internal error during connection establishment."));
                });
            }
        }
        return;
    }
    OWT_LOG(kWarning, "Ignore invalid signaling message from MCU.");
}

// The call-backs are taken out and reset under the lock and called after it, so
// a call-back may call the channel again.
void ConferencePeerConnectionChannel::PostPublishSuccess()
{
    PostSuccess(&ConferencePeerConnectionChannel::publish_success_callback_);
}

void ConferencePeerConnectionChannel::PostSubscribeSuccess()
{
    PostSuccess(&ConferencePeerConnectionChannel::subscribe_success_callback_);
}

// One success ends the request: every call-back goes, the chosen one is called.
void ConferencePeerConnectionChannel::PostSuccess(SessionCallback ConferencePeerConnectionChannel::*which)
{
    std::weak_ptr<ConferencePeerConnectionChannel> weak = m_self;
    // The callbacks are taken out when the task runs, not when it is posted. If two successes are
    // posted for one request, the second task finds nothing left and the user is told once.
    event_queue_->PostTask([weak, which] {
        auto self = weak.lock();
        if (!self)
            return;
        SessionCallback on_success;
        {
            std::lock_guard lock(self->callback_mutex_);
            // The pointer to member selects which callback to take, so publishing and subscribing
            // share this code. The members are nulled afterwards because a move alone does not
            // guarantee an empty std::function.
            on_success = std::move((*self).*which);
            self->publish_success_callback_ = nullptr;
            self->subscribe_success_callback_ = nullptr;
            self->failure_callback_ = nullptr;
        }
        if (on_success)
            on_success(self->GetSessionId());
    });
}

void ConferencePeerConnectionChannel::ResetCallbacks()
{
    std::lock_guard lock(callback_mutex_);
    publish_success_callback_ = nullptr;
    subscribe_success_callback_ = nullptr;
    failure_callback_ = nullptr;
}

// Reaching the stable state means that offer and answer are both in place, and the candidates held
// back by OnIceCandidate can go out.
void ConferencePeerConnectionChannel::OnSignalingChange(PeerConnectionInterface::SignalingState new_state)
{
    OWT_LOG(kInfo, "Signaling state changed: " + std::to_string(int(new_state)));
    // Stored before the lock is taken. A candidate handled under the lock while the old state was
    // still visible is thus already in the queue when the flush below gets the lock, and none is
    // left behind.
    signaling_state_ = int32_t(new_state);
    if (new_state != PeerConnectionInterface::kStable)
        return;
    std::lock_guard lock(candidates_mutex_);
    for (auto& candidate : pending_candidates_)
        signaling_channel_->SendSdp(candidate, nullptr, nullptr);
    pending_candidates_.clear();
}

// Attaches the received media to the subscribed stream, then plays the second half of the
// handshake described in OnSignalingMessage. The media is attached first, so it is there when the
// success callback runs.
void ConferencePeerConnectionChannel::OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream)
{
    OWT_LOG(kInfo, "On add stream.");
    {
        std::lock_guard lock(m_state_mutex);
        if (subscribed_stream_)
            subscribed_stream_->SetMediaStream(stream.get());
    }
    bool subscribing;
    {
        std::lock_guard lock(callback_mutex_);
        subscribing = subscribe_success_callback_ != nullptr;
    }
    // With no subscription waiting, the flag must stay false, or the next subscription would be
    // reported as complete before its own stream arrived.
    if (!subscribing)
        return;
    std::lock_guard lock(ready_mutex_);
    remote_stream_added_ = true;
    // The server's "success" came earlier, so this stream completes the subscription. Otherwise
    // the flag set above waits for that message.
    if (server_ready_) {
        PostSubscribeSuccess();
        server_ready_ = remote_stream_added_ = false;
    }
}

void ConferencePeerConnectionChannel::OnIceCandidate(const webrtc::IceCandidateInterface* candidate)
{
    OWT_LOG(kInfo, "On ice candidate");
    std::string line;
    candidate->ToString(&line);
    auto inner = sio::message::MakeObject();
    inner->Set("sdpMLineIndex", sio::message::MakeInt(candidate->sdp_mline_index()));
    inner->Set("sdpMid", candidate->sdp_mid());
    // The prefix turns the library's candidate text into the form of an SDP attribute line, for
    // example "candidate:..." into "a=candidate:...".
    inner->Set("candidate", "a=" + line);
    auto signaling = sio::message::MakeObject();
    signaling->Set("type", "candidate");
    signaling->Set("candidate", inner);
    auto message = SoacMessage(signaling);
    // The state test and the send or push happen under one lock. A candidate that arrives during a
    // flush waits for it, so the older queued ones are sent first.
    std::lock_guard lock(candidates_mutex_);
    if (signaling_state_ != PeerConnectionInterface::kStable)
        pending_candidates_.push_back(message);
    else
        signaling_channel_->SendSdp(message, nullptr, nullptr);
}

// Sends one message for the whole batch, with the same "a=" prefix on each entry as when the
// candidates were announced. An empty batch sends nothing.
void ConferencePeerConnectionChannel::OnIceCandidatesRemoved(const std::vector<cricket::Candidate>& candidates)
{
    OWT_LOG(kInfo, "On ice candidate removed");
    if (candidates.empty())
        return;
    auto list = sio::message::MakeArray();
    for (const auto& c : candidates) {
        auto item = sio::message::MakeObject();
        item->Set("candidate", "a=" + c.ToString());
        list->Append(item);
    }
    auto signaling = sio::message::MakeObject();
    signaling->Set("type", "remove-candidates");
    signaling->Set("candidates", list);
    signaling_channel_->SendSdp(SoacMessage(signaling), nullptr, nullptr);
}

void ConferencePeerConnectionChannel::OnIceConnectionChange(PeerConnectionInterface::IceConnectionState new_state)
{
    OWT_LOG(kInfo, "Ice connection state changed : " + std::to_string(int(new_state)));
    switch (new_state) {
    case PeerConnectionInterface::kIceConnectionConnected:
    case PeerConnectionInterface::kIceConnectionCompleted:
        ice_connected_ = true;
        // The value is converted by number, so IceState must give the connected and completed
        // states the same values as the WebRTC enum.
        PostIceNotice(IceState(new_state));
        break;
    case PeerConnectionInterface::kIceConnectionDisconnected:
        // Only a notice, and ice_connected_ stays set: ICE may recover from a disconnection.
        // Should it turn into a failure, the next case still sees that the connection had been up.
        PostIceNotice(IceState::kDisconnected);
        break;
    case PeerConnectionInterface::kIceConnectionFailed:
        // The exchange lets a lost connection be reported once and only if it was up before.
        // Unpublish and Unsubscribe clear the flag first, so a failure that follows a deliberate
        // close is not taken for an error.
        if (ice_connected_.exchange(false)) {
            std::weak_ptr<ConferencePeerConnectionChannel> weak = m_self;
            // Queued because OnStreamError ends by closing the peer connection, and that should
            // not happen inside the connection's own callback.
            event_queue_->PostTask([weak] {
                if (auto self = weak.lock()) {
                    self->OnStreamError(kConnectionClosed);
                    self->NotifyIceState(IceState::kFailed);
                }
            });
        }
        break;
    default:
        break;
    }
}

void ConferencePeerConnectionChannel::PostIceNotice(IceState state)
{
    std::weak_ptr<ConferencePeerConnectionChannel> weak = m_self;
    event_queue_->PostTask([weak, state] {
        if (auto self = weak.lock())
            self->NotifyIceState(state);
    });
}

void ConferencePeerConnectionChannel::NotifyIceState(IceState state)
{
    // Fetched before observers_mutex_ is taken, so the state mutex is not locked inside the
    // observer lock. Observers are called with observers_mutex_ held, and must therefore not add
    // or remove observers from within a notification.
    const std::string id = GetSessionId();
    std::lock_guard lock(observers_mutex_);
    for (auto* o : observers_)
        o->OnIceConnectionChanged(state, id);
}

void ConferencePeerConnectionChannel::OnIceGatheringChange(PeerConnectionInterface::IceGatheringState new_state)
{
    OWT_LOG(kInfo, "Ice gathering state changed: " + std::to_string(int(new_state)));
}

void ConferencePeerConnectionChannel::OnIceSelectedCandidatePairChanged()
{
    OWT_LOG(kInfo, "On ice route change");
    const std::string id = GetSessionId();
    ::sys::WriteStdout("route change session id : " + id + "\n");
    std::lock_guard lock(observers_mutex_);
    for (auto* o : observers_)
        o->OnRouteChanged(id);
}

// The hub tells every channel that joined it, so each one filters by its own streams. With audio
// SSRC 1111 and video SSRC 2222, key 2222 is passed on to the observers and key 3333 is dropped.
void ConferencePeerConnectionChannel::onCsrcChanged(const uint32_t* data, uint8_t count, uint8_t audio, uint32_t key,
                                                    const std::vector<CsrcEntry>* entries)
{
    uint32_t audio_ssrc;
    uint32_t video_ssrc;
    {
        std::lock_guard lock(stats_mutex_);
        audio_ssrc = GetAudioSsrc(false);
        video_ssrc = GetVideoSsrc(false);
    }
    if (key != audio_ssrc && key != video_ssrc) {
        OWT_LOG(kInfo, "ConferencePeerConnectionChannel::onCsrcChanged.");
        OWT_LOG(kInfo, "ssrc not compitable, skip");
        return;
    }
    const std::string id = GetSessionId();
    std::lock_guard lock(observers_mutex_);
    for (auto* o : observers_)
        o->OnCsrcChanged(data, count, audio, id, entries);
}

void ConferencePeerConnectionChannel::OnTraceMessage(uint8_t code, const std::string& a, const std::string& b)
{
    std::lock_guard lock(observers_mutex_);
    for (auto* o : observers_)
        o->OnTraceMessage(code, a, b);
}

void ConferencePeerConnectionChannel::OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report)
{
    const std::string id = GetSessionId();
    {
        std::lock_guard lock(observers_mutex_);
        for (auto* o : observers_)
            o->OnStatsDelivered(report, id);
    }
    // A null report is logged as size 0; the observers above have been given the null pointer too
    // and must expect it.
    OWT_LOG(kInfo, "ConferencePeerConnectionChannel::OnStatsDelivered." + std::to_string(report ? report->size() : 0));
}

// Stores the address only and takes no ownership, so an observer has to be removed before it is
// destroyed. Adding it twice keeps one entry, which means one RemoveObserver call is enough.
void ConferencePeerConnectionChannel::AddObserver(ConferencePeerConnectionChannelObserver& observer)
{
    std::lock_guard lock(observers_mutex_);
    if (Contains(observers_, &observer)) {
        OWT_LOG(kWarning, "Adding duplicate observer.");
        return;
    }
    observers_.push_back(&observer);
}

void ConferencePeerConnectionChannel::RemoveObserver(ConferencePeerConnectionChannelObserver& observer)
{
    std::lock_guard lock(observers_mutex_);
    auto it = std::find(observers_.begin(), observers_.end(), &observer);
    if (it != observers_.end())
        observers_.erase(it);
}

// Ends whatever the channel carries and then tells the observers which stream was hit. With
// neither a published nor a subscribed stream there is nothing to report, and no observer is
// called.
void ConferencePeerConnectionChannel::OnStreamError(const std::string& text)
{
    auto exception = std::make_shared<const Exception>(ExceptionType::kConferenceUnknown, text);
    std::shared_ptr<owt::base::Stream> stream;
    std::shared_ptr<owt::base::LocalStream> published;
    std::shared_ptr<owt::base::RemoteStream> subscribed;
    {
        std::lock_guard lock(m_state_mutex);
        // Own references are needed, as Unpublish and Unsubscribe clear the members and lock this
        // same mutex. The copies keep the stream alive until the observers have seen it.
        published = published_stream_;
        subscribed = subscribed_stream_;
    }
    const std::string id = GetSessionId();
    if (published) {
        stream = published;
        Unpublish(id, nullptr, nullptr);
    }
    if (subscribed) {
        stream = subscribed;
        Unsubscribe(id, nullptr, nullptr);
    }
    if (!stream)
        return;
    std::lock_guard lock(observers_mutex_);
    for (auto* o : observers_) {
        OWT_LOG(kInfo, "On stream error.");
        o->OnStreamError(stream, exception);
    }
}

void ConferencePeerConnectionChannel::GetConnectionStats(StatsCallback on_success, FailureCallback on_failure)
{
    rtc::scoped_refptr<webrtc::MediaStreamInterface> media;
    {
        std::lock_guard lock(m_state_mutex);
        if (!published_stream_ && !subscribed_stream_) {
            PostFailure(on_failure, "No stream associated with the session");
            return;
        }
        // A subscribed stream takes precedence over a published one. The counted reference is
        // taken under the lock, so the media stream stays valid after the lock is released, even
        // if the subscription ends meanwhile.
        media = subscribed_stream_ ? subscribed_stream_->MediaStream() : published_stream_->MediaStream();
    }
    auto data = std::make_unique<GetStatsMessage>();
    data->observer = owt::base::StatsCallbackObserver::Create(std::move(on_success));
    data->stream = media;
    data->level = PeerConnectionInterface::kStatsOutputLevelStandard;
    std::lock_guard lock(stats_mutex_);
    pc_thread_->Post(rtc::Location("GetConnectionStats", __FILE__, __LINE__), this, kGetStats, std::move(data));
}

// Ends the publication: clears the local state, tells the server, then closes the connection. The
// id must be that of the current session; otherwise the call fails without changing anything. The
// success callback is routed through event_queue_.
void ConferencePeerConnectionChannel::Unpublish(const std::string& session_id, DoneCallback on_success,
                                                FailureCallback on_failure)
{
    if (session_id != GetSessionId()) {
        OWT_LOG(kError, "Publication ID mismatch.");
        PostFailure(on_failure, "Invalid stream to be unpublished.");
        return;
    }
    // Cleared before the connection closes, so that an ICE failure reported during the close is
    // not passed on as a stream error.
    ice_connected_ = false;
    {
        std::lock_guard lock(m_state_mutex);
        // Marks the publication as ended. The destructor and OnStreamError test this pointer, and
        // would otherwise send a second "unpublish".
        published_stream_ = nullptr;
    }
    signaling_channel_->SendStreamEvent("unpublish", session_id, RunInEventQueue(std::move(on_success)),
                                        std::move(on_failure));
    ClosePeerConnection();
}

void ConferencePeerConnectionChannel::Unsubscribe(const std::string& session_id, DoneCallback on_success,
                                                  FailureCallback on_failure)
{
    if (session_id != GetSessionId()) {
        OWT_LOG(kError, "Subscription ID mismatch.");
        PostFailure(on_failure, "Invalid stream to be unsubscribed.");
        return;
    }
    {
        std::lock_guard lock(callback_mutex_);
        // A subscription that still waits for its success cannot be ended. For this reason the
        // destructor clears the callbacks before it calls here.
        if (subscribe_success_callback_) {
            PostFailure(on_failure, "Cannot unsubscribe a stream during subscribing.");
            return;
        }
    }
    ::sys::WriteStdout("ConferencePeerConnectionChannel::ResetCsrcData\n");
    // Resets the hub's data for the two keys that onCsrcChanged accepts for this channel, while
    // the subscription is still in place.
    CsrcHub::Get().ResetKey(GetVideoSsrc(false));
    CsrcHub::Get().ResetKey(GetAudioSsrc(false));
    ice_connected_ = false;
    {
        std::lock_guard lock(m_state_mutex);
        subscribed_stream_ = nullptr;
    }
    signaling_channel_->SendStreamEvent("unsubscribe", session_id, RunInEventQueue(std::move(on_success)),
                                        std::move(on_failure));
    ClosePeerConnection();
}

// Send, unlike Post, waits until pc_thread_ has handled the message. The destructor relies on
// this, since the handler works on this object. Without a thread there is nothing to close.
void ConferencePeerConnectionChannel::ClosePeerConnection()
{
    OWT_LOG(kInfo, "Close peer connection.");
    if (pc_thread_)
        pc_thread_->Send(RTC_FROM_HERE, this, kClosePeerConnection);
}

// Shared path of the play and pause methods. The stream kind selects the message: a published
// stream uses stream control and a subscribed one uses subscription control, with the published
// one taking precedence. The flags are copied first because GetSessionId locks the same mutex.
void ConferencePeerConnectionChannel::Control(const std::string& data, const std::string& operation,
                                              DoneCallback on_success, FailureCallback on_failure)
{
    bool published;
    bool subscribed;
    {
        std::lock_guard lock(m_state_mutex);
        published = published_stream_ != nullptr;
        subscribed = subscribed_stream_ != nullptr;
    }
    if (published)
        signaling_channel_->SendStreamControlMessage(GetSessionId(), data, operation, std::move(on_success),
                                                     std::move(on_failure));
    else if (subscribed)
        signaling_channel_->SendSubscriptionControlMessage(GetSessionId(), data, operation, std::move(on_success),
                                                           std::move(on_failure));
}

// These six differ only in the track, where "av" means audio and video together, and in the
// operation.
void ConferencePeerConnectionChannel::PlayAudioVideo(DoneCallback s, FailureCallback f) { Control("av", "play", std::move(s), std::move(f)); }
void ConferencePeerConnectionChannel::PauseAudioVideo(DoneCallback s, FailureCallback f) { Control("av", "pause", std::move(s), std::move(f)); }
void ConferencePeerConnectionChannel::PlayAudio(DoneCallback s, FailureCallback f) { Control("audio", "play", std::move(s), std::move(f)); }
void ConferencePeerConnectionChannel::PauseAudio(DoneCallback s, FailureCallback f) { Control("audio", "pause", std::move(s), std::move(f)); }
void ConferencePeerConnectionChannel::PlayVideo(DoneCallback s, FailureCallback f) { Control("video", "play", std::move(s), std::move(f)); }
void ConferencePeerConnectionChannel::PauseVideo(DoneCallback s, FailureCallback f) { Control("video", "pause", std::move(s), std::move(f)); }

// Returns a copy made under the lock, so the caller can use it after the id changes. Code that
// already holds m_state_mutex must not call this. The id is empty until the server has accepted a
// request.
std::string ConferencePeerConnectionChannel::GetSessionId() const
{
    std::lock_guard lock(m_state_mutex);
    return session_id_;
}

// An empty string means that nothing is published at the moment, as Unpublish clears the pointer.
std::string ConferencePeerConnectionChannel::GetPublishedStreamId() const
{
    std::lock_guard lock(m_state_mutex);
    return published_stream_ ? published_stream_->Id() : std::string();
}

std::string ConferencePeerConnectionChannel::GetSubscribedStreamId() const
{
    std::lock_guard lock(m_state_mutex);
    return subscribed_stream_ ? subscribed_stream_->Id() : std::string();
}

// Called from the server's reply to a publish or subscribe request. From then on outgoing messages
// carry this id, and Unpublish and Unsubscribe accept no other.
void ConferencePeerConnectionChannel::SetSessionId(const std::string& id)
{
    OWT_LOG(kInfo, "Setting session ID for current channel");
    std::lock_guard lock(m_state_mutex);
    session_id_ = id;
}

} // namespace owt::conference
