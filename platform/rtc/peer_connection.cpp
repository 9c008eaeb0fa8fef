// One peer connection on one webrtcbin. The GStreamer side calls us on its
// own threads (promises, pads, streaming); everything meant for the observer
// is posted to the signalling thread and dropped there once the connection is
// closed. Signal handlers hold the connection's core by a shared reference,
// so a handler that runs while the connection goes away finds it alive.
#include "platform/rtc/peer_connection.h"

#include "platform/rtc/detail/audio_branch.h"
#include "platform/rtc/detail/video_branch.h"
#include "platform/rtc/logging.h"
#include "platform/rtc/random.h"
#include "platform/rtc/time_utils.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace webrtc {
inline namespace corvana {

namespace {

// SelectCodecs falls back to this payload type when the answer gives an audio sender no section or
// no Opus entry. It must stay equal to the payload written inside kAudioCaps, which is what our
// own transceivers are created with.
constexpr int kAudioPayloadType = 111;
// Without a cap the encoder aims here; there is no congestion control to ramp it.
constexpr int kDefaultVideoBitrateBps = 2'000'000;
// ApplyBitrate starts from this for audio and can only lower it. With a cap of 64,000 the aim
// would be 57,600, so the target stays at 32,000; with a cap of 20,000 it drops to 18,000.
constexpr int kDefaultAudioBitrateBps = 32'000;
// The share of a cap that ApplyBitrate aims for: a cap of 1,000,000 bps gives a target of 900,000.
constexpr int kCapAimPercent = 90;
// Nothing received (RTP, RTCP, DTLS) for this long reads as a lost peer.
constexpr int64_t kSilenceDisconnectedMs = 5'000;
// Measured from the same last packet as kSilenceDisconnectedMs and tested first in Watchdog, so it
// has to stay the larger of the two. A peer that goes quiet reads as disconnected after 5 seconds
// and as failed 55 seconds after that.
constexpr int64_t kSilenceFailedMs = 60'000;
// The watchdog samples instead of being woken, so a state can be reported up to about one period
// late: disconnected comes between 5,000 and roughly 5,250 ms after the last packet.
constexpr int kWatchdogPeriodMs = 250;

// Guards the three process-wide settings below. They are set from outside the connections while
// GStreamer threads read them, so both sides go through this lock.
std::mutex g_settingsMutex;
std::vector<std::string> g_localAddresses;
// Read once in Start, so a change applies to connections started later and leaves running ones as
// they are.
int g_jitterLatencyMs = 200;
// Looked up again for the packets as they arrive, so a new hook also reaches connections that are
// already running.
CsrcHook g_csrcHook;

// What an audio transceiver accepts before negotiation. FitSendersToOffer replaces the payload
// with the offer's number when we answer, because webrtcbin compares payload types as well as
// codecs.
const char* kAudioCaps = "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,encoding-params=(string)2,payload=111";

// Deleter that lets a unique_ptr own one GObject reference. Whoever fills such a pointer must hand
// over a reference or take one first with gst_object_ref, as GstRtpSender does for its encoder and
// transceiver.
struct GstUnref {
    void operator()(gpointer p) const
    {
        if (p)
            gst_object_unref(p);
    }
};
using ElementRef = std::unique_ptr<GstElement, GstUnref>;

// Returns null, after logging, when the plugin that provides the factory is not installed. A new
// element has a floating reference that gst_bin_add takes over; a caller that does not add it to a
// bin must unref it, as Start does on its failure path.
GstElement* Make(const char* factory)
{
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e)
        RTC_LOG(LS_ERROR) << "GStreamer element " << factory << " is missing.";
    return e;
}

// Translated case by case, unlike the ICE states, which are cast. The result therefore does not
// depend on how the two enums number their values. A value outside the listed cases reads as
// stable.
PeerConnectionInterface::SignalingState FromGst(GstWebRTCSignalingState s)
{
    switch (s) {
    case GST_WEBRTC_SIGNALING_STATE_STABLE: return PeerConnectionInterface::kStable;
    case GST_WEBRTC_SIGNALING_STATE_CLOSED: return PeerConnectionInterface::kClosed;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER: return PeerConnectionInterface::kHaveLocalOffer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER: return PeerConnectionInterface::kHaveRemoteOffer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER: return PeerConnectionInterface::kHaveLocalPrAnswer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER: return PeerConnectionInterface::kHaveRemotePrAnswer;
    }
    return PeerConnectionInterface::kStable;
}

// What a media section of a description says about one side's media.
struct SectionInfo {
    cricket::MediaType kind { cricket::MEDIA_TYPE_AUDIO };
    std::string mid;
    std::string stream_id;
    std::string track_id;
    // Zero when the section names no SSRC.
    uint32_t ssrc { 0 };
    // Whether the side that wrote the description sends in this section; AfterRemoteDescription
    // creates receivers for such sections alone.
    bool sends { false };
};

// Looks at the key alone, which suits flag attributes such as "recvonly" that carry no value.
bool HasAttribute(const GstSDPMedia* m, const char* key)
{
    for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a)
        if (std::strcmp(gst_sdp_media_get_attribute(m, a)->key, key) == 0)
            return true;
    return false;
}

// Gives one entry per media section in the order of the description, so an entry's position is its
// m-line index. SetDescription depends on that when it fills m_localMids, which is later indexed
// by m-line.
std::vector<SectionInfo> ReadSections(const GstSDPMessage* sdp)
{
    std::vector<SectionInfo> out;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const GstSDPMedia* m = gst_sdp_message_get_media(sdp, i);
        SectionInfo info;
        info.kind = std::strcmp(gst_sdp_media_get_media(m), "video") == 0 ? cricket::MEDIA_TYPE_VIDEO
                                                                          : cricket::MEDIA_TYPE_AUDIO;
        const char* mid = gst_sdp_media_get_attribute_val(m, "mid");
        // A section without a mid is known by its index, so the third section becomes "2".
        // OnIceCandidate and OnPadAdded use the same fallback, which keeps the names comparable.
        info.mid = mid ? mid : std::to_string(i);
        // Sending is the default in SDP, so a section with no direction attribute counts as
        // sending. Port 0 marks a section that is turned down.
        info.sends = !HasAttribute(m, "recvonly") && !HasAttribute(m, "inactive") && gst_sdp_media_get_port(m) != 0;
        if (const char* msid = gst_sdp_media_get_attribute_val(m, "msid")) {
            std::string text = msid;
            // The value is a stream id, optionally followed by a space and a track id: "s1 t1"
            // gives stream "s1" and track "t1". Without a space, find returns npos, substr takes
            // the whole text as the stream id and the track id stays empty.
            auto space = text.find(' ');
            info.stream_id = text.substr(0, space);
            if (space != std::string::npos)
                info.track_id = text.substr(space + 1);
        }
        for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
            if (std::strcmp(attr->key, "ssrc") != 0 || !attr->value)
                continue;
            // strtoul stops at the first character that is not a digit, so "1234 cname:x" reads as
            // 1234.
            uint32_t ssrc = static_cast<uint32_t>(std::strtoul(attr->value, nullptr, 10));
            // The first SSRC of the section stands for the stream. Further ones, such as those of
            // a retransmission stream, are read but not kept.
            if (!info.ssrc)
                info.ssrc = ssrc;
            std::string value = attr->value;
            // Older descriptions put the msid on the ssrc line. In "1234 msid:s1 t1" the match
            // starts at 4, and skipping the 6 characters of " msid:" leaves "s1 t1". The section's
            // own msid attribute wins, since this runs only while stream_id is still empty.
            auto msid = value.find(" msid:");
            if (info.stream_id.empty() && msid != std::string::npos) {
                std::string rest = value.substr(msid + 6);
                auto space = rest.find(' ');
                info.stream_id = rest.substr(0, space);
                if (space != std::string::npos)
                    info.track_id = rest.substr(space + 1);
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

// The caller owns the returned message. On a parse error the partly filled message is freed here
// and null comes back.
GstSDPMessage* ParseSdp(const std::string& text)
{
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK) {
        if (sdp)
            gst_sdp_message_free(sdp);
        return nullptr;
    }
    return sdp;
}

} // namespace

void SetLocalAddresses(const std::vector<std::string>& addresses)
{
    std::lock_guard lock(g_settingsMutex);
    g_localAddresses = addresses;
}

// Returns a copy, so Start can walk the addresses and call into ICE without holding the settings
// lock.
std::vector<std::string> LocalAddresses()
{
    std::lock_guard lock(g_settingsMutex);
    return g_localAddresses;
}

void SetJitterLatencyMs(int latency_ms)
{
    std::lock_guard lock(g_settingsMutex);
    g_jitterLatencyMs = latency_ms;
}

// A packet probe copies the hook under the lock and calls it after unlocking. A call with the
// previous hook may therefore still be running when this returns, so whatever the old hook uses
// has to outlive that call.
void SetCsrcHook(CsrcHook hook)
{
    std::lock_guard lock(g_settingsMutex);
    g_csrcHook = std::move(hook);
}

namespace {

class Core;

// Ties a local track to the branch that encodes it and to the webrtcbin transceiver that sends it.
// Core::AddTrack builds it, SelectCodecs picks its codec once an answer is known, and ApplyBitrate
// turns the two bitrate limits into an encoder target. A video sender has m_feed and an audio
// sender has m_audio, and several methods tell the kinds apart by which one is set. The mutex
// covers the track, the parameters and the connection maximum; the rest is set up before the
// sender joins Core's list.
class GstRtpSender : public RtpSenderInterface {
public:
    // Audio codes in `encoder`; video in `video`, once the answer names its codec.
    GstRtpSender(cricket::MediaType kind, std::vector<std::string> stream_ids, uint32_t ssrc, GstElement* encoder,
        std::unique_ptr<detail::VideoSendBranch> video, std::unique_ptr<detail::AudioSendBranch> audio = nullptr)
        : m_kind(kind)
        , m_id(rtc::CreateRandomUuid())
        , m_streamIds(std::move(stream_ids))
        , m_ssrc(ssrc)
        , m_encoder(encoder ? GST_ELEMENT(gst_object_ref(encoder)) : nullptr)
        , m_feed(std::move(video))
        , m_audio(std::move(audio))
    {
        // There is exactly one encoding from the start, and SetParameters refuses any other
        // number. ApplyBitrate can thus read encodings[0] without checking.
        RtpEncodingParameters encoding;
        encoding.ssrc = ssrc;
        m_parameters.encodings.push_back(encoding);
        m_parameters.transaction_id = rtc::CreateRandomUuid();
    }
    // The track may outlive the sender, so the sink has to be taken off it before m_feed is
    // destroyed; otherwise the track would deliver frames to a dead object.
    ~GstRtpSender() override { Detach(); }

