/*
 * Builds the Opus receive and send chains in a GStreamer pipeline and ties them to an audio device
 * module through a shared gate. Received audio is decoded to 48 kHz stereo, queued, and taken out
 * by the mix in 10 ms steps; captured frames come from the transport and are pushed into an
 * appsrc. The gate counts recording users and playout listeners separately and stops only what it
 * started itself. When the device cannot be used, received audio ends in a fakesink and the send
 * chain carries generated silence.
 */
#include "platform/rtc/detail/audio_branch.h"

#include "platform/rtc/logging.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <deque>
#include <utility>

namespace webrtc {
inline namespace corvana {
namespace detail {

namespace {

GstElement* MakeElement(const char* factory)
{
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e)
        RTC_LOG(LS_ERROR) << "GStreamer has no " << factory << " element.";
    return e;
}

} // namespace

AudioRecordingGate::~AudioRecordingGate()
{
    if (m_started && m_module)
        m_module->StopRecording();
    if (m_playing && m_module)
        m_module->StopPlayout();
}

// The user is counted even when this returns false, so every call needs its Release. With two
// users, the first starts the module, the second finds it recording, and only the second Release
// stops it. Recording that was already running before the gate came leaves m_started false and is
// not stopped by it.
bool AudioRecordingGate::Acquire()
{
    std::lock_guard lock(m_mutex);
    ++m_users;
    if (!m_module)
        return false;
    if (m_module->Recording())
        return true;
    m_started = m_module->InitRecording() == 0 && m_module->StartRecording() == 0;
    if (!m_started)
        RTC_LOG(LS_WARNING) << "The audio device module does not record: the senders send silence.";
    return m_started;
}

void AudioRecordingGate::Release()
{
    std::lock_guard lock(m_mutex);
    // The decrement stands first so that the count falls even if nothing was started. m_started is
    // set only through a module, so m_module is not null past this point.
    if (--m_users > 0 || !m_started)
        return;
    m_module->StopRecording();
    m_started = false;
}

// Works as Acquire does, with its own count and flag: a false result still has to be paired with
// ReleasePlayout.
bool AudioRecordingGate::AcquirePlayout()
{
    std::lock_guard lock(m_mutex);
    ++m_listeners;
    if (!m_module)
        return false;
    if (m_module->Playing())
        return true;
    m_playing = m_module->InitPlayout() == 0 && m_module->StartPlayout() == 0;
    if (!m_playing)
        RTC_LOG(LS_WARNING) << "The audio device module does not play: received audio is not heard.";
    return m_playing;
}

void AudioRecordingGate::ReleasePlayout()
{
    std::lock_guard lock(m_mutex);
    if (--m_listeners > 0 || !m_playing)
        return;
    m_module->StopPlayout();
    m_playing = false;
}

namespace {

constexpr int kReceiveRate = 48000;
constexpr size_t kReceiveChannels = 2;
// Half a second of decoded audio at most waits for the mix; older samples go.
constexpr size_t kMaxHeldSamples = kReceiveRate / 2 * kReceiveChannels;

// One received stream between its decoder (the streaming thread) and the mix
// (the playout thread).
class ReceivedAudio : public AudioMixerSource {
public:
    // Takes over the playout share its creator acquired; the destructor gives it back. Mixing
    // calls may come as soon as the source is added.
    explicit ReceivedAudio(std::shared_ptr<AudioRecordingGate> gate) : m_gate(std::move(gate))
    {
        m_gate->transport()->AddPlayoutSource(this);
    }
    ~ReceivedAudio() override
    {
        // Waits for a mix that is running.
        m_gate->transport()->RemovePlayoutSource(this);
        m_gate->ReleasePlayout();
    }
    void Push(const int16_t* samples, size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_samples.insert(m_samples.end(), samples, samples + count);
        // The limit is 48000 / 2 * 2 = 48000 values. Both it and the stereo blocks pushed are
        // even, so left and right go in pairs and the queue still begins with a left sample.
        while (m_samples.size() > kMaxHeldSamples)
            m_samples.pop_front();
    }
    bool GetAudioFrame(int sample_rate_hz, size_t channels, AudioFrame* frame) override
    {
        if (sample_rate_hz <= 0 || channels == 0 || channels > 2)
            return false;
        const size_t out = size_t(sample_rate_hz) / 100;
        const size_t in = size_t(kReceiveRate) / 100;
        std::lock_guard lock(m_mutex);
        // A step needs 480 stereo frames, 960 values. With fewer, nothing is consumed and they
        // wait for the next call.
        if (m_samples.size() < in * kReceiveChannels || out * channels > AudioFrame::kMaxDataSizeSamples)
            return false;
        frame->UpdateFrame(0, nullptr, out, sample_rate_hz, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, channels);
        int16_t* d = frame->mutable_data();
        // 10 ms at 48 kHz stereo, picked to the device's rate and channels.
        for (size_t i = 0; i < out; ++i) {
            // Takes the nearest earlier frame without interpolation. At 16 kHz out is 160, so i =
            // 1 reads frame 3, at index 6; at 96 kHz each frame is read twice. As i stays below
            // out, the frame stays below 480.
            const size_t at = (i * in / out) * kReceiveChannels;
            const int left = m_samples[at];
            const int right = m_samples[at + 1];
            if (channels == 1) {
                d[i] = int16_t((left + right) / 2);
            } else {
                d[2 * i] = int16_t(left);
                d[2 * i + 1] = int16_t(right);
            }
        }
        // Always 10 ms of input, whatever the output rate, so the queue drains at the speed it is
        // filled.
        m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(in * kReceiveChannels));
        return true;
    }

private:
    const std::shared_ptr<AudioRecordingGate> m_gate;
    std::mutex m_mutex;
    std::deque<int16_t> m_samples;
};

} // namespace

// Null does not only mean failure: a stream that goes to the fakesink also returns null. A
// returned source must outlive the appsink's callbacks, which hold a plain pointer to it.
std::unique_ptr<AudioMixerSource> LinkAudioReceiveBranch(
    GstElement* pipeline, GstPad* pad, std::shared_ptr<AudioRecordingGate> gate)
{
    const bool playing = gate && gate->AcquirePlayout();
    GstElement* depay = MakeElement("rtpopusdepay");
    GstElement* dec = MakeElement("opusdec");
    GstElement* conv = MakeElement("audioconvert");
    GstElement* resample = MakeElement("audioresample");
    GstElement* sink = MakeElement(playing ? "appsink" : "fakesink");
    GstElement* all[] = {depay, dec, conv, resample, sink};
    for (GstElement* e : all) {
        if (e)
            continue;
        // None of these is in the pipeline yet, so the ones that were made have to be dropped
        // here.
        for (GstElement* made : all)
            if (made)
                gst_object_unref(made);
        if (gate)
            gate->ReleasePlayout();
        return nullptr;
    }
    // Without sync, samples arrive as soon as they are decoded and the mix sets the pace; without
    // async, the sink does not hold up the pipeline's state change until its first buffer.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    std::unique_ptr<ReceivedAudio> received;
    if (playing) {
        // Push and GetAudioFrame rely on exactly this layout; the converter and resampler before
        // the sink produce it.
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
            "interleaved", "rate", G_TYPE_INT, kReceiveRate, "channels", G_TYPE_INT, int(kReceiveChannels), nullptr);
        g_object_set(sink, "caps", caps, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
            GstSample* sample = gst_app_sink_pull_sample(appsink);
            if (!sample)
                return GST_FLOW_OK;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // map.size is in bytes: 1920 bytes are 960 values, or 10 ms of stereo.
                static_cast<ReceivedAudio*>(data)->Push(
                    reinterpret_cast<const int16_t*>(map.data), map.size / sizeof(int16_t));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        received = std::make_unique<ReceivedAudio>(gate);
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, received.get(), nullptr);
    }
    gst_bin_add_many(GST_BIN(pipeline), depay, dec, conv, resample, sink, nullptr);
    gst_element_link_many(depay, dec, conv, resample, sink, nullptr);
    // Started from the sink back to the depayloader, and before the pad is linked, so no element
    // gets data while the one after it is still stopped.
    for (GstElement* e : {sink, resample, conv, dec, depay})
        gst_element_sync_state_with_parent(e);
    GstPad* depaySink = gst_element_get_static_pad(depay, "sink");
    const bool linked = gst_pad_link(pad, depaySink) == GST_PAD_LINK_OK;
    gst_object_unref(depaySink);
    if (!linked)
        RTC_LOG(LS_ERROR) << "The received audio does not link to its decoder.";
    // A stream that is not played holds no share of the playout.
    if (gate && !playing)
        gate->ReleasePlayout();
    return received;
}

