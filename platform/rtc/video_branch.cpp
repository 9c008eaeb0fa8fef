/*
 * Joins the video codecs to a GStreamer pipeline in both directions, and turns SDP formats into
 * codec caps. To send, Select builds a leg of encoder, appsrc and payloader on the webrtc sink
 * pad; OnFrame then encodes into it, and a peer's key frame request comes back through
 * m_keyRequested. To receive, LinkVideoReceiveBranch attaches a depayloader and an appsink whose
 * callback decodes each sample and delivers the picture. The send leg is guarded by m_mutex, and
 * frames are dropped until Select has made one. On the receiving side the decoder and a pad probe
 * share one KeyRequests.
 */
#include "platform/rtc/detail/video_branch.h"

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

namespace webrtc {
inline namespace corvana {
namespace detail {

namespace {

// The first number of RTP's dynamic payload type range, which runs to 127.
constexpr int kFirstPayloadType = 96;
constexpr unsigned kFrameRate = 30;

// The encoders may use every core: they take threads as the frame needs them.
int32_t EncoderCores() { return int32_t(std::max(1u, std::thread::hardware_concurrency())); }
// In bytes. The payloader splits frames to this size, and the encoder is told the same limit in
// InitEncode.
constexpr guint kMtu = 1200;
constexpr int kRtpClockHz = 90'000;

// The new element carries a floating reference, which gst_bin_add takes over. A caller that gives
// up before that point must unref it.
GstElement* MakeElement(const char* factory)
{
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e)
        RTC_LOG(LS_ERROR) << "GStreamer element " << factory << " is missing.";
    return e;
}

// Sets a property only where this GStreamer has it (older payloaders lack some).
void SetIfPresent(GstElement* e, const char* name, const char* value)
{
    // GLib warns about setting an unknown property, hence the lookup. The value is passed as text
    // so that enum names are parsed into the property's own type.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), name))
        gst_util_set_object_arg(G_OBJECT(e), name, value);
}

// The same caps describe what the appsrc feeds the payloader and what the appsink accepts from the
// depayloader, so both directions use one bitstream layout per codec.
struct Elements {
    const char* payloader;
    const char* depayloader;
    const char* caps;
};

std::optional<Elements> ElementsOf(VideoCodecType type)
{
    switch (type) {
    case kVideoCodecVP8:
        return Elements {"rtpvp8pay", "rtpvp8depay", "video/x-vp8"};
    case kVideoCodecVP9:
        return Elements {"rtpvp9pay", "rtpvp9depay", "video/x-vp9"};
    case kVideoCodecH264:
        // With alignment=au one buffer holds one whole access unit, so a buffer corresponds to a
        // frame, as the encoder and decoder code here expects.
        return Elements {"rtph264pay", "rtph264depay", "video/x-h264,stream-format=byte-stream,alignment=au"};
    default:
        // An empty result makes Select and LinkVideoReceiveBranch refuse the codec.
        return std::nullopt;
    }
}

// Splits at semicolons, then at the first equals sign: "a=1; b=2=3;flag" gives a to "1" and b to
// "2=3", while "flag" is dropped for having no value. A repeated key keeps its last value.
std::map<std::string, std::string> ParseFmtp(const std::string& text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        const auto b = item.find_first_not_of(' ');
        // A blank item, as in "a=1; ", has no first character to cut from, and substr would throw
        // on npos.
        if (b == std::string::npos)
            continue;
        item = item.substr(b);
        const auto eq = item.find('=');
        if (eq != std::string::npos)
            out[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return out;
}

// Hands coded frames to the leg's appsrc.
struct PushToAppsrc : EncodedImageCallback {
    Result OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo*, const RTPFragmentationHeader*) override
    {
        // Copies the bytes, so the buffer can travel down the pipeline after the encoder has
        // reused or freed the image.
        GstBuffer* buffer = gst_buffer_new_memdup(image.data.data(), image.data.size());
        // Elements downstream tell key frames from the rest by the absence of this flag.
        if (image.frameType != kVideoFrameKey)
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        // The push takes over the buffer's reference, so there is no unref here.
        gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
        return {};
    }
    // Borrowed: the pipeline holds the element. Select sets it before it registers this callback
    // with the encoder.
    GstElement* appsrc { nullptr };
};

} // namespace

namespace {

// The fmtp parameters become string fields beside the fixed RTP ones. The caller owns the
// structure until gst_caps_append_structure takes it.
GstStructure* CodecStructure(const SdpVideoFormat& format, int pt)
{
    GstStructure* s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
        G_TYPE_STRING, format.name.c_str(), "clock-rate", G_TYPE_INT, kRtpClockHz, "payload", G_TYPE_INT, pt,
        "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, nullptr);
    for (const auto& [key, value] : format.parameters)
        gst_structure_set(s, key.c_str(), G_TYPE_STRING, value.c_str(), nullptr);
    return s;
}

// The section's format at `index`: its rtpmap name and fmtp parameters.
NegotiatedCodec SectionFormat(const GstSDPMedia* media, guint index)
{
    const std::string pt = gst_sdp_media_get_format(media, index);
    NegotiatedCodec codec;
    codec.payloadType = std::atoi(pt.c_str());
    for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
        const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
        // The value has to start with the payload type followed by a space. Without the space
        // test, type "10" would also match "101 VP8/90000".
        if (!attr->value || std::strncmp(attr->value, pt.c_str(), pt.size()) != 0 || attr->value[pt.size()] != ' ')
            continue;
        const std::string rest = attr->value + pt.size() + 1;
        // An rtpmap of "96 VP8/90000" leaves "VP8/90000" in rest, and the name is the part before
        // the slash.
        if (std::strcmp(attr->key, "rtpmap") == 0)
            codec.format.name = rest.substr(0, rest.find('/'));
        else if (std::strcmp(attr->key, "fmtp") == 0)
            codec.format.parameters = ParseFmtp(rest);
    }
    return codec;
}

bool Encodable(const NegotiatedCodec& codec)
{
    // The name stays empty when the section has no rtpmap for the format, and such a format is
    // passed over.
    return !codec.format.name.empty() && IsFormatSupported(BuiltinVideoCodecs(), codec.format);
}

} // namespace

GstCaps* NewVideoCodecCaps()
{
    GstCaps* caps = gst_caps_new_empty();
    int pt = kFirstPayloadType;
    for (const auto& format : BuiltinVideoCodecs()) {
        gst_caps_append_structure(caps, CodecStructure(format, pt));
        // Three formats get 96, 98 and 100. The highest payload type is 127, so this step leaves
        // room for 16 formats, the last one at 126.
        pt += 2;
    }
    return caps;
}

// Keeps the section's order and its own payload type numbers. When nothing in it can be encoded
// the result is empty caps, not null; the caller owns them either way.
GstCaps* VideoCodecCapsFor(const GstSDPMedia* media)
{
    GstCaps* caps = gst_caps_new_empty();
    for (guint i = 0; i < gst_sdp_media_formats_len(media); ++i) {
        const auto codec = SectionFormat(media, i);
        if (Encodable(codec))
            gst_caps_append_structure(caps, CodecStructure(codec.format, codec.payloadType));
    }
    return caps;
}

// The first encodable format wins, so the section's order decides: with formats "98 96" and no
// encoder for 98, the result is 96.
std::optional<NegotiatedCodec> NegotiatedVideoCodec(const GstSDPMedia* media)
{
    for (guint i = 0; i < gst_sdp_media_formats_len(media); ++i) {
        auto codec = SectionFormat(media, i);
        if (Encodable(codec))
            return codec;
    }
    return std::nullopt;
}

// One codec's sending chain. The element pointers are borrowed from the pipeline's bin, so
// RemoveLeg has to take the elements out before the leg is dropped.
struct VideoSendBranch::Leg {
    NegotiatedCodec codec;
    GstElement* appsrc { nullptr };
    GstElement* payloader { nullptr };
    std::unique_ptr<VideoEncoder> encoder;
    // The encoder keeps a pointer to this member, so the leg lives on the heap and only its
    // unique_ptr is moved.
    PushToAppsrc push;
    // The size last given to InitEncode, whether or not the encoder opened; a frame of another
    // size opens it again.
    int width { 0 };
    int height { 0 };
    bool open { false };
    // The encoder came from the connection's factory; a built-in one takes
    // over when it does not open.
    bool fromFactory { false };
};

// Takes its own reference to the sink pad but none to the pipeline, which must therefore outlive
// this object: the destructor still removes elements from it.
VideoSendBranch::VideoSendBranch(GstElement* pipeline, GstPad* webrtc_sink, uint32_t ssrc,
    rtc::scoped_refptr<cricket::VideoChannel> channel, std::shared_ptr<const VideoEncoderFactory> encoders)
    : m_pipeline(pipeline)
    , m_webrtcSink(GST_PAD(gst_object_ref(webrtc_sink)))
    , m_ssrc(ssrc)
    , m_channel(std::move(channel))
    , m_encoders(std::move(encoders))
{
}

VideoSendBranch::~VideoSendBranch()
{
    {
        // The leg goes before the pad is released below, because RemoveLeg unlinks from that pad.
        std::lock_guard lock(m_mutex);
        RemoveLeg();
    }
    gst_object_unref(m_webrtcSink);
}

// The caller holds m_mutex. Does nothing without a leg, so it can be called at any stage.
void VideoSendBranch::RemoveLeg()
{
    if (!m_leg)
        return;
    GstPad* src = gst_element_get_static_pad(m_leg->payloader, "src");
    // Frees the webrtc sink pad for the next leg's payloader, since a pad has one peer at a time.
    gst_pad_unlink(src, m_webrtcSink);
    gst_object_unref(src);
    for (GstElement* e : {m_leg->appsrc, m_leg->payloader}) {
        // An element has to be in the NULL state before its last reference goes, and
        // gst_bin_remove drops the bin's reference.
        gst_element_set_state(e, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(m_pipeline), e);
    }
    m_leg.reset();
}

// Builds the leg for a codec, or keeps the current one if payload type and format are unchanged. A
// codec without elements or encoder is refused with the old leg still running; a failure after
// RemoveLeg leaves no leg, and OnFrame then drops its frames.
bool VideoSendBranch::Select(const NegotiatedCodec& codec)
{
    std::lock_guard lock(m_mutex);
    if (m_leg && m_leg->codec.payloadType == codec.payloadType && IsSameCodec(m_leg->codec.format, codec.format))
        return true;
    const VideoCodecType type = PayloadStringToCodecType(codec.format.name);
    auto elements = ElementsOf(type);
    std::unique_ptr<VideoEncoder> encoder;
    if (m_encoders && IsFormatSupported(m_encoders->GetSupportedFormats(), codec.format))
        encoder = m_encoders->CreateVideoEncoder(codec.format);
    // Remembered because the encoder is first opened in OnFrame, which may then have to replace it
    // with the built-in one.
    const bool fromFactory = encoder != nullptr;
    if (!encoder)
        encoder = CreateBuiltinVideoEncoder(codec.format);
    if (!elements || !encoder)
        return false;
    RemoveLeg();
    auto leg = std::make_unique<Leg>();
    leg->codec = codec;
    leg->encoder = std::move(encoder);
    leg->fromFactory = fromFactory;
    leg->appsrc = MakeElement("appsrc");
    leg->payloader = MakeElement(elements->payloader);
    // Neither element is in the pipeline yet, so whichever was made has to be released here.
    if (!leg->appsrc || !leg->payloader) {
        for (GstElement* e : {leg->appsrc, leg->payloader})
            if (e)
                gst_object_unref(e);
        return false;
    }
    GstCaps* caps = gst_caps_from_string(elements->caps);
    // OnEncodedImage sets no time on its buffers, so do-timestamp has the appsrc stamp them as
    // they are pushed.
    g_object_set(leg->appsrc, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(leg->payloader, "pt", guint(codec.payloadType), "ssrc", m_ssrc, "mtu", kMtu, nullptr);
    // The two properties belong to different payloaders: aggregate-mode to H.264, picture-id-mode
    // to VP8 and VP9.
    if (type == kVideoCodecH264)
        SetIfPresent(leg->payloader, "aggregate-mode", "zero-latency");
    else
        SetIfPresent(leg->payloader, "picture-id-mode", "15-bit");

    // A peer's PLI reaches the payloader as an upstream key-unit request.
    GstPad* srcPad = gst_element_get_static_pad(leg->appsrc, "src");
    // Runs on whichever thread sends the event, so it only sets an atomic flag that the next
    // OnFrame picks up. The flag is a member of this object; the probe stays valid because the
    // destructor removes the appsrc first.
    gst_pad_add_probe(srcPad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
                static_cast<std::atomic<bool>*>(data)->store(true);
            return GST_PAD_PROBE_OK;
        },
        &m_keyRequested, nullptr);
    gst_object_unref(srcPad);

    // Both elements must be in the pipeline before linking, as GStreamer refuses links between
    // elements that do not share a parent.
    gst_bin_add_many(GST_BIN(m_pipeline), leg->appsrc, leg->payloader, nullptr);
    GstPad* payloaderSrc = gst_element_get_static_pad(leg->payloader, "src");
    const bool linked = gst_element_link(leg->appsrc, leg->payloader) && gst_pad_link(payloaderSrc, m_webrtcSink) == GST_PAD_LINK_OK;
    gst_object_unref(payloaderSrc);
    leg->push.appsrc = leg->appsrc;
    leg->encoder->RegisterEncodeCompleteCallback(&leg->push);
    // Stored even when linking failed, so that RemoveLeg can do the cleanup below.
    m_leg = std::move(leg);
    if (!linked) {
        RTC_LOG(LS_ERROR) << "The " << codec.format.name << " sender does not link to its payloader.";
        RemoveLeg();
        return false;
    }
    // The payloader starts first, so that it is ready when the appsrc begins to push.
    gst_element_sync_state_with_parent(m_leg->payloader);
    gst_element_sync_state_with_parent(m_leg->appsrc);
    RTC_LOG(LS_INFO) << "Video sends " << codec.format.name << " on payload type " << codec.payloadType << ".";
    return true;
}

// Goes through the codec type and back, so the result has that type's standard spelling rather
// than the one in the SDP. Empty without a leg.
std::string VideoSendBranch::CodecName() const
{
    std::lock_guard lock(m_mutex);
    return m_leg ? CodecTypeToPayloadString(PayloadStringToCodecType(m_leg->codec.format.name)) : "";
}

void VideoSendBranch::SetTargetBitrate(int bps)
{
    std::lock_guard lock(m_mutex);
    // Kept even when no encoder is open, because OnFrame opens the next one with this rate.
    m_targetBps = bps;
    // The encoder takes kilobits: 2,500,000 bps becomes 2500, and anything below 10,000 bps, zero
    // and negative values included, becomes 10.
    if (m_leg && m_leg->open)
        m_leg->encoder->SetRates(uint32_t(std::max(bps, 10'000) / 1000), kFrameRate);
}

// Encodes one frame on the caller's thread. The encoder is opened here and not in Select, because
// the size is only known once a frame arrives.
void VideoSendBranch::OnFrame(const VideoFrame& original)
{
    if (!m_connected)
        return;
    VideoFrame frame = original;
    // Runs before m_mutex is taken, so this step does not hold up Select or SetTargetBitrate. It
    // may change the frame, which is why it gets a copy and the buffer is read afterwards.
    if (m_channel)
        m_channel->ProcessPreEncode(m_ssrc, frame);
    auto buffer = frame.video_frame_buffer();
    if (!buffer)
        return;
    std::lock_guard lock(m_mutex);
    if (!m_leg)
        return;
    Leg& leg = *m_leg;
    // Opens the encoder for the first frame and again when the size changes, say from 1280x720 to
    // 640x360. After a failed attempt open is still false, so the next frame tries again.
    if (!leg.open || leg.width != buffer->width() || leg.height != buffer->height()) {
        VideoCodec settings;
        settings.codecType = PayloadStringToCodecType(leg.codec.format.name);
        settings.width = buffer->width();
        settings.height = buffer->height();
        settings.startBitrate = unsigned(std::max(m_targetBps, 10'000) / 1000);
        settings.maxBitrate = settings.startBitrate;
        settings.maxFramerate = kFrameRate;
        settings.frameDroppingOn = true;
        leg.open = leg.encoder->InitEncode(settings, EncoderCores(), kMtu) == WEBRTC_VIDEO_CODEC_OK;
        // Clearing fromFactory below limits this to one switch per leg. The replacement needs its
        // own callback registration, or its output would not reach the appsrc.
        if (!leg.open && leg.fromFactory) {
            if (auto builtin = CreateBuiltinVideoEncoder(leg.codec.format)) {
                RTC_LOG(LS_WARNING) << "The factory's " << leg.codec.format.name << " encoder does not open; the built-in one codes.";
                leg.encoder = std::move(builtin);
                leg.encoder->RegisterEncodeCompleteCallback(&leg.push);
                leg.fromFactory = false;
                leg.open = leg.encoder->InitEncode(settings, EncoderCores(), kMtu) == WEBRTC_VIDEO_CODEC_OK;
            }
        }
        leg.width = settings.width;
        leg.height = settings.height;
        if (!leg.open)
            return;
    }
    static const std::vector<FrameType> key {kVideoFrameKey};
    static const std::vector<FrameType> delta {kVideoFrameDelta};
    // Reads and clears in one step, so a request that arrives during Encode stays set for the next
    // frame. Frames that returned earlier leave the request pending.
    const bool wantKey = m_keyRequested.exchange(false);
    VideoFrame stamped = frame;
    // A zero timestamp counts as not set and is replaced by the current time.
    if (stamped.timestamp_us() == 0)
        stamped.set_timestamp_us(rtc::TimeMicros());
    // A failed key frame puts the request back, so the next frame tries again; a failed delta
    // frame changes nothing.
    if (leg.encoder->Encode(stamped, wantKey ? &key : &delta) < 0 && wantKey)
        m_keyRequested = true;
}

namespace {

// Whether a received stream waits for a key frame to decode from, and when
// one was last asked for (at most twice a second). The first gap counts from
// the start, so a stream that begins with its key frame asks for nothing.
// Shared by the decoder and the depayloader's probe, which outlive each other
// in either order.
class KeyRequests {
public:
    bool Waiting() const { return m_waiting; }
    void SetWaiting(bool waiting) { m_waiting = waiting; }
    // Returns true at most once per gap and records the time when it does. Created at 10,000 ms,
    // it refuses at 10,400, agrees at 10,500 and then refuses until 11,000.
    bool Ask()
    {
        const int64_t now = rtc::TimeMillis();
        if (now - m_askedMs < kGapMs)
            return false;
        m_askedMs = now;
        return true;
    }

private:
    static constexpr int64_t kGapMs = 500;
    // Starts true because a new stream has decoded nothing yet.
    std::atomic<bool> m_waiting { true };
    std::atomic<int64_t> m_askedMs { rtc::TimeMillis() };
};

// Without "all-headers" the RTP session sends this as a picture-loss
// request (PLI), what a decoder that lost its reference asks for; with it, a
// full intra request, which is meant for a new receiver.
void AskUpstreamForKey(GstPad* sinkPad)
{
    // Pushed from a sink pad, the event travels upstream towards the RTP session, and the push
    // takes ownership of it. GST_CLOCK_TIME_NONE asks for the key frame as soon as possible.
    gst_pad_push_event(sinkPad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0));
}

// One received stream's decoder, on its streaming thread.
class ReceiveDecoder : public DecodedImageCallback {
public:
    ReceiveDecoder(VideoCodecType type, std::function<void(const VideoFrame&)> deliver,
        const VideoDecoderFactory* decoders, std::shared_ptr<KeyRequests> keys)
        : m_type(type), m_deliver(std::move(deliver)), m_keys(std::move(keys))
    {
        // The factory's decoder first; the built-in one when it declines or does not open.
        VideoCodec settings;
        settings.codecType = type;
        // The factory is used only in this constructor and not stored, so a plain pointer is
        // enough.
        if (decoders)
            m_decoder = decoders->CreateVideoDecoder(type);
        if (m_decoder && m_decoder->InitDecode(&settings, 1) != WEBRTC_VIDEO_CODEC_OK)
            m_decoder.reset();
        if (!m_decoder) {
            m_decoder = CreateBuiltinVideoDecoder(type);
            if (m_decoder && m_decoder->InitDecode(nullptr, 1) != WEBRTC_VIDEO_CODEC_OK)
                m_decoder.reset();
        }
        if (m_decoder)
            m_decoder->RegisterDecodeCompleteCallback(this);
        else
            m_keys->SetWaiting(false); // nothing here would decode it
    }
    int32_t Decoded(VideoFrame& frame) override
    {
        // Decode saves the time in m_lastUs before it calls the decoder, and the picture is
        // stamped with it here.
        frame.set_timestamp_us(m_lastUs);
        m_deliver(frame);
        return 0;
    }
    // True when a key frame should be asked for.
    bool Decode(const uint8_t* data, size_t size, GstClockTime pts)
    {
        if (!m_decoder)
            return false;
        const FrameType type = ReceivedFrameType(m_type, data, size);
        // A delta frame before a key frame only decodes into garbage.
        if (m_keys->Waiting() && type != kVideoFrameKey)
            return m_keys->Ask();
        EncodedImage image;
        image.data.assign(data, data + size);
        image.frameType = type;
        // A buffer time of 2,000,000,000 ns gives 2,000,000 us, and from that 180,000 ticks of the
        // 90 kHz RTP clock. A buffer without a valid time gets the current one.
        m_lastUs = GST_CLOCK_TIME_IS_VALID(pts) ? int64_t(pts / 1000) : rtc::TimeMicros();
        // The cast keeps the low 32 bits, so the value wraps after about 13 hours, as RTP
        // timestamps do.
        image.timestamp = uint32_t(m_lastUs * kRtpClockHz / 1'000'000);
        image.completeFrame = true;
        // A negative result sets the stream waiting again, so following delta frames are skipped
        // until a key frame decodes.
        m_keys->SetWaiting(m_decoder->Decode(image, false, nullptr, nullptr, m_lastUs / 1000) < 0);
        // Ask uses up the current gap when it agrees, so it is only called while the stream is
        // waiting.
        return m_keys->Waiting() && m_keys->Ask();
    }

private:
    const VideoCodecType m_type;
    std::unique_ptr<VideoDecoder> m_decoder;
    std::function<void(const VideoFrame&)> m_deliver;
    std::shared_ptr<KeyRequests> m_keys;
    int64_t m_lastUs { 0 };
};

} // namespace

// Returns true once the pad is linked. Pictures reach deliver from the appsink's callback, so it
// runs on a streaming thread and not on the caller's.
bool LinkVideoReceiveBranch(GstElement* pipeline, GstPad* pad, const std::string& encoding,
    std::function<void(const VideoFrame&)> deliver, std::shared_ptr<const VideoDecoderFactory> decoders)
{
    const VideoCodecType type = PayloadStringToCodecType(encoding);
    auto elements = ElementsOf(type);
    if (!elements)
        return false;
    GstElement* depay = MakeElement(elements->depayloader);
    GstElement* sink = MakeElement("appsink");
    if (!depay || !sink) {
        for (GstElement* e : {depay, sink})
            if (e)
                gst_object_unref(e);
        return false;
    }
    GstCaps* caps = gst_caps_from_string(elements->caps);
    // Without sync each sample is handed over on arrival instead of at its clock time. Without
    // async the sink does not make the pipeline's state change wait for a first buffer.
    g_object_set(sink, "sync", FALSE, "async", FALSE, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
        auto* decoder = static_cast<ReceiveDecoder*>(data);
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        // There is no sample once the sink has stopped or reached the end of the stream.
        if (!sample)
            return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // The mapped bytes are valid only until the unmap, which comes before the key frame
            // request is pushed.
            const bool askForKey = decoder->Decode(map.data, map.size, GST_BUFFER_PTS(buffer));
            gst_buffer_unmap(buffer, &map);
            if (askForKey) {
                GstPad* sinkPad = gst_element_get_static_pad(GST_ELEMENT(appsink), "sink");
                AskUpstreamForKey(sinkPad);
                gst_object_unref(sinkPad);
            }
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    auto keys = std::make_shared<KeyRequests>();
    // The appsink owns the decoder from here on and deletes it through the destroy callback.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new ReceiveDecoder(type, std::move(deliver), decoders.get(), keys),
        [](gpointer data) { delete static_cast<ReceiveDecoder*>(data); });
    gst_bin_add_many(GST_BIN(pipeline), depay, sink, nullptr);
    gst_element_link(depay, sink);
    // Started from the sink backwards, so that the depayloader has a running element to push into.
    gst_element_sync_state_with_parent(sink);
    gst_element_sync_state_with_parent(depay);
    GstPad* depaySink = gst_element_get_static_pad(depay, "sink");
    // The depayloader drops every frame before the first key frame without
    // asking for one, so the decoder would never run: a stream whose key
    // frame was lost, or came before this branch, would stay frozen until the
    // sender's next key frame on its own. Ask from here until one decodes.
    gst_pad_add_probe(depaySink, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo*, gpointer data) {
            // The probe has its own heap-allocated shared_ptr, freed along with the probe, so the
            // state lives until both the probe and the decoder have let go.
            auto& keys = *static_cast<std::shared_ptr<KeyRequests>*>(data);
            if (keys->Waiting() && keys->Ask())
                AskUpstreamForKey(pad);
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<KeyRequests>(keys), [](gpointer data) { delete static_cast<std::shared_ptr<KeyRequests>*>(data); });
    // Linked last, when both elements are started and the probe is in place, so that the first
    // packet already passes through it.
    const bool linked = gst_pad_link(pad, depaySink) == GST_PAD_LINK_OK;
    gst_object_unref(depaySink);
    return linked;
}

} // namespace detail
} // namespace corvana
} // namespace webrtc