    rtc::scoped_refptr<MediaStreamTrackInterface> track() const override
    {
        std::lock_guard lock(m_mutex);
        return m_track;
    }
    // Returns false and keeps the current track when the kind does not match the sender's. A null
    // track is accepted and just removes the current one.
    bool SetTrack(MediaStreamTrackInterface* track) override
    {
        if (track && track->kind() != (m_kind == cricket::MEDIA_TYPE_VIDEO ? MediaStreamTrackInterface::kVideoKind
                                                                        : MediaStreamTrackInterface::kAudioKind))
            return false;
        // Detach takes m_mutex itself and the mutex is not recursive, so it has to run before the
        // lock below. It also keeps the feed from being registered with two tracks at once.
        Detach();
        std::lock_guard lock(m_mutex);
        m_track = track;
        // The cast relies on the kind check above. An audio sender has no feed, so its track is
        // only remembered here; its sound comes through the recording gate given to its branch.
        if (m_feed && track)
            static_cast<VideoTrackInterface*>(track)->AddOrUpdateSink(m_feed.get(), rtc::VideoSinkWants {});
        return true;
    }
    uint32_t ssrc() const override { return m_ssrc; }
    cricket::MediaType media_type() const override { return m_kind; }
    std::string id() const override { return m_id; }
    // Passes the transport state on to the video branch; audio needs no such signal and ignores
    // it. Core calls this on each connection-state change and once in AddTrack, for a sender added
    // after connecting.
    void SetConnected(bool connected)
    {
        if (m_feed)
            m_feed->SetConnected(connected);
    }
    detail::VideoSendBranch* video() const { return m_feed.get(); }
    detail::AudioSendBranch* audio() const { return m_audio.get(); }
    // webrtcbin's transceiver for this sender (a reference is taken).
    void SetTransceiver(GstWebRTCRTPTransceiver* transceiver)
    {
        m_transceiver.reset(transceiver ? GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver)) : nullptr);
    }
    // Borrowed: the sender keeps its reference, and callers must not unref the result. It is null
    // when the sink pad reported no transceiver.
    GstWebRTCRTPTransceiver* transceiver() const { return m_transceiver.get(); }
    std::string CodecName() const { return m_feed ? m_feed->CodecName() : "opus"; }
    std::vector<std::string> stream_ids() const override { return m_streamIds; }
    RtpParameters GetParameters() const override
    {
        std::lock_guard lock(m_mutex);
        return m_parameters;
    }
    // Replaces the stored parameters as a whole and then recomputes the target. The number of
    // encodings is checked before anything is stored, so a refused call changes nothing.
    RTCError SetParameters(const RtpParameters& parameters) override
    {
        if (parameters.encodings.size() != 1)
            return {RTCError::Type::kInvalidParameter, "one encoding per sender"};
        {
            std::lock_guard lock(m_mutex);
            m_parameters = parameters;
            // The SSRC is fixed when the sender is created and already stands in the transceiver's
            // caps, so a value supplied by the caller is overwritten.
            m_parameters.encodings[0].ssrc = m_ssrc;
        }
        // Called after the inner scope has released m_mutex, because ApplyBitrate locks it again.
        ApplyBitrate();
        return RTCError::OK();
    }

    // The lower of the encoding's cap and the connection's maximum.
    void SetConnectionMaximum(std::optional<int> max_bps)
    {
        {
            std::lock_guard lock(m_mutex);
            m_connectionMax = max_bps;
        }
        ApplyBitrate();
    }
    // Works out the target under the lock and hands it to the encoder after unlocking. For video
    // with an encoding cap of 1,500,000 and a connection maximum of 1,000,000, the lower one
    // counts and the target is 900,000. With a cap of 3,000,000 the aim of 2,700,000 is above the
    // default, so 2,000,000 stays.
    void ApplyBitrate()
    {
        int bps;
        {
            std::lock_guard lock(m_mutex);
            bps = m_kind == cricket::MEDIA_TYPE_VIDEO ? kDefaultVideoBitrateBps : kDefaultAudioBitrateBps;
            std::optional<int> cap = m_parameters.encodings[0].max_bitrate_bps;
            // Either limit may be missing: with one present it counts alone, with neither the
            // kind's default is used unchanged.
            if (m_connectionMax)
                cap = cap ? std::min(*cap, *m_connectionMax) : *m_connectionMax;
            // The encoder's target is an average that it overshoots by up to
            // 15%; a cap is a ceiling, so the aim sits below it.
            if (cap)
                bps = std::min(bps, int(int64_t(*cap) * kCapAimPercent / 100));
        }
        // Video goes through its branch, which exists before any encoder does, as the codec is
        // chosen only with the answer. Audio has its encoder from the start and takes the value as
        // a property.
        if (m_feed)
            m_feed->SetTargetBitrate(bps);
        else if (m_encoder)
            g_object_set(m_encoder.get(), "bitrate", std::clamp(bps, 4'000, 650'000), nullptr);
    }
    // Takes the feed off the track and forgets the track. It may be called repeatedly: once
    // m_track is null there is nothing left to remove. Core::Close, SetTrack and the destructor
    // all use it.
    void Detach()
    {
        std::lock_guard lock(m_mutex);
        if (m_feed && m_track)
            static_cast<VideoTrackInterface*>(m_track.get())->RemoveSink(m_feed.get());
        m_track = nullptr;
    }

private:
    const cricket::MediaType m_kind;
    const std::string m_id;
    const std::vector<std::string> m_streamIds;
    // Chosen in AddTrack and used in three places that must agree: the transceiver's caps, the
    // sending branch and the key for this sender's statistics.
    const uint32_t m_ssrc;
    ElementRef m_encoder;
    const std::unique_ptr<detail::VideoSendBranch> m_feed;
    const std::unique_ptr<detail::AudioSendBranch> m_audio;
    std::unique_ptr<GstWebRTCRTPTransceiver, GstUnref> m_transceiver;
    mutable std::mutex m_mutex;
    rtc::scoped_refptr<MediaStreamTrackInterface> m_track;
    RtpParameters m_parameters;
    // Empty while the connection sets no maximum. It is kept apart from the encoding's own cap so
    // that lifting one limit leaves the other in force.
    std::optional<int> m_connectionMax;
};

// The remote side of a video track: decoded frames go to its sinks.
class RemoteVideoSource : public VideoTrackSource {
public:
    RemoteVideoSource() : VideoTrackSource(true) {}
};

// Describes one received section: its ids, its track and, for video, the source that decoded
// frames are pushed into. Everything in it is const after construction, so GStreamer threads read
// it without a lock. AfterRemoteDescription creates it, and OnPadAdded later joins it to the media
// that arrives.
class GstRtpReceiver : public RtpReceiverInterface {
public:
    GstRtpReceiver(const SectionInfo& info, rtc::scoped_refptr<MediaStreamTrackInterface> track,
        rtc::scoped_refptr<RemoteVideoSource> source)
        : m_info(info), m_track(std::move(track)), m_source(std::move(source))
    {
    }
    rtc::scoped_refptr<MediaStreamTrackInterface> track() const override { return m_track; }
    uint32_t ssrc() const override { return m_info.ssrc; }
    cricket::MediaType media_type() const override { return m_info.kind; }
    std::vector<std::string> stream_ids() const override { return {m_info.stream_id}; }
    RtpParameters GetParameters() const override
    {
        RtpParameters p;
        p.mid = m_info.mid;
        RtpEncodingParameters e;
        e.ssrc = m_info.ssrc;
        p.encodings.push_back(e);
        return p;
    }
    // Nothing on the receiving side can be set through parameters, so each call is refused.
    bool SetParameters(const RtpParameters&) override { return false; }

    const SectionInfo& info() const { return m_info; }
    // Null for an audio receiver, whose sound goes to the playout mix instead.
    RemoteVideoSource* source() const { return m_source.get(); }

private:
    const SectionInfo m_info;
    const rtc::scoped_refptr<MediaStreamTrackInterface> m_track;
    const rtc::scoped_refptr<RemoteVideoSource> m_source;
};

// The state of one connection that GStreamer's threads reach.
class Core : public std::enable_shared_from_this<Core> {
public:
    Core(PeerConnectionObserver* observer, rtc::Thread* signaling, rtc::scoped_refptr<cricket::VideoChannel> channel,
        std::shared_ptr<const VideoEncoderFactory> encoders, std::shared_ptr<const VideoDecoderFactory> decoders,
        std::shared_ptr<detail::AudioRecordingGate> recording)
        : m_observer(observer)
        , m_signaling(signaling)
        , m_videoChannel(std::move(channel))
        , m_encoders(std::move(encoders))
        , m_decoders(std::move(decoders))
        , m_recording(std::move(recording))
    {
    }

    // Must run once, on a core that a shared_ptr already owns, because the handlers it connects
    // take shared references. After a false return the caller still has to call Close to free what
    // was built so far.
    bool Start(const PeerConnectionInterface::RTCConfiguration& configuration);
    void Close();

    rtc::scoped_refptr<RtpSenderInterface> AddTrack(
        rtc::scoped_refptr<MediaStreamTrackInterface> track, const std::vector<std::string>& stream_ids);
    void CreateDescription(bool offer, rtc::scoped_refptr<CreateSessionDescriptionObserver> observer,
        const PeerConnectionInterface::RTCOfferAnswerOptions& options);
    void SetDescription(bool local, rtc::scoped_refptr<SetSessionDescriptionObserver> observer,
        std::unique_ptr<SessionDescriptionInterface> desc);
    bool AddIceCandidate(const IceCandidateInterface* candidate);
    bool GetStats(rtc::scoped_refptr<StatsObserver> observer);
    RTCError SetBitrate(const BitrateSettings& bitrate);