std::unique_ptr<AudioSendBranch> AudioSendBranch::Create(
    GstElement* pipeline, GstPad* webrtc_sink, uint32_t ssrc, std::shared_ptr<AudioRecordingGate> gate)
{
    // Made before Acquire so that its destructor pairs the Release on each early return below.
    std::unique_ptr<AudioSendBranch> branch(new AudioSendBranch(gate));
    const bool recording = gate && gate->Acquire();
    GstElement* src = MakeElement(recording ? "appsrc" : "audiotestsrc");
    GstElement* conv = MakeElement("audioconvert");
    GstElement* resample = MakeElement("audioresample");
    GstElement* enc = MakeElement("opusenc");
    GstElement* pay = MakeElement("rtpopuspay");
    GstElement* all[] = {src, conv, resample, enc, pay};
    for (GstElement* e : all) {
        if (e)
            continue;
        for (GstElement* made : all)
            if (made)
                gst_object_unref(made);
        return nullptr; // the gate is released with the branch
    }
    if (recording) {
        // Buffers are pushed without times of their own, so the appsrc stamps them on arrival.
        g_object_set(src, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, nullptr);
    } else {
        gst_util_set_object_arg(G_OBJECT(src), "wave", "silence");
        g_object_set(src, "is-live", TRUE, "samplesperbuffer", 480, nullptr);
    }
    gst_util_set_object_arg(G_OBJECT(enc), "frame-size", "20");
    g_object_set(pay, "ssrc", ssrc, nullptr);
    // The elements are only added here; Start brings them up once the payload type is known.
    gst_bin_add_many(GST_BIN(pipeline), src, conv, resample, enc, pay, nullptr);
    bool linked = gst_element_link_many(src, conv, resample, enc, pay, nullptr);
    GstPad* paySrc = gst_element_get_static_pad(pay, "src");
    linked = linked && gst_pad_link(paySrc, webrtc_sink) == GST_PAD_LINK_OK;
    gst_object_unref(paySrc);
    if (!linked) {
        RTC_LOG(LS_ERROR) << "AddTrack: the audio branch does not link.";
        return nullptr;
    }
    branch->m_encoder = enc;
    branch->m_elements = {src, conv, resample, enc, pay};
    if (recording) {
        // The branch's own reference keeps the appsrc valid for SendAudioData even if the pipeline
        // lets go of it.
        branch->m_appsrc = GST_ELEMENT(gst_object_ref(src));
        // Comes last, since a delivery may start at once and needs m_appsrc.
        gate->transport()->AddSender(branch.get());
    }
    return branch;
}