    // Returns a copy, so callers can loop over it and call into senders or GStreamer without
    // holding m_mutex.
    std::vector<rtc::scoped_refptr<RtpSenderInterface>> Senders() const
    {
        std::lock_guard lock(m_mutex);
        return {m_senders.begin(), m_senders.end()};
    }
    std::vector<rtc::scoped_refptr<RtpReceiverInterface>> Receivers() const
    {
        std::lock_guard lock(m_mutex);
        return {m_receivers.begin(), m_receivers.end()};
    }
    // The lock covers the read of the pointer, not its later use. The object stays valid until the
    // next local description is applied or the core goes away, so a caller should not keep the
    // pointer across either.
    const SessionDescriptionInterface* Local() const
    {
        std::lock_guard lock(m_mutex);
        return m_local.get();
    }
    const SessionDescriptionInterface* Remote() const
    {
        std::lock_guard lock(m_mutex);
        return m_remote.get();
    }
    PeerConnectionInterface::SignalingState Signaling() const { return m_signalingState.load(); }
    // This is the state as told to the observer, which can differ from webrtcbin's own: a silent
    // peer reads as disconnected here while m_gstIce still says connected.
    PeerConnectionInterface::IceConnectionState Ice() const { return m_reportedIce.load(); }
    PeerConnectionInterface::IceGatheringState Gathering() const { return m_gathering.load(); }

private:
    template <class F>
    void Notify(F&& call);
    template <class F>
    void Connect(gpointer instance, const char* signal, F handler);
    void OnIceCandidate(guint mline, const gchar* candidate);
    void OnIceStateChanged();
    void OnSelectedPair(guint stream, NiceCandidate* local, NiceCandidate* remote);
    void OnPadAdded(GstPad* pad);
    void OnElementAdded(GstElement* element);
    void OnMedia(GstBuffer* buffer, bool audio);
    void ReportIce(PeerConnectionInterface::IceConnectionState state);
    void Watchdog();
    GstWebRTCRTPTransceiver* AddReceiveTransceiver(cricket::MediaType kind);
    void AfterRemoteDescription(const GstSDPMessage* sdp);
    // Answering: each sender takes the offer's payload types for its codecs.
    void FitSendersToOffer(const GstSDPMessage* offer);
    // Builds each video sender's leg for the codec the answer put first and
    // starts each audio leg with the answer's Opus payload type.
    void SelectCodecs(const GstSDPMessage* answer);
    // Runs on the thread that answered the promise, and hands the finished reports over through
    // Notify.
    void DeliverStats(rtc::scoped_refptr<StatsObserver> observer, const GstStructure* reply);

    // Not owned. Calls to it go through Notify, which stops them once the core is closed, so the
    // observer has to live until Close has returned.
    PeerConnectionObserver* const m_observer;
    rtc::Thread* const m_signaling;
    const rtc::scoped_refptr<cricket::VideoChannel> m_videoChannel;
    // The factory's codec factories (null: the built-in codecs only).
    const std::shared_ptr<const VideoEncoderFactory> m_encoders;
    const std::shared_ptr<const VideoDecoderFactory> m_decoders;
    // Where the audio senders' recorded blocks come from (null: silence only).
    const std::shared_ptr<detail::AudioRecordingGate> m_recording;
    // The received streams in the playout mix; they go once the pipeline has stopped.
    std::vector<std::unique_ptr<AudioMixerSource>> m_playedAudio;
    // Holds the one reference that keeps the whole pipeline alive. Close drops it and sets both
    // pointers to null.
    GstElement* m_pipeline { nullptr };
    // Borrowed from the pipeline, which took over the element's reference in gst_bin_add, so it
    // must not be used after the pipeline is gone.
    GstElement* m_webrtc { nullptr };
    // The instances are plain pointers without a reference of their own. Close has to disconnect
    // them while the pipeline still keeps them alive.
    std::vector<std::pair<gpointer, gulong>> m_handlers;

    // Guards the plain members below, down to the atomics. It is not recursive, so it is released
    // before calling Notify's observer or methods that lock it again. AddTrack takes a sender's
    // mutex while holding this one, so code that holds a sender's mutex must not lock this.
    mutable std::mutex m_mutex;
    // Goes from false to true once and never back. The public operations check it first, and
    // Notify checks it again just before a call is delivered.
    bool m_closed { false };
    std::vector<rtc::scoped_refptr<GstRtpSender>> m_senders;
    std::vector<rtc::scoped_refptr<GstRtpReceiver>> m_receivers;
    // Keyed by stream id, so sections that name the same stream share one object, for example the
    // audio and video of one camera.
    std::map<std::string, rtc::scoped_refptr<MediaStream>> m_remoteStreams;
    // Ids already passed to OnAddStream. A stream with two tracks has a probe on each, and the set
    // lets just the first packet of either announce it.
    std::set<std::string> m_announcedStreams;
    // The mid of each section of the current local description, indexed by m-line. webrtcbin
    // reports candidates and pads by m-line, and this turns them into mids.
    std::vector<std::string> m_localMids;
    std::unique_ptr<SessionDescriptionInterface> m_local;
    std::unique_ptr<SessionDescriptionInterface> m_remote;
    // Remembered from SetBitrate so that senders added later start with the same maximum.
    std::optional<int> m_maxBitrate;
    // The video codec of each received stream, for its statistics.
    std::map<uint32_t, std::string> m_receivedCodecs;
    // Our senders' last byte and packet counts: webrtcbin stops listing a
    // sender some seconds after it last sent, but what it sent stays sent.
    std::map<uint32_t, std::pair<int64_t, int>> m_lastSent;
    // Set when ICE first comes up. Before that, OnSelectedPair stores pairs without telling the
    // observer, as the first route is reported by OnIceStateChanged.
    bool m_routeReported { false };
    // The selected pair of each ICE stream ("local|remote" addresses).
    std::map<guint, std::string> m_selectedPairs;
    // Makes sure one chain of delayed tasks exists. Without it each move between connected and
    // completed would start another.
    bool m_watchdogRunning { false };

    // The states are atomics, so the getters can be called from other threads without taking
    // m_mutex.
    std::atomic<PeerConnectionInterface::SignalingState> m_signalingState { PeerConnectionInterface::kStable };
    // The last state webrtcbin gave, kept even when it is not passed on. OnMedia uses it to pick
    // the state to return to after a silence.
    std::atomic<PeerConnectionInterface::IceConnectionState> m_gstIce { PeerConnectionInterface::kIceConnectionNew };
    std::atomic<PeerConnectionInterface::IceConnectionState> m_reportedIce { PeerConnectionInterface::kIceConnectionNew };
    std::atomic<PeerConnectionInterface::IceGatheringState> m_gathering { PeerConnectionInterface::kIceGatheringNew };
    // Time of the last received packet. Written for each packet on a streaming thread and read by
    // Watchdog on the signalling thread, hence an atomic and not a locked member.
    std::atomic<int64_t> m_lastMediaMs { 0 };
};

// Queues a call for the observer on the signalling thread. The closed flag is tested when the task
// runs, not when it is posted, so a call queued just before Close is dropped as well. The task
// holds a shared reference, so the core outlives it.
template <class F>
void Core::Notify(F&& call)
{
    auto self = shared_from_this();
    m_signaling->PostTask(RTC_FROM_HERE, [self, call = std::forward<F>(call)]() mutable {
        {
            // Held just for the test. The observer may call back into the connection, for example
            // to list the receivers, and that would deadlock if the mutex were still locked.
            std::lock_guard lock(self->m_mutex);
            if (self->m_closed)
                return;
        }
        call(*self->m_observer);
    });
}

// A handler bound to a shared reference of the core, dropped with the closure.
template <class F>
void Core::Connect(gpointer instance, const char* signal, F handler)
{
    struct Binding {
        std::shared_ptr<Core> core;
        F handler;
    };
    // The binding owns its shared reference and is deleted by the destroy callback when the
    // handler is disconnected. Until then core and pipeline keep each other alive, and that is why
    // Close has to run.
    auto* binding = new Binding {shared_from_this(), std::move(handler)};
    // Swapped, so the binding comes first whatever the signal's arguments; a
    // signal with fewer than two arguments leaves the rest unread.
    GCallback trampoline = G_CALLBACK(+[](gpointer data, gpointer a, gpointer b) {
        auto* bound = static_cast<Binding*>(data);
        bound->handler(*bound->core, a, b);
    });
    gulong id = g_signal_connect_data(instance, signal, trampoline, binding,
        [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, G_CONNECT_SWAPPED);
    m_handlers.emplace_back(instance, id);
}

bool Core::Start(const PeerConnectionInterface::RTCConfiguration& configuration)
{
    m_pipeline = gst_pipeline_new(nullptr);
    m_webrtc = Make("webrtcbin");
    // If just one of the two could be made, the web element is freed here, since no bin owns it
    // yet. The pipeline stays in m_pipeline for Close to release.
    if (!m_pipeline || !m_webrtc) {
        if (m_webrtc)
            gst_object_unref(m_webrtc);
        m_webrtc = nullptr;
        return false;
    }
    gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
    // werift drops max-bundle's bundle-only sections; max-compat keeps each
    // section its own transport unless the answer bundles them.
    g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_COMPAT, nullptr);
    {
        std::lock_guard lock(g_settingsMutex);
        g_object_set(m_webrtc, "latency", static_cast<guint>(g_jitterLatencyMs), nullptr);
    }
    if (configuration.type == PeerConnectionInterface::kRelay)
        gst_util_set_object_arg(G_OBJECT(m_webrtc), "ice-transport-policy", "relay");
    for (const auto& server : configuration.servers) {
        // A server may list several URLs, use the older single uri field, or both; they are joined
        // so that one loop handles them. Entries with a prefix other than "stun:" or "turn:" are
        // passed over.
        std::vector<std::string> urls = server.urls;
        if (!server.uri.empty())
            urls.push_back(server.uri);
        for (const auto& url : urls) {
            if (url.rfind("stun:", 0) == 0) {
                std::string u = "stun://" + url.substr(5);
                // This is a single property, so with several STUN entries the last one stays. TURN
                // servers are added one by one and accumulate.
                g_object_set(m_webrtc, "stun-server", u.c_str(), nullptr);
            } else if (url.rfind("turn:", 0) == 0) {
                std::string u = "turn://" + server.username + ":" + server.password + "@" + url.substr(5);
                gboolean ok = FALSE;
                g_signal_emit_by_name(m_webrtc, "add-turn-server", u.c_str(), &ok);
            }
        }
    }
    // g_object_get returns a new reference, which is dropped at the end of the block.
    GstWebRTCICE* ice = nullptr;
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        for (const auto& address : LocalAddresses()) {
            gboolean ok = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &ok);
            if (!ok)
                RTC_LOG(LS_WARNING) << "ICE does not take the local address " << address;
        }
        // webrtcbin tells nothing of a pair selected after the first: the
        // agent underneath does, on its own thread.
        NiceAgent* agent = nullptr;
        // Asks whether the property exists first, since reading an unknown one makes GObject print
        // a warning and leaves the pointer null.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            // This handler needs its own trampoline: the signal has four arguments, while the one
            // in Connect passes on two. Ownership works the same way, with the binding freed on
            // disconnect in Close.
            struct Binding {
                std::shared_ptr<Core> core;
            };
            GCallback selected = G_CALLBACK(+[](NiceAgent*, guint stream, guint component, NiceCandidate* local,
                                                 NiceCandidate* remote, gpointer data) {
                // m_selectedPairs has one entry per stream. If RTCP's component were let through
                // as well, its different port would look like a route change.
                if (component == NICE_COMPONENT_TYPE_RTP)
                    static_cast<Binding*>(data)->core->OnSelectedPair(stream, local, remote);
            });
            gulong id = g_signal_connect_data(agent, "new-selected-pair-full", selected,
                new Binding {shared_from_this()}, [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
                GConnectFlags(0));
            // The pipeline keeps the agent until the handlers are gone.
            m_handlers.emplace_back(agent, id);
            g_object_unref(agent);
        } else {
            RTC_LOG(LS_WARNING) << "ICE offers no agent: route changes after connecting are not followed.";
        }
        gst_object_unref(ice);
    }

    // Handlers are connected before the pipeline is set to playing, so no early state change or
    // candidate is missed.
    Connect(m_webrtc, "on-ice-candidate", [](Core& core, gpointer mline, gpointer candidate) {
        // The m-line index is an integer that travels through the trampoline's pointer argument,
        // so it is unpacked with GPOINTER_TO_UINT and must not be dereferenced.
        core.OnIceCandidate(GPOINTER_TO_UINT(mline), static_cast<const gchar*>(candidate));
    });
    Connect(m_webrtc, "notify::ice-connection-state", [](Core& core, gpointer, gpointer) { core.OnIceStateChanged(); });
    Connect(m_webrtc, "notify::ice-gathering-state", [](Core& core, gpointer, gpointer) {
        GstWebRTCICEGatheringState s;
        g_object_get(core.m_webrtc, "ice-gathering-state", &s, nullptr);
        // The cast needs both enums to number their states alike. The ICE connection state is
        // converted the same way.
        auto state = static_cast<PeerConnectionInterface::IceGatheringState>(s);
        core.m_gathering = state;
        core.Notify([state](PeerConnectionObserver& o) { o.OnIceGatheringChange(state); });
    });
    Connect(m_webrtc, "notify::signaling-state", [](Core& core, gpointer, gpointer) {
        GstWebRTCSignalingState s;
        g_object_get(core.m_webrtc, "signaling-state", &s, nullptr);
        auto state = FromGst(s);
        // Closed is not taken from webrtcbin. Close sets m_signalingState itself as its last
        // steps, and the observer gets no signalling change for it.
        if (state == PeerConnectionInterface::kClosed)
            return;
        core.m_signalingState = state;
        core.Notify([state](PeerConnectionObserver& o) { o.OnSignalingChange(state); });
    });
    // This state covers ICE and DTLS together, so senders learn that the transport can really
    // carry media, not merely that a route was found.
    Connect(m_webrtc, "notify::connection-state", [](Core& core, gpointer, gpointer) {
        GstWebRTCPeerConnectionState s;
        g_object_get(core.m_webrtc, "connection-state", &s, nullptr);
        const bool connected = s == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
        for (auto& sender : core.Senders())
            static_cast<GstRtpSender*>(sender.get())->SetConnected(connected);
    });
    Connect(m_webrtc, "on-negotiation-needed", [](Core& core, gpointer, gpointer) {
        core.Notify([](PeerConnectionObserver& o) { o.OnRenegotiationNeeded(); });
    });
    Connect(m_webrtc, "pad-added", [](Core& core, gpointer pad, gpointer) { core.OnPadAdded(GST_PAD(pad)); });
    // The "deep" signal also reports elements that webrtcbin creates inside its own nested bins,
    // and the receiving ICE elements are among those.
    Connect(m_pipeline, "deep-element-added",
        [](Core& core, gpointer, gpointer element) { core.OnElementAdded(GST_ELEMENT(element)); });

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    // The handler runs on whichever thread posts the message. Errors are logged on the spot and
    // each message is dropped, because nothing reads this bus and its queue would otherwise keep
    // growing.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* msg, gpointer) -> GstBusSyncReply {
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                GError* err = nullptr;
                gst_message_parse_error(msg, &err, nullptr);
                RTC_LOG(LS_ERROR) << "Media pipeline: " << (err ? err->message : "error");
                g_clear_error(&err);
            }
            return GST_BUS_DROP;
        },
        nullptr, nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        RTC_LOG(LS_ERROR) << "The media pipeline does not start.";
        return false;
    }
    return true;
}

// The order matters: first no new work and no more observer calls, then no more input, then the
// pipeline stops, and only then are handlers, pipeline and mixer sources released. A second call
// returns at once. The observer is not told about the closed states; they are visible through the
// getters.
void Core::Close()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
    }
    if (m_videoChannel)
        m_videoChannel->Detach();
    // A call already on its way to the observer ends before Close returns.
    if (!m_signaling->IsCurrent())
        m_signaling->Invoke<void>(RTC_FROM_HERE, [] {});
    // Stops the local tracks from pushing frames into branches whose pipeline is about to stop.
    for (auto& sender : Senders())
        static_cast<GstRtpSender*>(sender.get())->Detach();
    if (m_pipeline) {
        // Going to NULL stops the streaming threads, so from here on no pad or probe callback runs
        // while things are taken apart.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        // Each binding holds the core; disconnecting frees them and ends the cycle.
        for (auto [instance, id] : m_handlers)
            g_signal_handler_disconnect(instance, id);
        m_handlers.clear();
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
        m_webrtc = nullptr;
    }
    // Swapped out under the lock and destroyed after it is released, so the sources' destructors
    // do not run while m_mutex is held.
    std::vector<std::unique_ptr<AudioMixerSource>> played;
    {
        std::lock_guard lock(m_mutex);
        played.swap(m_playedAudio);
    }
    played.clear();
    m_signalingState = PeerConnectionInterface::kClosed;
    m_reportedIce = PeerConnectionInterface::kIceConnectionClosed;
}

// Asks webrtcbin for a sink pad, shapes the transceiver that comes with it and attaches a sending
// branch. Null is returned for a null track, a closed connection, a refused pad or an audio branch
// that cannot be built. Video is not encoded yet at this point; SelectCodecs completes its branch
// when an answer is set.
rtc::scoped_refptr<RtpSenderInterface> Core::AddTrack(
    rtc::scoped_refptr<MediaStreamTrackInterface> track, const std::vector<std::string>& stream_ids)
{
    if (!track)
        return nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return nullptr;
    }
    const bool video = track->kind() == MediaStreamTrackInterface::kVideoKind;
    const uint32_t ssrc = rtc::CreateRandomNonZeroId();
    GstPad* sink = gst_element_request_pad_simple(m_webrtc, "sink_%u");
    if (!sink) {
        RTC_LOG(LS_ERROR) << "AddTrack: webrtcbin gives no sink for the " << track->kind() << " track.";
        return nullptr;
    }
    // Just the first stream id goes into the description. The sender still remembers the full list
    // and returns it from stream_ids.
    if (!stream_ids.empty())
        g_object_set(sink, "msid", stream_ids.front().c_str(), nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    // g_object_get handed us a reference. This frees it on each way out, and the sender takes
    // another one of its own in SetTransceiver.
    std::unique_ptr<GstWebRTCRTPTransceiver, GstUnref> transceiverRef(transceiver);
    if (transceiver) {
        GstCaps* caps = video ? detail::NewVideoCodecCaps() : gst_caps_from_string(kAudioCaps);
        // Putting the SSRC into the preferences makes the description announce the same value that
        // the branch sends with and the statistics are looked up by.
        gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, ssrc, nullptr);
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "codec-preferences",
            caps, nullptr);
        gst_caps_unref(caps);
    }

    rtc::scoped_refptr<GstRtpSender> sender;
    if (video) {
        // The answer picks the codec; the branch's elements come then.
        sender = rtc::make_ref_counted<GstRtpSender>(cricket::MEDIA_TYPE_VIDEO, stream_ids, ssrc, nullptr,
            std::make_unique<detail::VideoSendBranch>(m_pipeline, sink, ssrc, m_videoChannel, m_encoders));
        gst_object_unref(sink);
    } else {
        // What the module records, over silence while it records nothing.
        auto audio = detail::AudioSendBranch::Create(m_pipeline, sink, ssrc, m_recording);
        gst_object_unref(sink);
        if (!audio)
            return nullptr;
        GstElement* enc = audio->encoder();
        sender = rtc::make_ref_counted<GstRtpSender>(
            cricket::MEDIA_TYPE_AUDIO, stream_ids, ssrc, enc, nullptr, std::move(audio));
    }
    sender->SetTrack(track.get());
    sender->SetTransceiver(transceiver);
    // The notification in Start reaches just the senders that exist at that moment, so one added
    // while connected has to be told here.
    GstWebRTCPeerConnectionState connection;
    g_object_get(m_webrtc, "connection-state", &connection, nullptr);
    sender->SetConnected(connection == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED);
    {
        // Reading the maximum and joining the list happen under one lock. Otherwise a SetBitrate
        // in between could store a new maximum that this sender neither reads nor receives through
        // the list.
        std::lock_guard lock(m_mutex);
        sender->SetConnectionMaximum(m_maxBitrate);
        m_senders.push_back(sender);
    }
    return sender;
}

// Returns a reference that the caller has to drop, or null when webrtcbin makes no transceiver.
// Used for a kind that is to be received although nothing of it is sent.
GstWebRTCRTPTransceiver* Core::AddReceiveTransceiver(cricket::MediaType kind)
{
    GstCaps* caps = kind == cricket::MEDIA_TYPE_VIDEO ? detail::NewVideoCodecCaps() : gst_caps_from_string(kAudioCaps);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &transceiver);
    gst_caps_unref(caps);
    return transceiver;
}

namespace {

// What a promise's reply goes to; freed with the promise.
struct PromiseTarget {
    // Weak, so a request that is still open does not keep a closed connection alive.
    std::weak_ptr<Core> core;
    std::function<void(Core&, const GstStructure*)> done;
};

// Wraps a callback for webrtcbin's asynchronous requests. The callback runs on the thread that
// settles the promise, with a structure that is never null. If the core has gone by then, it is
// not run at all and the request's observer hears nothing.
GstPromise* MakePromise(std::weak_ptr<Core> core, std::function<void(Core&, const GstStructure*)> done)
{
    auto* target = new PromiseTarget {std::move(core), std::move(done)};
    return gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
            auto* t = static_cast<PromiseTarget*>(data);
            auto core = t->core.lock();
            if (!core)
                return;
            // A reply may be empty (a description that was set); an interrupted promise is a failure.
            if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
                static const GstStructure* interrupted = gst_structure_new_empty("interrupted");
                t->done(*core, interrupted);
                return;
            }
            static const GstStructure* empty = gst_structure_new_empty("reply");
            const GstStructure* reply = gst_promise_get_reply(promise);
            t->done(*core, reply ? reply : empty);
        },
        target, [](gpointer data) { delete static_cast<PromiseTarget*>(data); });
}