// Deliveries are ended first, then the recording share goes, and the appsrc reference is dropped
// last because a running delivery still uses it.
AudioSendBranch::~AudioSendBranch()
{
    if (m_gate) {
        // Waits for a delivery that is running.
        if (m_appsrc)
            m_gate->transport()->RemoveSender(this);
        m_gate->Release();
    }
    if (m_appsrc)
        gst_object_unref(m_appsrc);
}

void AudioSendBranch::SendAudioData(std::unique_ptr<AudioFrame> frame)
{
    if (!m_appsrc || !frame || frame->samples_per_channel_ == 0 || frame->num_channels_ == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Caps are set only when the format changes, and ahead of the buffer they describe. The
        // lock covers the format and the count, not the push below.
        if (frame->sample_rate_hz_ != m_rate || frame->num_channels_ != m_channels) {
            GstCaps* c = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                "interleaved", "rate", G_TYPE_INT, frame->sample_rate_hz_, "channels", G_TYPE_INT,
                int(frame->num_channels_), nullptr);
            gst_app_src_set_caps(GST_APP_SRC(m_appsrc), c);
            gst_caps_unref(c);
            m_rate = frame->sample_rate_hz_;
            m_channels = frame->num_channels_;
        }
        ++m_pushed;
    }
    const size_t bytes = frame->samples_per_channel_ * frame->num_channels_ * sizeof(int16_t);
    // The bytes are copied, 480 * 2 * 2 = 1920 for 10 ms of 48 kHz stereo, so the frame can go
    // when this returns. The push takes over the buffer.
    GstBuffer* buffer = gst_buffer_new_memdup(frame->data(), bytes);
    gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), buffer);
}

void AudioSendBranch::Start(int payload_type)
{
    // Only the first call acts; a later payload type is ignored.
    if (std::exchange(m_started, true))
        return;
    g_object_set(m_elements.back(), "pt", guint(payload_type), nullptr);
    // From the payloader back to the source, so that the source starts last, with everything after
    // it ready.
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it)
        gst_element_sync_state_with_parent(*it);
}

// Counts frames handed on for pushing, including those before Start; whether the appsrc accepted
// them is not recorded.
int AudioSendBranch::PushedBlocks() const
{
    std::lock_guard lock(m_mutex);
    return m_pushed;
}

} // namespace detail
} // namespace corvana
} // namespace webrtc