// webrtcbin answers a bundle with each section's own transport certificate,
// then refuses its own answer for it. Bundled sections all run over the first
// one's transport, so its fingerprint is theirs.
void ShareBundleFingerprint(GstSDPMessage* sdp)
{
    // The line has the form "BUNDLE 0 1". Skipping the 7 characters of "BUNDLE " and splitting at
    // spaces gives the mids "0" and "1". Without such a line each section keeps its own transport
    // and fingerprint.
    const gchar* group = gst_sdp_message_get_attribute_val(sdp, "group");
    if (!group || !g_str_has_prefix(group, "BUNDLE "))
        return;
    gchar** mids = g_strsplit(group + 7, " ", -1);
    std::string fingerprint;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        GstSDPMedia* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
        const gchar* mid = gst_sdp_media_get_attribute_val(media, "mid");
        // Sections outside the bundle have a transport of their own and must keep their
        // certificate's fingerprint.
        if (!mid || !g_strv_contains(mids, mid))
            continue;
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
            if (std::strcmp(attr->key, "fingerprint") != 0 || !attr->value)
                continue;
            // The first bundled section supplies the value and later ones are overwritten with it.
            // With fingerprints A, B and C in three bundled sections, all three end up with A.
            if (fingerprint.empty()) {
                fingerprint = attr->value;
            } else {
                GstSDPAttribute replaced;
                // The new attribute's strings pass to the media section with the replacement, so
                // nothing is freed here.
                gst_sdp_attribute_set(&replaced, "fingerprint", fingerprint.c_str());
                gst_sdp_media_replace_attribute(media, a, &replaced);
            }
            break;
        }
    }
    g_strfreev(mids);
}

// Returns an empty string when the request succeeded; callers test for that. An interrupted
// promise is recognised by the name MakePromise gives its placeholder structure.
std::string ReplyError(const GstStructure* reply)
{
    if (gst_structure_has_name(reply, "interrupted"))
        return "interrupted";
    if (gst_structure_has_field(reply, "error")) {
        GError* err = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &err, nullptr);
        std::string text = err ? err->message : "error";
        g_clear_error(&err);
        return text;
    }
    return {};
}

} // namespace

// Asks webrtcbin for an offer or answer and delivers it as text parsed into our own description
// type. For an offer the receive options are first applied to the transceivers, because webrtcbin
// derives each section's direction from them. The result reaches the observer on the signalling
// thread. On a closed connection the call returns without any callback.
void Core::CreateDescription(bool offer, rtc::scoped_refptr<CreateSessionDescriptionObserver> observer,
    const PeerConnectionInterface::RTCOfferAnswerOptions& options)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
    }
    if (offer) {
        // The receive flags become transceiver directions.
        for (auto kind : {cricket::MEDIA_TYPE_AUDIO, cricket::MEDIA_TYPE_VIDEO}) {
            // Zero means do not receive, a positive value means receive, and a negative one leaves
            // the transceivers as they are.
            const int flag = kind == cricket::MEDIA_TYPE_VIDEO ? options.offer_to_receive_video
                                                               : options.offer_to_receive_audio;
            bool sending = false;
            for (auto& s : Senders())
                sending = sending || s->media_type() == kind;
            GArray* transceivers = nullptr;
            g_signal_emit_by_name(m_webrtc, "get-transceivers", &transceivers);
            // A sender's transceiver may not know its kind before negotiation.
            bool present = sending;
            for (guint i = 0; transceivers && i < transceivers->len; ++i) {
                auto* t = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
                GstWebRTCKind tkind = GST_WEBRTC_KIND_UNKNOWN;
                g_object_get(t, "kind", &tkind, nullptr);
                if ((tkind == GST_WEBRTC_KIND_VIDEO) != (kind == cricket::MEDIA_TYPE_VIDEO))
                    continue;
                present = true;
                // A transceiver made by AddTrack is send-and-receive; declining to receive narrows
                // it while our own media goes on.
                if (flag == 0 && sending)
                    g_object_set(t, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
            }
            if (transceivers)
                g_array_unref(transceivers);
            // A new section is needed just when nothing of this kind exists yet. Repeated offers
            // find the transceiver from the first one and add no more.
            if (flag > 0 && !present) {
                if (auto* t = AddReceiveTransceiver(kind))
                    gst_object_unref(t);
            }
        }
    }
    auto* promise = MakePromise(weak_from_this(), [offer, observer](Core& core, const GstStructure* reply) {
        std::string error = ReplyError(reply);
        GstWebRTCSessionDescription* desc = nullptr;
        if (error.empty())
            gst_structure_get(reply, offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
        std::string text;
        if (desc) {
            // Done before the text is produced, so the answer the application sends out and the
            // one it sets locally carry the same corrected fingerprints.
            if (!offer)
                ShareBundleFingerprint(desc->sdp);
            gchar* t = gst_sdp_message_as_text(desc->sdp);
            text = t;
            g_free(t);
            gst_webrtc_session_description_free(desc);
        } else if (error.empty()) {
            error = "no description in the reply";
        }
        // Captures plain copies, because the reply and its description are gone by the time the
        // task runs.
        core.Notify([observer, error, text, offer](PeerConnectionObserver&) {
            if (!error.empty()) {
                observer->OnFailure(error);
                return;
            }
            SdpParseError parse;
            auto created = CreateSessionDescription(
                offer ? SessionDescriptionInterface::kOffer : SessionDescriptionInterface::kAnswer, text, &parse);
            if (created)
                observer->OnSuccess(created.release());
            else
                observer->OnFailure("created description does not parse: " + parse.description);
        });
    });
    g_signal_emit_by_name(m_webrtc, offer ? "create-offer" : "create-answer", nullptr, promise);
    gst_promise_unref(promise);
}

// Hands a description to webrtcbin and stores it once webrtcbin has accepted it. The text is
// parsed twice over: into GStreamer's form for webrtcbin, and again into a fresh object for Local
// or Remote. Failures found here and errors from webrtcbin both arrive through the observer, on
// the signalling thread.
void Core::SetDescription(bool local, rtc::scoped_refptr<SetSessionDescriptionObserver> observer,
    std::unique_ptr<SessionDescriptionInterface> desc)
{
    // Reports through Notify even for errors found at once, so the observer is never called from
    // inside SetDescription. A null observer is allowed.
    auto fail = [&](const std::string& error) {
        Notify([observer, error](PeerConnectionObserver&) {
            if (observer)
                observer->OnFailure(error);
        });
    };
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
    }
    std::string text;
    if (!desc || !desc->ToString(&text))
        return fail("no description");
    GstSDPMessage* sdp = ParseSdp(text);
    if (!sdp)
        return fail("the description does not parse");
    GstWebRTCSDPType type = GST_WEBRTC_SDP_TYPE_OFFER;
    switch (desc->GetType()) {
    case SdpType::kOffer: type = GST_WEBRTC_SDP_TYPE_OFFER; break;
    case SdpType::kPrAnswer: type = GST_WEBRTC_SDP_TYPE_PRANSWER; break;
    case SdpType::kAnswer: type = GST_WEBRTC_SDP_TYPE_ANSWER; break;
    }
    // The wrapper below takes over sdp and is freed at the end of this function, while the reply
    // may come later and still needs the sections. The copy is shared by the promise callback and
    // the codec task.
    GstSDPMessage* copy = nullptr;
    gst_sdp_message_copy(sdp, &copy);
    GstWebRTCSessionDescription* gdesc = gst_webrtc_session_description_new(type, sdp);
    auto held = std::shared_ptr<SessionDescriptionInterface>(desc.release());
    auto sections = std::shared_ptr<GstSDPMessage>(copy, gst_sdp_message_free);
    // This has to happen before the offer is handed over, because webrtcbin matches sections with
    // transceivers while it applies the description and answers it.
    if (!local && type == GST_WEBRTC_SDP_TYPE_OFFER)
        FitSendersToOffer(sdp);
    auto* promise = MakePromise(weak_from_this(), [local, observer, held, sections](Core& core, const GstStructure* reply) {
        std::string error = ReplyError(reply);
        if (error.empty()) {
            {
                std::lock_guard lock(core.m_mutex);
                // Built again from the text, since held is shared with this callback and cannot
                // give up its ownership to a unique_ptr.
                auto owned = std::unique_ptr<SessionDescriptionInterface>(
                    CreateSessionDescription(held->type(), [&] {
                        std::string t;
                        held->ToString(&t);
                        return t;
                    }(), nullptr));
                if (local) {
                    core.m_local = std::move(owned);
                    core.m_localMids.clear();
                    for (const auto& s : ReadSections(sections.get()))
                        core.m_localMids.push_back(s.mid);
                } else {
                    core.m_remote = std::move(owned);
                }
            }
            // Called after the block above has released m_mutex, because AfterRemoteDescription
            // locks it. It runs before success is reported, so the observer already finds the new
            // receivers.
            if (!local)
                core.AfterRemoteDescription(sections.get());
            // Not from webrtcbin's thread: linking its sink pads there could wait on its own lock.
            if (held->GetType() == SdpType::kAnswer)
                core.m_signaling->PostTask(RTC_FROM_HERE, [self = core.shared_from_this(), sections] {
                    self->SelectCodecs(sections.get());
                });
        }
        core.Notify([observer, error](PeerConnectionObserver&) {
            if (!observer)
                return;
            if (error.empty())
                observer->OnSuccess();
            else
                observer->OnFailure(error);
        });
    });
    g_signal_emit_by_name(m_webrtc, local ? "set-local-description" : "set-remote-description", gdesc, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(gdesc);
}

namespace {

// The payload type a section gives Opus; -1 when it has none.
int OpusPayloadType(const GstSDPMedia* media)
{
    const gchar* rtpmap = nullptr;
    for (guint a = 0; (rtpmap = gst_sdp_media_get_attribute_val_n(media, "rtpmap", a)); ++a) {
        const char* name = std::strchr(rtpmap, ' ');
        if (name && g_ascii_strncasecmp(name + 1, "opus/", 5) == 0)
            return std::atoi(rtpmap);
    }
    return -1;
}

} // namespace

// Gives each sender that has no section yet the first free section of its kind that it can serve,
// and rewrites its preferences to the offer's numbering. If the offer lists Opus as 96, the
// sender's caps change from payload 111 to 96.
void Core::FitSendersToOffer(const GstSDPMessage* offer)
{
    const guint sections = gst_sdp_message_medias_len(offer);
    // Sections that an earlier negotiation gave a transceiver stay its own.
    std::vector<bool> taken(sections, false);
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(m_webrtc, "get-transceivers", &transceivers);
    for (guint i = 0; transceivers && i < transceivers->len; ++i) {
        // G_MAXUINT stands for no section. It fails the range test below, so a transceiver that
        // was never negotiated reserves nothing.
        guint mline = G_MAXUINT;
        g_object_get(g_array_index(transceivers, GstWebRTCRTPTransceiver*, i), "mlineindex", &mline, nullptr);
        if (mline < sections)
            taken[mline] = true;
    }
    if (transceivers)
        g_array_unref(transceivers);
    // webrtcbin gives a section only to a transceiver whose preferences meet
    // the offer's caps, payload types included; otherwise it answers
    // receive-only and the sender's media goes nowhere.
    for (auto& s : Senders()) {
        auto* sender = static_cast<GstRtpSender*>(s.get());
        GstWebRTCRTPTransceiver* transceiver = sender->transceiver();
        guint mline = G_MAXUINT;
        if (transceiver)
            g_object_get(transceiver, "mlineindex", &mline, nullptr);
        // A sender that already has a section keeps the payload types agreed on earlier.
        if (!transceiver || mline != G_MAXUINT)
            continue;
        const bool video = sender->media_type() == cricket::MEDIA_TYPE_VIDEO;
        for (guint i = 0; i < sections; ++i) {
            const GstSDPMedia* media = gst_sdp_message_get_media(offer, i);
            if (taken[i] || std::strcmp(gst_sdp_media_get_media(media), video ? "video" : "audio") != 0)
                continue;
            GstCaps* caps = nullptr;
            const int opus = video ? -1 : OpusPayloadType(media);
            if (video) {
                caps = detail::VideoCodecCapsFor(media);
            } else if (opus >= 0) {
                caps = gst_caps_from_string(kAudioCaps);
                gst_caps_set_simple(caps, "payload", G_TYPE_INT, opus, nullptr);
            }
            // A section without a codec we share is left free, and the search goes on with the
            // next one of the same kind.
            if (!caps || gst_caps_is_empty(caps)) {
                if (caps)
                    gst_caps_unref(caps);
                continue;
            }
            // The new caps replace the old preferences completely, so the SSRC from AddTrack has
            // to be put in again.
            gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, sender->ssrc(), nullptr);
            g_object_set(transceiver, "codec-preferences", caps, nullptr);
            gst_caps_unref(caps);
            // Marks the section as used, so that two senders of one kind end up in different
            // sections: the first video sender takes the first usable video section and the next
            // one looks further.
            taken[i] = true;
            break;
        }
    }
}

// Runs on the signalling thread after an answer from either side was applied, and may run again on
// renegotiation. It finds each sender's section through its transceiver's m-line. The closed check
// comes first because the task was queued and Close may have released the pipeline meanwhile.
void Core::SelectCodecs(const GstSDPMessage* answer)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
    }
    for (auto& s : Senders()) {
        auto* sender = static_cast<GstRtpSender*>(s.get());
        guint mline = G_MAXUINT;
        if (GstWebRTCRTPTransceiver* transceiver = sender->transceiver())
            g_object_get(transceiver, "mlineindex", &mline, nullptr);
        // An m-line that was never assigned is G_MAXUINT and so fails this comparison, leaving
        // media null.
        const GstSDPMedia* media = mline < gst_sdp_message_medias_len(answer) ? gst_sdp_message_get_media(answer, mline)
                                                                                : nullptr;
        if (auto* audio = sender->audio()) {
            const int pt = media ? OpusPayloadType(media) : -1;
            // The audio leg is started even when the answer has no usable section for it, with the
            // default payload type in that case. A video sender without a section is skipped
            // instead.
            audio->Start(pt >= 0 ? pt : kAudioPayloadType);
            continue;
        }
        auto* video = sender->video();
        if (!video || !media)
            continue;
        auto codec = detail::NegotiatedVideoCodec(media);
        if (!codec || !video->Select(*codec))
            RTC_LOG(LS_WARNING) << "The answer's video section " << mline << " names no codec we send.";
    }
}

// Creates a receiver, track and stream entry for each section the peer sends in. Nothing is
// announced yet: OnPadAdded's probe does that when the first packet arrives. Holding the lock
// throughout means a pad added meanwhile sees either none or all of the new receivers.
void Core::AfterRemoteDescription(const GstSDPMessage* sdp)
{
    std::lock_guard lock(m_mutex);
    for (const auto& info : ReadSections(sdp)) {
        if (!info.sends)
            continue;
        // Receivers are recognised by mid, so applying a renegotiated description again does not
        // create a second track for the same section.
        bool known = false;
        for (auto& r : m_receivers)
            known = known || r->info().mid == info.mid;
        if (known)
            continue;
        // A description may leave the track unnamed; the track then gets a random id, as it needs
        // one.
        const std::string trackId = info.track_id.empty() ? rtc::CreateRandomUuid() : info.track_id;
        rtc::scoped_refptr<MediaStreamTrackInterface> track;
        rtc::scoped_refptr<RemoteVideoSource> source;
        if (info.kind == cricket::MEDIA_TYPE_VIDEO) {
            source = rtc::make_ref_counted<RemoteVideoSource>();
            track = VideoTrack::Create(trackId, source.get());
        } else {
            track = AudioTrack::Create(trackId, nullptr);
        }
        SectionInfo named = info;
        // Sections without a stream id are gathered in one stream named "default". The receiver
        // stores this name too, because the probe uses it to find the stream in m_remoteStreams.
        if (named.stream_id.empty())
            named.stream_id = "default";
        auto& stream = m_remoteStreams[named.stream_id];
        if (!stream)
            stream = MediaStream::Create(named.stream_id);
        if (info.kind == cricket::MEDIA_TYPE_VIDEO)
            stream->AddTrack(static_cast<VideoTrackInterface*>(track.get()));
        else
            stream->AddTrack(static_cast<AudioTrackInterface*>(track.get()));
        m_receivers.push_back(rtc::make_ref_counted<GstRtpReceiver>(named, track, source));
    }
}

// Candidates are refused until a remote description has been applied, so a caller that gets them
// earlier has to keep them and try again. True means the candidate was passed to webrtcbin, not
// that ICE could use it.
bool Core::AddIceCandidate(const IceCandidateInterface* candidate)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || !candidate || !m_remote)
            return false;
    }
    std::string line;
    if (!candidate->ToString(&line))
        return false;
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(candidate->sdp_mline_index()), line.c_str());
    return true;
}

// Called on a GStreamer thread for each local candidate. An empty one carries no address and is
// not passed on.
void Core::OnIceCandidate(guint mline, const gchar* candidate)
{
    if (!candidate || !*candidate)
        return;
    std::string mid;
    {
        std::lock_guard lock(m_mutex);
        // The mids are known once the local description has been stored. A candidate that comes
        // before that is labelled with its index.
        mid = mline < m_localMids.size() ? m_localMids[mline] : std::to_string(mline);
    }
    std::string line = candidate;
    Notify([mid, mline, line](PeerConnectionObserver& o) {
        SdpParseError error;
        auto c = CreateIceCandidate(mid, int(mline), line, &error);
        if (!c)
            return;
        RTC_LOG(LS_VERBOSE) << "ICE candidate to the observer: " << line;
        // The observer borrows the candidate for the length of this call and has to copy what it
        // wants to keep.
        o.OnIceCandidate(c.get());
    });
}

// Merges webrtcbin's ICE state with the layer's own view of a silent peer. The raw state is stored
// first in any case, and then reported unless a silence is being held. The first time ICE comes
// up, it also announces the route and starts the watchdog.
void Core::OnIceStateChanged()
{
    GstWebRTCICEConnectionState s;
    g_object_get(m_webrtc, "ice-connection-state", &s, nullptr);
    auto state = static_cast<PeerConnectionInterface::IceConnectionState>(s);
    m_gstIce = state;
    const bool up = state == PeerConnectionInterface::kIceConnectionConnected
        || state == PeerConnectionInterface::kIceConnectionCompleted;
    // Starts the silence clock. m_lastMediaMs is 0 until then, and the first watchdog run would
    // otherwise measure the silence from time zero and report a failure at once.
    if (up)
        m_lastMediaMs = rtc::TimeMillis();
    // While the layer holds "disconnected" for a silent peer, libnice's
    // "connected" is not news.
    auto reported = m_reportedIce.load();
    if (up && (reported == PeerConnectionInterface::kIceConnectionDisconnected
                  || reported == PeerConnectionInterface::kIceConnectionFailed))
        return;
    ReportIce(state);
    if (up) {
        bool route = false;
        bool watchdog = false;
        {
            std::lock_guard lock(m_mutex);
            // exchange reads the old flag and sets it in one step under the lock, so the work
            // below is done the first time ICE is up and not when it moves on from connected to
            // completed.
            route = !std::exchange(m_routeReported, true);
            watchdog = !std::exchange(m_watchdogRunning, true);
        }
        if (route)
            Notify([](PeerConnectionObserver& o) { o.OnIceSelectedCandidatePairChanged(); });
        if (watchdog) {
            auto self = shared_from_this();
            m_signaling->PostDelayedTask(RTC_FROM_HERE, [self] { self->Watchdog(); }, kWatchdogPeriodMs);
        }
    }
}

// Called on the ICE agent's thread when a stream switches to another pair. The text of the pair is
// compared with the last one for that stream: a first pair A|B is just stored, a repeat of it is
// ignored, and a later A|C notifies the observer, provided the first route has been reported.
void Core::OnSelectedPair(guint stream, NiceCandidate* local, NiceCandidate* remote)
{
    if (!local || !remote)
        return;
    auto text = [](const NiceCandidate* c) {
        gchar address[NICE_ADDRESS_STRING_LEN] = {};
        nice_address_to_string(&c->addr, address);
        return std::string(address) + ":" + std::to_string(nice_address_get_port(&c->addr));
    };
    const std::string pair = text(local) + "|" + text(remote);
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        // operator[] creates an empty entry for a new stream, and the emptiness is what marks the
        // first selection below.
        std::string& last = m_selectedPairs[stream];
        if (last == pair)
            return;
        // The first selection of a stream is the route that connecting reports.
        changed = !last.empty() && m_routeReported;
        last = pair;
    }
    RTC_LOG(LS_INFO) << "ICE stream " << stream << " selected " << pair;
    if (changed)
        Notify([](PeerConnectionObserver& o) { o.OnIceSelectedCandidatePairChanged(); });
}

// Swaps in the new state and tells the observer only if it differs from the old one. The watchdog,
// packet arrival and webrtcbin can therefore all call it without causing repeated notices.
void Core::ReportIce(PeerConnectionInterface::IceConnectionState state)
{
    if (m_reportedIce.exchange(state) == state)
        return;
    Notify([state](PeerConnectionObserver& o) { o.OnIceConnectionChange(state); });
}

// One step of the silence check, which posts itself again at the end. After 4,900 ms of silence
// nothing happens, after 5,100 ms the peer is reported disconnected, and after 60,000 ms failed.
// Coming back from disconnected is not done here but in OnMedia, as soon as a packet arrives.
void Core::Watchdog()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
    }
    const int64_t silent = rtc::TimeMillis() - m_lastMediaMs.load();
    const auto reported = m_reportedIce.load();
    // A failed connection ends the chain. The step that reports the failure still posts one more,
    // which stops here.
    if (reported == PeerConnectionInterface::kIceConnectionFailed)
        return;
    if (silent >= kSilenceFailedMs)
        ReportIce(PeerConnectionInterface::kIceConnectionFailed);
    else if (silent >= kSilenceDisconnectedMs && reported != PeerConnectionInterface::kIceConnectionDisconnected)
        ReportIce(PeerConnectionInterface::kIceConnectionDisconnected);
    auto self = shared_from_this();
    m_signaling->PostDelayedTask(RTC_FROM_HERE, [self] { self->Watchdog(); }, kWatchdogPeriodMs);
}

// Runs on a streaming thread for each arriving buffer or buffer list, so the usual path is just
// two atomic operations. The arguments are not used; the arrival itself is what counts.
void Core::OnMedia(GstBuffer*, bool)
{
    m_lastMediaMs = rtc::TimeMillis();
    if (m_reportedIce.load() == PeerConnectionInterface::kIceConnectionDisconnected) {
        // Returns to completed if webrtcbin had got that far, and otherwise to connected, since
        // receiving a packet shows that the path works.
        auto back = m_gstIce.load();
        if (back != PeerConnectionInterface::kIceConnectionCompleted)
            back = PeerConnectionInterface::kIceConnectionConnected;
        ReportIce(back);
    }
}

// Watches for "nicesrc", the element through which data from the ICE transport enters the
// pipeline, and puts a probe on its output. The probe sits ahead of decryption, so handshake and
// control packets count as signs of life too.
void Core::OnElementAdded(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || std::strcmp(GST_OBJECT_NAME(factory), "nicesrc") != 0)
        return;
    GstPad* pad = gst_element_get_static_pad(element, "src");
    if (!pad)
        return;
    std::weak_ptr<Core> weak = weak_from_this();
    // Packets may travel singly or in lists, so both kinds are watched; with single buffers alone,
    // a peer whose packets come in lists could look silent.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            if (auto core = static_cast<std::weak_ptr<Core>*>(data)->lock())
                core->OnMedia(nullptr, false);
            return GST_PAD_PROBE_OK;
        },
        new std::weak_ptr<Core>(weak), [](gpointer data) { delete static_cast<std::weak_ptr<Core>*>(data); });
    gst_object_unref(pad);
}

// Called when webrtcbin exposes a received stream. It records the codec, finds the receiver made
// from the remote description, sets a probe for CSRCs and the stream's announcement, and links a
// decoding branch. The probe is added before the linking, so it is in place when the first packet
// flows.
void Core::OnPadAdded(GstPad* pad)
{
    // The sink pads that AddTrack requests raise this signal as well and are not received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* media = gst_structure_get_string(s, "media");
    const bool video = media && std::strcmp(media, "video") == 0;
    const char* name = gst_structure_get_string(s, "encoding-name");
    // Copied, because the strings of the structure belong to the caps, which are released a few
    // lines further down.
    const std::string encoding = name ? name : "";
    guint padSsrc = 0;
    if (video && gst_structure_get_uint(s, "ssrc", &padSsrc)) {
        std::lock_guard lock(m_mutex);
        // Converting to the codec type and back gives the name one fixed spelling, whatever the
        // caps use.
        m_receivedCodecs[padSsrc] = CodecTypeToPayloadString(PayloadStringToCodecType(encoding));
    }
    gst_caps_unref(caps);

    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    guint mline = 0;
    if (transceiver) {
        g_object_get(transceiver, "mlineindex", &mline, nullptr);
        gst_object_unref(transceiver);
    }
    rtc::scoped_refptr<GstRtpReceiver> receiver;
    {
        std::lock_guard lock(m_mutex);
        // A mid is the same on both sides of a section, so the local list can be used to find a
        // receiver that was named by the remote description.
        std::string mid = mline < m_localMids.size() ? m_localMids[mline] : std::to_string(mline);
        for (auto& r : m_receivers)
            if (r->info().mid == mid)
                receiver = r;
        // If no mid matches, the first receiver of the same kind is taken. With none of that kind
        // either, receiver stays null: the media is still linked, but no stream is announced and
        // video frames are discarded.
        if (!receiver)
            for (auto& r : m_receivers)
                if ((r->media_type() == cricket::MEDIA_TYPE_VIDEO) == video && !receiver)
                    receiver = r;
    }

    // Every packet's CSRC list goes to the hook; the first one announces the stream.
    struct ProbeState {
        // Weak for the same reason as in OnElementAdded: probes are not removed by Close.
        std::weak_ptr<Core> core;
        rtc::scoped_refptr<GstRtpReceiver> receiver;
        bool audio;
        bool seen { false };
    };
    auto* state = new ProbeState {weak_from_this(), receiver, !video};
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* st = static_cast<ProbeState*>(data);
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            if (buffer && gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
                uint32_t record[kCsrcRecordWords] = {};
                const uint8_t count = std::min<uint8_t>(gst_rtp_buffer_get_csrc_count(&rtp), 15);
                // Both kinds share one record layout: video's CSRCs start at word 0 and audio's at
                // word 15. An RTP header holds at most 15 of them, so the halves do not overlap,
                // and unused words stay 0. An audio packet with two CSRCs fills words 15 and 16.
                uint32_t* words = record + (st->audio ? 15 : 0);
                for (uint8_t i = 0; i < count; ++i)
                    words[i] = gst_rtp_buffer_get_csrc(&rtp, i);
                const uint32_t ssrc = gst_rtp_buffer_get_ssrc(&rtp);
                // A video frame ends with its marked packet; its CSRCs are the frame's.
                const bool due = st->audio || (gst_rtp_buffer_get_marker(&rtp) && count > 0);
                gst_rtp_buffer_unmap(&rtp);
                // Copied under the lock and called without it, so the hook may itself call
                // SetCsrcHook and a slow one does not block other connections.
                CsrcHook hook;
                if (due) {
                    std::lock_guard lock(g_settingsMutex);
                    hook = g_csrcHook;
                }
                if (hook)
                    hook(record, kCsrcRecordWords, st->audio ? 1 : 0, ssrc);
            }
            // Waiting for a real packet means the observer hears of a stream when media flows, not
            // when it was merely negotiated. seen belongs to this pad, while m_announcedStreams
            // covers the other tracks of the same stream.
            if (!std::exchange(st->seen, true) && st->receiver) {
                if (auto core = st->core.lock()) {
                    rtc::scoped_refptr<MediaStream> stream;
                    {
                        std::lock_guard lock(core->m_mutex);
                        const auto& id = st->receiver->info().stream_id;
                        if (core->m_announcedStreams.insert(id).second)
                            stream = core->m_remoteStreams[id];
                    }
                    if (stream)
                        core->Notify([stream](PeerConnectionObserver& o) { o.OnAddStream(stream); });
                }
            }
            return GST_PAD_PROBE_OK;
        },
        state, [](gpointer data) { delete static_cast<ProbeState*>(data); });

    if (video) {
        rtc::scoped_refptr<RemoteVideoSource> source(receiver ? receiver->source() : nullptr);
        // The callback holds its own reference to the source, so frames still being decoded have a
        // valid target whatever happens to the receiver.
        if (!detail::LinkVideoReceiveBranch(m_pipeline, pad, encoding, [source](const VideoFrame& frame) {
                if (source)
                    source->OnFrame(frame);
            }, m_decoders))
            RTC_LOG(LS_ERROR) << "The received " << encoding << " video does not link to its decoder.";
        return;
    }
    auto played = detail::LinkAudioReceiveBranch(m_pipeline, pad, m_recording);
    if (played) {
        std::lock_guard lock(m_mutex);
        // Kept until Close has stopped the pipeline, since the mix and the branch both use the
        // source while sound is flowing.
        m_playedAudio.push_back(std::move(played));
    }
}

// Checks the limits, stores the maximum and applies it to the video senders present. The minimum
// takes part in the checks alone. Leaving the maximum out lifts an earlier one, since the empty
// value is stored and passed on like any other.
RTCError Core::SetBitrate(const BitrateSettings& bitrate)
{
    if (bitrate.min_bitrate_bps && *bitrate.min_bitrate_bps < 0)
        return {RTCError::Type::kInvalidParameter, "negative minimum bitrate"};
    if (bitrate.max_bitrate_bps && bitrate.min_bitrate_bps && *bitrate.max_bitrate_bps < *bitrate.min_bitrate_bps)
        return {RTCError::Type::kInvalidParameter, "maximum bitrate below the minimum"};
    std::vector<rtc::scoped_refptr<GstRtpSender>> senders;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return {RTCError::Type::kInvalidState, "closed"};
        m_maxBitrate = bitrate.max_bitrate_bps;
        // A copy, so the encoders are adjusted without m_mutex being held.
        senders = m_senders;
    }
    for (auto& s : senders)
        if (s->media_type() == cricket::MEDIA_TYPE_VIDEO)
            s->SetConnectionMaximum(bitrate.max_bitrate_bps);
    return RTCError::OK();
}

// True means the request was made; the reports come later through the observer. If the connection
// closes in between, they do not come at all.
bool Core::GetStats(rtc::scoped_refptr<StatsObserver> observer)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || !observer)
            return false;
    }
    auto* promise = MakePromise(weak_from_this(),
        [observer](Core& core, const GstStructure* reply) { core.DeliverStats(observer, reply); });
    g_signal_emit_by_name(m_webrtc, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
    return true;
}

void Core::DeliverStats(rtc::scoped_refptr<StatsObserver> observer, const GstStructure* reply)
{
    // One "ssrc" report per outbound and inbound stream, named as the legacy
    // reports are. The session's own source of a stream we only receive is
    // listed as outbound too; only our senders' SSRCs count as sent.
    auto reports = std::make_shared<std::vector<std::unique_ptr<StatsReport>>>();
    std::map<uint32_t, cricket::MediaType> kinds;
    std::set<uint32_t> sent;
    std::map<uint32_t, std::string> codecs;
    for (auto& s : Senders()) {
        kinds[s->ssrc()] = s->media_type();
        sent.insert(s->ssrc());
        codecs[s->ssrc()] = static_cast<GstRtpSender*>(s.get())->CodecName();
    }
    for (auto& r : Receivers())
        if (r->media_type() == cricket::MEDIA_TYPE_AUDIO)
            codecs[r->ssrc()] = "opus";
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [ssrc, name] : m_receivedCodecs)
            codecs[ssrc] = name;
    }
    const double now = double(rtc::TimeMillis());
    if (reply) {
        using Context = std::tuple<decltype(reports)*, std::map<uint32_t, cricket::MediaType>*, std::set<uint32_t>*,
            std::map<uint32_t, std::string>*>;
        Context context {&reports, &kinds, &sent, &codecs};
        // The reply holds one nested structure per statistics object. Returning TRUE moves on to
        // the next, so entries that are not RTP streams are skipped without ending the walk.
        gst_structure_foreach(
            reply,
            [](GQuark, const GValue* value, gpointer data) -> gboolean {
                auto& [list, kindOf, ours, codecOf] = *static_cast<Context*>(data);
                if (!GST_VALUE_HOLDS_STRUCTURE(value))
                    return TRUE;
                const GstStructure* st = gst_value_get_structure(value);
                GstWebRTCStatsType type;
                if (!gst_structure_get(st, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
                    return TRUE;
                const bool outbound = type == GST_WEBRTC_STATS_OUTBOUND_RTP;
                if (!outbound && type != GST_WEBRTC_STATS_INBOUND_RTP)
                    return TRUE;
                guint ssrc = 0;
                guint64 bytes = 0;
                guint64 packets = 0;
                gint lost = 0;
                gst_structure_get_uint(st, "ssrc", &ssrc);
                if (outbound && !ours->count(ssrc))
                    return TRUE;
                gst_structure_get_uint64(st, outbound ? "bytes-sent" : "bytes-received", &bytes);
                gst_structure_get_uint64(st, outbound ? "packets-sent" : "packets-received", &packets);
                gst_structure_get_int(st, "packets-lost", &lost);
                // The id is the SSRC and the direction, such as "1234_send" or "1234_recv". The
                // number comes first so that it can be read back from the id further down.
                auto report = std::make_unique<StatsReport>(StatsReport::kStatsReportTypeSsrc,
                    std::to_string(ssrc) + (outbound ? "_send" : "_recv"));
                if (outbound) {
                    report->AddInt64(StatsReport::kStatsValueNameBytesSent, int64_t(bytes));
                    report->AddInt(StatsReport::kStatsValueNamePacketsSent, int(packets));
                } else {
                    report->AddInt64(StatsReport::kStatsValueNameBytesReceived, int64_t(bytes));
                    report->AddInt(StatsReport::kStatsValueNamePacketsReceived, int(packets));
                    report->AddInt(StatsReport::kStatsValueNamePacketsLost, lost);
                }
                auto kind = kindOf->find(ssrc);
                const bool video = kind != kindOf->end() && kind->second == cricket::MEDIA_TYPE_VIDEO;
                auto codec = codecOf->find(ssrc);
                report->AddString(StatsReport::kStatsValueNameCodecName,
                    codec != codecOf->end() && !codec->second.empty() ? codec->second : video ? "" : "opus");
                report->AddString(StatsReport::kStatsValueNameMediaType, video ? "video" : "audio");
                (*list)->push_back(std::move(report));
                return TRUE;
            },
            &context);
    }
    {
        std::lock_guard lock(m_mutex);
        std::set<uint32_t> listed;
        for (auto& r : *reports)
            if (const auto* bytes = r->FindValue(StatsReport::kStatsValueNameBytesSent)) {
                // stoul stops at the underscore, so "1234_send" gives 1234. Only outbound reports
                // have a bytes-sent value, so inbound ones do not get this far.
                const uint32_t ssrc = uint32_t(std::stoul(r->id()));
                const auto* packets = r->FindValue(StatsReport::kStatsValueNamePacketsSent);
                m_lastSent[ssrc] = {bytes->int64_val(), packets ? packets->int_val() : 0};
                listed.insert(ssrc);
            }
        // Fills in the senders webrtcbin left out. If SSRC 1234 was last listed with 5,000 bytes
        // and is now missing, its report repeats 5,000, so totals do not drop to nothing. A sender
        // that was never listed gets no report.
        for (uint32_t ssrc : sent) {
            auto last = m_lastSent.find(ssrc);
            if (listed.count(ssrc) || last == m_lastSent.end())
                continue;
            auto report = std::make_unique<StatsReport>(StatsReport::kStatsReportTypeSsrc, std::to_string(ssrc) + "_send");
            report->AddInt64(StatsReport::kStatsValueNameBytesSent, last->second.first);
            report->AddInt(StatsReport::kStatsValueNamePacketsSent, last->second.second);
            const bool video = kinds[ssrc] == cricket::MEDIA_TYPE_VIDEO;
            report->AddString(StatsReport::kStatsValueNameCodecName, codecs[ssrc].empty() && !video ? "opus" : codecs[ssrc]);
            report->AddString(StatsReport::kStatsValueNameMediaType, video ? "video" : "audio");
            reports->push_back(std::move(report));
        }
    }
    // One time for the whole set, taken before the reports were built, so rates worked out from
    // two deliveries use the same interval for each stream.
    for (auto& r : *reports)
        r->set_timestamp(now);
    Notify([observer, reports](PeerConnectionObserver&) {
        // The list holds plain pointers into reports, which the task keeps alive. The observer may
        // use them during OnComplete and must copy what it needs later.
        StatsReports list;
        for (auto& r : *reports)
            list.push_back(r.get());
        observer->OnComplete(list);
    });
}

// The object the application holds; it forwards to a Core. The split is needed because signal
// handlers hold shared references to the core: if the application held the core directly,
// releasing it would never bring the count to zero. Here the release destroys this wrapper, whose
// destructor closes the core and so frees those handlers.
class GstPeerConnection : public PeerConnectionInterface {
public:
    explicit GstPeerConnection(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
    // A connection released unclosed is closed here: nothing reaches its observer afterwards.
    ~GstPeerConnection() override { m_core->Close(); }

    rtc::scoped_refptr<RtpSenderInterface> AddTrack(
        rtc::scoped_refptr<MediaStreamTrackInterface> track, const std::vector<std::string>& stream_ids) override
    {
        return m_core->AddTrack(std::move(track), stream_ids);
    }
    std::vector<rtc::scoped_refptr<RtpSenderInterface>> GetSenders() const override { return m_core->Senders(); }
    std::vector<rtc::scoped_refptr<RtpReceiverInterface>> GetReceivers() const override { return m_core->Receivers(); }
    void CreateOffer(CreateSessionDescriptionObserver* observer, const RTCOfferAnswerOptions& options) override
    {
        // The plain pointer turns into a counted reference here, which keeps the observer alive
        // until the asynchronous result has been delivered.
        m_core->CreateDescription(true, observer, options);
    }
    void CreateAnswer(CreateSessionDescriptionObserver* observer, const RTCOfferAnswerOptions& options) override
    {
        m_core->CreateDescription(false, observer, options);
    }
    void SetLocalDescription(SetSessionDescriptionObserver* observer, SessionDescriptionInterface* desc) override
    {
        // Takes ownership of desc at once, so it is freed on failure too and the caller must not
        // use it afterwards.
        m_core->SetDescription(true, observer, std::unique_ptr<SessionDescriptionInterface>(desc));
    }
    void SetRemoteDescription(SetSessionDescriptionObserver* observer, SessionDescriptionInterface* desc) override
    {
        m_core->SetDescription(false, observer, std::unique_ptr<SessionDescriptionInterface>(desc));
    }
    const SessionDescriptionInterface* local_description() const override { return m_core->Local(); }
    const SessionDescriptionInterface* remote_description() const override { return m_core->Remote(); }
    bool AddIceCandidate(const IceCandidateInterface* candidate) override { return m_core->AddIceCandidate(candidate); }
    bool GetStats(StatsObserver* observer, MediaStreamTrackInterface*, StatsOutputLevel) override
    {
        // The track and the level are not used: the reports cover all streams of the connection.
        return m_core->GetStats(observer);
    }
    RTCError SetBitrate(const BitrateSettings& bitrate) override { return m_core->SetBitrate(bitrate); }
    SignalingState signaling_state() override { return m_core->Signaling(); }
    IceConnectionState ice_connection_state() override { return m_core->Ice(); }
    IceGatheringState ice_gathering_state() override { return m_core->Gathering(); }
    void Close() override { m_core->Close(); }

private:
    std::shared_ptr<Core> m_core;
};

} // namespace

// Used by the factory.
rtc::scoped_refptr<PeerConnectionInterface> MakeGstPeerConnection(
    const PeerConnectionInterface::RTCConfiguration& configuration, PeerConnectionObserver* observer,
    rtc::Thread* signaling, rtc::scoped_refptr<cricket::VideoChannel> video_channel,
    std::shared_ptr<const VideoEncoderFactory> encoders, std::shared_ptr<const VideoDecoderFactory> decoders,
    std::shared_ptr<detail::AudioRecordingGate> recording)
{
    // Has to be a shared_ptr before Start runs, since the handlers take their references through
    // shared_from_this.
    auto core = std::make_shared<Core>(observer, signaling, std::move(video_channel), std::move(encoders),
        std::move(decoders), std::move(recording));
    if (!core->Start(configuration)) {
        // Handlers connected before the failure already hold the core, so merely dropping this
        // pointer would leave core and pipeline alive. Close disconnects them and releases
        // whatever was built.
        core->Close();
        return nullptr;
    }
    return rtc::make_ref_counted<GstPeerConnection>(core);
}

} // namespace corvana
} // namespace webrtc
